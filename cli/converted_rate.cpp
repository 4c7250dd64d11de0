#include "converted_rate.h"

#include "contract/conversion.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace vexmar_cli {

double convertedAudioRate(const std::string& info) {
    const std::string::size_type to = info.rfind(" to ");
    if (info.rfind(contract::kConvertedFrom, 0) != 0 || to == std::string::npos)
        return 0;
    std::istringstream words(info.substr(to + 4));
    std::string codec, word;
    words >> codec;
    std::vector<std::string> rest;
    while (words >> word)
        rest.push_back(word);
    if (codec == "AC3") {
        for (std::size_t i = 0; i + 1 < rest.size(); ++i)
            if (rest[i + 1].rfind("kbit/s", 0) == 0)
                return std::atof(rest[i].c_str()) * 1000;
        return 0;
    }
    if (codec != "LPCM" || rest.size() < 4)
        return 0;
    // "7.1 48 kHz 24-bit": full-range and LFE channels, an odd count padded.
    const std::string::size_type point = rest[0].find('.');
    int channels = std::atoi(rest[0].c_str()) +
                   (point == std::string::npos ? 0 : std::atoi(rest[0].c_str() + point + 1));
    channels += channels & 1;
    return std::atof(rest[1].c_str()) * 1000 * channels * std::atoi(rest[3].c_str());
}

bool isConvertedVideo(const std::string& info) {
    return info.rfind(contract::kConvertedFrom, 0) == 0 &&
           info.find(" to H.264", std::string(contract::kConvertedFrom).size()) !=
               std::string::npos;
}

} // namespace vexmar_cli
