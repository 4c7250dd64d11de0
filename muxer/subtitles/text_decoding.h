// Turns the bytes of a subtitle file into UTF-8: UTF-8 with or without a
// byte order mark, UTF-16 little or big endian by its mark. Bytes that are
// not UTF-8 (old files in a Windows code page) are read as Windows-1252.
#pragma once

#include <string>

namespace subtitles {

struct DecodedText {
    std::string utf8;
    std::string note; // what was assumed, for a warning; empty when plain UTF-8
};

DecodedText decodeSubtitleText(const std::string& bytes);

} // namespace subtitles
