#include "format/stream_category.h"

#include <cstdio>
#include <stdexcept>

namespace bd {

StreamCategory streamCategory(std::uint8_t codingType) {
    switch (codingType) {
    case 0x01:
    case 0x02:
    case 0x1B:
    case 0x20:
    case 0x24:
    case 0xEA:
        return StreamCategory::kVideo;
    case 0x03:
    case 0x04:
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x84:
    case 0x85:
    case 0x86:
        return StreamCategory::kAudio;
    case 0xA1:
    case 0xA2:
        return StreamCategory::kSecondaryAudio;
    case 0x90:
        return StreamCategory::kPresentationGraphics;
    case 0x91:
        return StreamCategory::kInteractiveGraphics;
    case 0x92:
        return StreamCategory::kTextSubtitle;
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", codingType);
    throw std::invalid_argument(std::string("unknown stream coding type ") + text);
}

const std::string& checkedLanguage(const StreamAttributes& stream) {
    const std::string& lang = stream.language;
    bool letters = lang.size() == 3;
    for (char c : lang)
        letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    if (!letters)
        throw std::invalid_argument("language \"" + lang + "\" of the stream on PID " +
                                    std::to_string(stream.pid) +
                                    " is not a three-letter ISO 639-2 code");
    return lang;
}

} // namespace bd
