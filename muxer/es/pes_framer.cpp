#include "es/pes_framer.h"

#include "es/ac3_pes_framer.h"
#include "es/h264_pes_framer.h"

namespace es {

bool readsWithoutParser(AVCodecID codec) {
    if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_AC3 || codec == AV_CODEC_ID_EAC3)
        return true;
    AVCodecParserContext* parser = av_parser_init(codec);
    if (!parser)
        return true;
    av_parser_close(parser);
    return false;
}

std::unique_ptr<PesFramer> makePesFramer(const AVStream* stream) {
    switch (stream->codecpar->codec_id) {
    case AV_CODEC_ID_H264:
        return std::make_unique<H264PesFramer>(stream);
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
        return std::make_unique<Ac3PesFramer>(stream);
    default:
        return nullptr;
    }
}

} // namespace es
