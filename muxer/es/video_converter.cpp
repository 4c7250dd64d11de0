#include "es/video_converter.h"

#include "es/audio_shaping.h"
#include "es/ffmpeg_handles.h"
#include "es/h264_encoder.h"
#include "es/handoff_queue.h"
#include "es/video_filter_graph.h"
#include "es/video_overrides.h"
#include "job/job_error.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace es {
namespace {

// Every converter's frames, for the speed the progress tells.
std::atomic<std::int64_t> allFramesConverted{0};

// How many packets and frames wait between the threads: x264 holds its
// own lookahead's frames, so a few decoded frames keep it fed.
constexpr std::size_t kWaitingPackets = 48, kWaitingFrames = 3;

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// One source frame in 90 kHz units, for frames that do not say how long they last.
std::int64_t frameDuration(const VideoInput& input) {
    const AVRational rate = input.frameRate.num > 0 ? input.frameRate : AVRational{25, 1};
    return av_rescale(90000, rate.den, rate.num);
}

class VideoConverter : public PacketShaper {
public:
    VideoConverter(const ShaperContext& c, const VideoInput& input,
                   const VideoConversion& conversion, const job::VideoEncoding& encoding)
        : name_(c.trackName),
          filters_(conversionFilters(input, conversion), {1, 90000}, frameDuration(input), name_),
          packets_(kWaitingPackets), frames_(kWaitingFrames) {
        openDecoder(c.stream);
        try {
            encoder_ = std::make_unique<H264Encoder>(conversion, encoding, name_);
        } catch (const std::exception& e) {
            throw job::JobError(e.what());
        }
        encoderTimeBase_ = encoder_->timeBase();
        // fps=: the source's frames are taken to run at that rate.
        if (c.spec && c.spec->fps)
            retimer_ = Retimer(streamFrameRate(c.stream), rateFromFps(*c.spec->fps));
        describe(conversion);
        decoding_ = std::thread([this] { guarded([this] { decodeAll(); }); });
        encoding_ = std::thread([this] { guarded([this] { encodeAll(); }); });
    }

    ~VideoConverter() override {
        stopAll();
        join();
    }

    const StreamDescription& description() const override { return d_; }

    void push(AVPacket* packet, std::deque<AccessUnit>& out) override {
        rethrow();
        holdClock(packet);
        OwnedPacket mine = allocatePacket();
        av_packet_move_ref(mine.get(), packet);
        if (retimer_.active()) {
            mine->pts = retimer_.map(mine->pts);
            mine->dts = mine->dts == AV_NOPTS_VALUE ? mine->dts : retimer_.map(mine->dts);
        }
        packets_.give(std::move(mine));
        rethrow();
        collect(out);
    }

    void flush(std::deque<AccessUnit>& out) override {
        packets_.close();
        join();
        rethrow();
        collect(out);
        if (badPackets_ > 0)
            warnTrack(name_, std::to_string(badPackets_) +
                                 " packets could not be decoded; the pictures around them "
                                 "may show faults");
        if (filters_.remadeForNewSize())
            warnTrack(name_, "the picture size changes within the track; later pictures are "
                             "fitted into the same frame");
        if (framesEncoded_ == 0)
            throw job::JobError(name_ + ": no picture of the video could be decoded");
    }

private:
    // Decoding times that run back by more than a second (pieces of a
    // transport stream joined as bytes) would have the frames after the
    // jump left out by the constant-rate filter: refused instead.
    void holdClock(const AVPacket* packet) {
        const std::int64_t t = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (t == AV_NOPTS_VALUE)
            return;
        if (latestTime_ != AV_NOPTS_VALUE && t < latestTime_ - 90000)
            throw job::JobError(name_ + ": its time stamps jump back by " +
                                std::to_string((latestTime_ - t) / 90) + " ms after " +
                                std::to_string(latestTime_ / 90000) +
                                " s (pieces joined as bytes?), so it cannot be converted; "
                                "remux it first, e.g. ffmpeg -i IN -map 0 -c copy OUT.mkv");
        latestTime_ = std::max(latestTime_ == AV_NOPTS_VALUE ? t : latestTime_, t);
    }

    void openDecoder(const AVStream* st) {
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            throw job::JobError(name_ + ": FFmpeg has no decoder for " +
                                avcodec_get_name(st->codecpar->codec_id) +
                                ", so it cannot be converted");
        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_)
            throw std::bad_alloc();
        avcodec_parameters_to_context(decoder_.get(), st->codecpar);
        decoder_->pkt_timebase = AVRational{1, 90000};
        decoder_->thread_count = kConversionDecoderThreads;
        decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        const int rc = avcodec_open2(decoder_.get(), codec, nullptr);
        if (rc < 0)
            throw job::JobError(name_ + ": the " + std::string(codec->name) +
                                " decoder cannot be opened: " + errorText(rc));
    }

