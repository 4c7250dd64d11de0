// Values the job file cannot carry. Its lines have no escapes: a double quote
// ends a quoted path or font name early, CR or LF starts a new line (a new
// track or option), and a comma starts a new parameter after "lang=". Such a
// value would change what the muxer is told to do, so it is refused.
#include "tsMuxer.h"

namespace {

std::string describe(char c) {
    switch (c) {
    case '"':
        return "a double quote";
    case '\r':
        return "a carriage return";
    case '\n':
        return "a line feed";
    case ',':
        return "a comma";
    }
    return std::string("the character '") + c + "'";
}

} // namespace

std::string jobFileValueProblem(const std::string& value, JobValueKind kind) {
    const char* forbidden = kind == JobValueKind::Language ? ",\"\r\n" : "\"\r\n";
    std::size_t at = value.find_first_of(forbidden);
    if (at == std::string::npos)
        return {};
    const char* what = kind == JobValueKind::Path       ? "the path"
                       : kind == JobValueKind::Language ? "the language"
                                                        : "the font name";
    return std::string(what) + " contains " + describe(value[at]) +
           ", which the muxer's job file cannot carry";
}
