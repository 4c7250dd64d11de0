// The filter chain and the libx264 options the stand-in muxer converts the
// first video track of FILE with, for ffmpeg's command line, so that the
// conversion benchmark (bench/video_conversion.sh) runs ffmpeg with exactly
// the same work:
//   bench_conversion_command FILE [SPEED [QUALITY]]
// prints the -vf text on its first line, the encoder's arguments on the
// second and the decoder's (given before -i) on the third.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>

#include "es/h264_encoder.h"
#include "es/input_file.h"
#include "es/video_conversion_track.h"
#include "es/video_converter.h"
#include "es/video_describer.h"
#include "job/video_encoding.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [SPEED [QUALITY]]\n", argv[0]);
        return 2;
    }
    try {
        const std::string path = argv[1];
        es::InputFile file(path, es::InputFile::Purpose::Probe);
        int stream = -1;
        for (unsigned i = 0; i < file.context()->nb_streams && stream < 0; ++i)
            if (file.context()->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                stream = static_cast<int>(i);
        if (stream < 0)
            throw std::runtime_error(path + " has no video track");
        // Described from its bitstream where the muxer would be.
        const std::map<int, es::VideoDescription> described =
            es::describeVideoTracks(file.context(), stream);
        auto found = described.find(stream);
        const es::TrackConversion plan = es::planTrackConversion(
            path, stream, nullptr, found == described.end() ? nullptr : &found->second);
        if (!plan.refusal.empty())
            throw std::runtime_error(plan.refusal);
        job::VideoEncoding encoding;
        if (argc > 2)
            encoding.speed = argv[2];
        if (argc > 3)
            encoding.quality = std::atof(argv[3]);
        std::printf("%s\n", es::conversionFilters(plan.input, plan.conversion).c_str());
        std::printf("%s\n", es::ffmpegEncoderArguments(plan.conversion, encoding).c_str());
        std::printf("-threads %d\n", es::kConversionDecoderThreads);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
