// The muxer's packet shapers on arbitrary streams: the input chooses the
// codec, the stream's parameters as a demuxer would report them (picture
// size, rates, channels, profile), the track line's options (level=, fps=,
// ar=, contSPS, restoreCrop, down-to-ac3, ...), the codec's extradata, and
// then a run of packets with their times. Each shaper reads its headers from
// the extradata and the packets, as it does for a real track. The units it
// hands over must be whole (never empty) and decode no later than they are
// presented.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>

#include "es/codec_table.h"
#include "es/shaper_context.h"
#include "fuzz_check.h"
#include "fuzz_cursor.h"
#include "job/job.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

using fuzz::Cursor;

struct Codec {
    AVCodecID id;
    AVMediaType type;
    const char* jobCodecId;
};

const Codec kCodecs[] = {
    {AV_CODEC_ID_H264, AVMEDIA_TYPE_VIDEO, "V_MPEG4/ISO/AVC"},
    {AV_CODEC_ID_MPEG2VIDEO, AVMEDIA_TYPE_VIDEO, "V_MPEG-2"},
    {AV_CODEC_ID_VC1, AVMEDIA_TYPE_VIDEO, "V_MS/VFW/WVC1"},
    {AV_CODEC_ID_AC3, AVMEDIA_TYPE_AUDIO, "A_AC3"},
    {AV_CODEC_ID_EAC3, AVMEDIA_TYPE_AUDIO, "A_AC3"},
    {AV_CODEC_ID_TRUEHD, AVMEDIA_TYPE_AUDIO, "A_AC3"},
    {AV_CODEC_ID_DTS, AVMEDIA_TYPE_AUDIO, "A_DTS"},
    {AV_CODEC_ID_PCM_S16LE, AVMEDIA_TYPE_AUDIO, "A_LPCM"},
    {AV_CODEC_ID_PCM_S24BE, AVMEDIA_TYPE_AUDIO, "A_LPCM"},
    {AV_CODEC_ID_PCM_S32LE, AVMEDIA_TYPE_AUDIO, "A_LPCM"},
    {AV_CODEC_ID_PCM_BLURAY, AVMEDIA_TYPE_AUDIO, "A_LPCM"},
    {AV_CODEC_ID_HDMV_PGS_SUBTITLE, AVMEDIA_TYPE_SUBTITLE, "S_HDMV/PGS"},
};

const struct {
    int width, height;
} kPictures[] = {{1920, 1080}, {1440, 1080}, {1280, 720}, {720, 576},
                 {720, 480},   {1920, 800},  {0, 0},      {4097, 3}};
const AVRational kFrameRates[] = {{24000, 1001}, {24, 1}, {25, 1},   {30000, 1001}, {50, 1},
                                  {60000, 1001}, {0, 0},  {1, 1000}, {1000, 1}};
const int kSampleRates[] = {48000, 96000, 192000, 44100, 0};
const int kChannels[] = {2, 6, 1, 8, 0, 3};
const int kDtsProfiles[] = {FF_PROFILE_UNKNOWN, FF_PROFILE_DTS_HD_HRA, FF_PROFILE_DTS_HD_MA,
                            FF_PROFILE_DTS_EXPRESS};

template <class T, std::size_t N> const T& pick(const T (&table)[N], std::uint8_t value) {
    return table[value % N];
}

// The track line's options the input turns on, as the job file would give them.
std::string trackParameters(std::uint8_t bits) {
    static const char* const kParameters[] = {
        "contSPS", "insertSEI", "level=4.1", "fps=23.976", "restoreCrop", "ar=16:9", "delPulldown"};
    std::string text;
    for (int bit = 0; bit < 7; ++bit)
        if (bits & (1 << bit))
            text += std::string(", ") + kParameters[bit];
    return text;
}

struct StreamOwner {
    AVFormatContext* context = avformat_alloc_context();
    ~StreamOwner() { avformat_free_context(context); }
};

