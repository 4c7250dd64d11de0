#include "subtitles/font_lookup.h"

#include <cctype>

#include <fontconfig/fontconfig.h>

namespace subtitles {
namespace {

// Family names compare as fontconfig compares them: without case and blanks.
std::string folded(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool hasFamily(FcPattern* font, const std::string& family) {
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &value) == FcResultMatch; ++i)
        if (folded(reinterpret_cast<const char*>(value)) == folded(family))
            return true;
    return false;
}

std::string stringOf(FcPattern* font, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(font, object, 0, &value) != FcResultMatch)
        return {};
    return reinterpret_cast<const char*>(value);
}

} // namespace

FontChoice findFont(const std::string& family, bool bold, bool italic) {
    FontChoice choice;
    choice.family = family;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        choice.family = kFallbackFontFamily;
        choice.substituted = true;
        return choice;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Asked for after the family itself and its configured aliases.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFallbackFontFamily));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(config, pattern, &result);
    if (font) {
        choice.file = stringOf(font, FC_FILE);
        if (!hasFamily(font, family)) {
            choice.substituted = true;
            std::string found = stringOf(font, FC_FAMILY);
            choice.family = found.empty() ? kFallbackFontFamily : found;
        }
        FcPatternDestroy(font);
    } else {
        choice.family = kFallbackFontFamily;
        choice.substituted = true;
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return choice;
}

} // namespace subtitles