    void describe(const VideoConversion& conversion) {
        d_.kind = StreamKind::Video;
        d_.attributes.codingType = bd::kAvc;
        // As the disc's table declares the format (the plan found its row).
        d_.attributes.videoFormat = conversion.format->videoFormat;
        d_.attributes.frameRate = conversion.format->frameRate;
        d_.attributes.aspectRatio = conversion.wide ? 3 : 2;
        d_.pesStreamId = 0xE0;
        d_.maxBitrate = 40000000;
        d_.bufferBytes = 30000000 / 8;
        d_.frameDuration90k = av_rescale(90000, conversion.rate.den, conversion.rate.num);
        d_.width = conversion.width;
        d_.height = conversion.height;
        d_.name = name_;
    }

    // Runs one thread's work; its failure stops the others and waits for the muxer.
    void guarded(const std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_)
                    failure_ = std::current_exception();
            }
            stopAll();
        }
    }

    void decodeAll() {
        while (std::optional<OwnedPacket> packet = packets_.take())
            if (!decode(packet->get()))
                return;
        if (stopped_)
            return;
        if (!decode(nullptr))
            return;
        filters_.finish();
        if (!passFiltered())
            return;
        frames_.close();
    }

    // Decodes `packet` (null: the end) and filters what comes out; false when stopped.
    bool decode(const AVPacket* packet) {
        int rc = avcodec_send_packet(decoder_.get(), packet);
        if (rc == AVERROR_INVALIDDATA)
            ++badPackets_; // FFmpeg's own command goes on past a damaged packet too
        else if (rc < 0 && rc != AVERROR_EOF)
            throw std::runtime_error(name_ + ": decoding failed: " + errorText(rc));
        OwnedFrame frame = allocateFrame();
        while ((rc = avcodec_receive_frame(decoder_.get(), frame.get())) >= 0) {
            frame->pts = frame->best_effort_timestamp;
            filters_.send(frame.get());
            if (!passFiltered())
                return false;
        }
        if (rc == AVERROR_INVALIDDATA)
            ++badPackets_;
        else if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            throw std::runtime_error(name_ + ": decoding failed: " + errorText(rc));
        return true;
    }

    // Hands the filtered frames to the encoding thread, timed by frames.
    bool passFiltered() {
        for (OwnedFrame out = allocateFrame(); filters_.receive(out.get()); out = allocateFrame()) {
            out->pts = av_rescale_q_rnd(out->pts, filters_.outputTimeBase(), encoderTimeBase_,
                                        AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
            out->pict_type = AV_PICTURE_TYPE_NONE; // x264 places its own key frames
            if (!frames_.give(std::move(out)))
                return false;
        }
        return true;
    }

    void encodeAll() {
        const auto emit = [this](AVPacket* packet) { keep(packet); };
        while (std::optional<OwnedFrame> frame = frames_.take()) {
            encoder_->encode(frame->get(), emit);
            ++framesEncoded_;
            ++allFramesConverted;
        }
        if (!stopped_)
            encoder_->encode(nullptr, emit);
    }

    void keep(const AVPacket* packet) {
        AccessUnit unit;
        unit.data.assign(packet->data, packet->data + packet->size);
        unit.pts90k = av_rescale_q(packet->pts, encoderTimeBase_, AVRational{1, 90000});
        unit.dts90k = packet->dts == AV_NOPTS_VALUE
                          ? unit.pts90k
                          : av_rescale_q(packet->dts, encoderTimeBase_, AVRational{1, 90000});
        unit.keyFrame = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        std::lock_guard<std::mutex> lock(mutex_);
        units_.push_back(std::move(unit));
    }

    void collect(std::deque<AccessUnit>& out) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (AccessUnit& unit : units_)
            out.push_back(std::move(unit));
        units_.clear();
    }

    void rethrow() {
        std::exception_ptr failure;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failure = failure_;
        }
        if (!failure)
            return;
        try {
            std::rethrow_exception(failure);
        } catch (const job::JobError&) {
            throw;
        } catch (const std::exception& e) {
            throw job::JobError(e.what());
        }
    }

    void stopAll() {
        stopped_ = true;
        packets_.stop();
        frames_.stop();
    }

    void join() {
        if (decoding_.joinable())
            decoding_.join();
        if (encoding_.joinable())
            encoding_.join();
    }

    std::string name_;
    StreamDescription d_;
    OwnedCodecContext decoder_;
    VideoFilterGraph filters_;
    std::unique_ptr<H264Encoder> encoder_;
    AVRational encoderTimeBase_{1, 1};
    Retimer retimer_;
    std::int64_t latestTime_ = AV_NOPTS_VALUE; // the latest decoding time pushed, 90 kHz

    HandoffQueue<OwnedPacket> packets_;
    HandoffQueue<OwnedFrame> frames_;
    std::thread decoding_, encoding_;
    std::atomic<bool> stopped_{false};
    std::atomic<std::int64_t> badPackets_{0}, framesEncoded_{0};

    std::mutex mutex_; // guards what follows
    std::deque<AccessUnit> units_;
    std::exception_ptr failure_;
};

} // namespace

std::int64_t framesConverted() {
    return allFramesConverted;
}

std::unique_ptr<PacketShaper> makeVideoConverter(const ShaperContext& context,
                                                 const VideoInput& input,
                                                 const VideoConversion& conversion,
                                                 const job::VideoEncoding& encoding) {
    return std::make_unique<VideoConverter>(context, input, conversion, encoding);
}

} // namespace es