void shapeAll(Cursor& in) {
    const Codec& codec = pick(kCodecs, in.byte());
    const std::uint8_t optionBits = in.byte();
    const std::uint8_t shape = in.byte();
    const std::uint8_t rates = in.byte();
    const std::uint8_t more = in.byte();

    std::string params = trackParameters(optionBits);
    if (optionBits & 0x80)
        params += codec.id == AV_CODEC_ID_DTS ? ", down-to-dts" : ", down-to-ac3";
    job::Job job;
    try {
        job = job::parseJob("MUXOPT --blu-ray\n" + std::string(codec.jobCodecId) +
                            ", \"/media/input.mkv\"" + params + "\n");
    } catch (const std::exception&) {
        return; // an option the reader refuses for this codec never reaches a shaper
    }
    FUZZ_CHECK(job.tracks.size() == 1);

    StreamOwner owner;
    AVStream* stream = avformat_new_stream(owner.context, nullptr);
    FUZZ_CHECK(stream != nullptr);
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = codec.type;
    par->codec_id = codec.id;
    par->width = pick(kPictures, shape).width;
    par->height = pick(kPictures, shape).height;
    par->field_order = (shape & 0x08) ? AV_FIELD_TT : AV_FIELD_PROGRESSIVE;
    par->sample_aspect_ratio = (shape & 0x10) ? AVRational{4, 3} : AVRational{0, 1};
    par->video_delay = (shape >> 5) & 3;
    stream->r_frame_rate = pick(kFrameRates, rates);
    stream->avg_frame_rate = pick(kFrameRates, rates >> 4);
    stream->time_base = AVRational{1, 90000};
    par->sample_rate = pick(kSampleRates, rates);
    av_channel_layout_default(&par->ch_layout, pick(kChannels, rates >> 3));
    par->profile = codec.id == AV_CODEC_ID_DTS ? pick(kDtsProfiles, more) : FF_PROFILE_UNKNOWN;
    par->frame_size = (more & 0x04) ? 512 : 0;

    std::size_t extraSize = in.u16() % 1024;
    const std::uint8_t* extra = in.take(extraSize);
    if (extraSize > 0) {
        par->extradata =
            static_cast<std::uint8_t*>(av_mallocz(extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
        FUZZ_CHECK(par->extradata != nullptr);
        std::copy(extra, extra + extraSize, par->extradata);
        par->extradata_size = static_cast<int>(extraSize);
    }

    es::ShaperContext context;
    context.stream = stream;
    context.spec = &job.tracks.front();
    context.newAudioPes = (more & 0x10) != 0;
    context.ac3CoreBeside = (more & 0x20) != 0;
    context.trackName = "track 1";
    es::CodecEntry entry = es::codecEntryFor(par);
    FUZZ_CHECK(entry.make != nullptr);

    std::unique_ptr<es::PacketShaper> shaper;
    try {
        shaper = entry.make(context);
    } catch (const std::exception&) {
        return; // a stream the disc cannot carry is refused with a message
    }
    (void)shaper->description();

    std::deque<es::AccessUnit> units;
    std::int64_t time = 900000;
    AVPacket* packet = av_packet_alloc();
    FUZZ_CHECK(packet != nullptr);
    try {
        for (int count = 0; !in.empty() && count < 64; ++count) {
            std::size_t size = in.u16() % 8192;
            const std::uint8_t timing = in.byte();
            const std::uint8_t* data = in.take(size);
            if (av_new_packet(packet, static_cast<int>(size)) < 0)
                break;
            std::copy(data, data + size, packet->data);
            // Times move on by a frame or so; some packets lack one or both.
            time += 3754 * (timing & 0x07) - 3754;
            packet->pts = (timing & 0x40) ? AV_NOPTS_VALUE : time + 3754 * ((timing >> 3) & 3);
            packet->dts = (timing & 0x80) ? AV_NOPTS_VALUE : time;
            packet->flags = (timing & 0x20) ? AV_PKT_FLAG_KEY : 0;
            packet->stream_index = 0;
            shaper->push(packet, units);
            av_packet_unref(packet);
        }
        shaper->flush(units);
    } catch (const std::exception&) {
        // A damaged stream ends the track with a message; what was shaped stays whole.
    }
    av_packet_free(&packet);
    for (const es::AccessUnit& unit : units) {
        FUZZ_CHECK(!unit.data.empty());
        FUZZ_CHECK(unit.dts90k <= unit.pts90k);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    Cursor in(data, size);
    shapeAll(in);
    return 0;
}
