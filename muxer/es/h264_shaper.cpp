// H.264 as a Blu-ray stream carries it: Annex B byte stream, every access
// unit opened by an access unit delimiter, and (with contSPS) the sequence
// and picture parameter sets repeated in front of every IDR picture. A
// level= parameter rewrites level_idc in every sequence parameter set; fps=
// moves the frames onto another rate, ar= sets the sample aspect ratio,
// restoreCrop removes the frame cropping.
#include "es/audio_shaping.h"
#include "es/disc_video_codes.h"
#include "es/ffmpeg_handles.h"
#include "es/h264_aspect_filter.h"
#include "es/h264_level.h"
#include "es/h264_picture_reader.h"
#include "es/h264_timing.h"
#include "es/h264_timing_sei.h"
#include "es/length_prefixed_walk.h"
#include "es/nal_units.h"
#include "es/shaper_context.h"
#include "es/video_clock.h"
#include "es/video_declaration.h"
#include "es/video_overrides.h"
#include "job/job_error.h"

#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

extern "C" {
#include <libavcodec/bsf.h>
}

namespace es {
namespace {

constexpr int kNalIdr = 5, kNalSei = 6, kNalSps = 7, kNalPps = 8, kNalAud = 9;

class H264Shaper : public PacketShaper {
public:
    explicit H264Shaper(const ShaperContext& c) : name_(c.trackName), spent_(c.spent) {
        const AVCodecParameters* par = c.stream->codecpar;
        contSps_ = c.spec && c.spec->contSps;
        insertSei_ = c.spec && c.spec->insertSei;
        if (c.spec && c.spec->level) {
            levelIdc_ = h264LevelIdc(*c.spec->level);
            if (!levelIdc_)
                throw job::JobError(name_ + ": level=" + rateText(*c.spec->level) +
                                    " is not an H.264 level");
        }

        // The rate the bitstream and its times give (the container's guess
        // only for a track not described from its stream).
        const std::optional<VideoDeclaration> declared = declareVideo(c);
        AVRational rate = streamFrameRate(c.stream);
        if (c.video && c.video->frameRate.known())
            rate = AVRational{int(c.video->frameRate.num), int(c.video->frameRate.den)};
        if (rate.num <= 0 || rate.den <= 0)
            throw job::JobError(name_ + ": the frame rate of the video cannot be found");
        if (c.spec && c.spec->fps) {
            AVRational wanted = rateFromFps(*c.spec->fps);
            retimer_ = Retimer(rate, wanted);
            rate = wanted;
        }
        rate_ = rate;
        if (c.spec && c.spec->delPulldown)
            warnTrack(
                name_,
                "delPulldown removes MPEG-2 soft pulldown; this H.264 stream is muxed as it is");
        bool interlaced =
            par->field_order != AV_FIELD_PROGRESSIVE && par->field_order != AV_FIELD_UNKNOWN;

        d_.kind = StreamKind::Video;
        d_.width = par->width;
        d_.height = par->height;
        d_.attributes.codingType = bd::kAvc;
        d_.attributes.videoFormat = videoFormatCode(par->width, par->height, interlaced);
        d_.attributes.frameRate = discFrameRate(rate.num, rate.den);
        AVRational sar =
            par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : AVRational{1, 1};
        d_.attributes.aspectRatio = discAspectRatio(sar.num * par->width, sar.den * par->height);
        if (auto aspect = requestedAspect(c.spec, name_)) {
            DisplayAspect wanted = sampleAspectFor(*aspect, par->width, par->height);
            aspect_ = std::make_unique<H264AspectFilter>(wanted.num, wanted.den, name_);
            d_.attributes.aspectRatio =
                discAspectRatio(wanted.num * par->width, wanted.den * par->height);
        }
        d_.pesStreamId = 0xE0;
        d_.maxBitrate = 40000000;
        d_.bufferBytes = 30000000 / 8;
        d_.frameDuration90k =
            static_cast<std::int64_t>(std::llround(90000.0 * rate.den / rate.num));
        d_.name = name_;
        if (declared) {
            // Declared as the stream is: 1080i for MBAFF and field pictures
            // whatever the container says; its frames on the rate's own grid.
            d_.width = declared->written.width;
            d_.height = declared->written.height;
            d_.attributes.videoFormat = declared->videoFormat;
            d_.attributes.frameRate = declared->frameRate;
            d_.attributes.aspectRatio = declared->aspectRatio;
            if (declared->unitDuration90k > 0)
                d_.frameDuration90k = declared->unitDuration90k;
            clock_ = VideoClock(declared->clockSteps);
            fieldUnits_ = declared->written.coding != PictureCoding::Frames &&
                          declared->written.coding != PictureCoding::Mbaff;
        } else if (d_.attributes.frameRate == 0) {
            throw job::JobError(name_ + ": a frame rate of " + rateText(av_q2d(rate)) +
                                " is not one a Blu-ray disc allows (23.976, 24, 25, 29.97, 50, "
                                "59.94)");
        }

        // MP4 and Matroska store length-prefixed units: they become a byte
        // stream. restoreCrop clears the sequence parameter sets' frame
        // cropping, so that the disc shows the whole coded picture (1920x1088
        // for a stream shown as 1920x1080).
        const bool lengthPrefixed = par->extradata_size > 0 && par->extradata[0] == 1;
        // Length-prefixed units are walked as they are, with the parameter
        // sets of the codec's private data, and written as a byte stream
        // once (no conversion by FFmpeg to scan again). Field pictures and
        // restoreCrop keep the conversion: their readers take byte streams.
        const bool restoreCrop = c.spec && c.spec->restoreCrop;
        if (lengthPrefixed && !restoreCrop && !fieldUnits_)
            prefixed_ = LengthPrefixedWalk::fromAvcC(par->extradata,
                                                     static_cast<std::size_t>(par->extradata_size));
        std::string filters = lengthPrefixed && !prefixed_ ? "h264_mp4toannexb" : "";
        if (restoreCrop)
            filters += std::string(filters.empty() ? "" : ",") +
                       "h264_metadata=crop_left=0:crop_right=0:crop_top=0:crop_bottom=0";
        if (!filters.empty()) {
            AVBSFContext* parsed = nullptr;
            int rc = av_bsf_list_parse_str(filters.c_str(), &parsed);
            bsf_.reset(parsed);
            if (rc < 0 || !bsf_)
                throw job::JobError(name_ + ": FFmpeg's H.264 filters (" + filters +
                                    ") are not available");
            avcodec_parameters_copy(bsf_->par_in, par);
            bsf_->time_base_in = AVRational{1, 90000};
            if (av_bsf_init(bsf_.get()) < 0)
                throw job::JobError(name_ + ": cannot set up FFmpeg's H.264 filters (" + filters +
                                    ")");
        }
        const AVCodecParameters* sets = bsf_ ? bsf_->par_out : par;
        if (!lengthPrefixed && sets->extradata_size > 0) {
            forEachNal(sets->extradata, sets->extradata_size,
                       [&](const std::uint8_t* nal, std::size_t size) { remember(nal, size); });
        }
        if (fieldUnits_ && sets->extradata_size > 0 && sets->extradata[0] != 1)
            pictures_.extradata(sets->extradata, std::size_t(sets->extradata_size));
        reorderDelay_ = par->video_delay;
    }

    const StreamDescription& description() const override { return d_; }

    void push(AVPacket* packet, std::deque<AccessUnit>& out) override {
        if (prefixed_) {
            if (!prefixed_->split(*packet, nals_))
                return; // a damaged unit length: the packet is dropped, as the conversion does
            shape(packet, nals_, out);
            return;
        }
        if (!bsf_) {
            shape(packet, out);
            return;
        }
        if (av_bsf_send_packet(bsf_.get(), packet) < 0)
            throw job::JobError(name_ + ": a video packet cannot be converted to a byte stream");
        drain(out);
    }

    void flush(std::deque<AccessUnit>& out) override {
        if (bsf_) {
            av_bsf_send_packet(bsf_.get(), nullptr);
            drain(out);
        }
        if (timing_)
            timing_->flush(out);
    }

private:
    void drain(std::deque<AccessUnit>& out) {
        OwnedPacket filtered = allocatePacket();
        while (av_bsf_receive_packet(bsf_.get(), filtered.get()) == 0) {
            shape(filtered.get(), out);
            av_packet_unref(filtered.get());
        }
    }

    // Whether the packet's bytes are its own alone, to be changed in place.
    static bool writable(const AVPacket& packet) {
        return packet.buf && av_buffer_is_writable(packet.buf) && packet.data >= packet.buf->data &&
               packet.data + packet.size <= packet.buf->data + packet.buf->size;
    }

    // Keeps the parameter sets last seen together, to repeat them in front of IDR pictures.
    void remember(const std::uint8_t* nal, std::size_t size) {
        int type = nal[0] & 0x1F;
        if (type == kNalSps) {
            sps_.emplace_back(nal, nal + size);
            rewriteLevel(sps_.back());
            timingSei_.sps(nal, size);
        } else if (type == kNalPps) {
            pps_.emplace_back(nal, nal + size);
        }
    }

    // Whether the unit is the second field of the field pair begun by the unit before.
    bool secondField(const std::uint8_t* data, std::size_t size) {
        const H264UnitFacts facts = pictures_.unit(data, size);
        const bool second = facts.pictures == 1 && facts.field && openField_ &&
                            openFieldBottom_ != facts.bottomField &&
                            openFieldFrame_ == facts.frameNum;
        openField_ = facts.pictures == 1 && facts.field && !second;
        openFieldBottom_ = facts.bottomField;
        openFieldFrame_ = facts.frameNum;
        return second;
    }

    void rewriteLevel(std::vector<std::uint8_t>& sps) const {
        if (levelIdc_ && sps.size() > 3)
            sps[3] = static_cast<std::uint8_t>(*levelIdc_);
    }

    // A byte-stream packet: its units found by their start codes.
    void shape(AVPacket* packet, std::deque<AccessUnit>& out) {
        nals_.clear();
        forEachNal(
            packet->data, static_cast<std::size_t>(packet->size),
            [&](const std::uint8_t* nal, std::size_t size) { nals_.emplace_back(nal, size); });
        shape(packet, nals_, out);
    }

    // The packet's NAL units (`nals`, in order) as one access unit.
    void shape(AVPacket* packet, const std::vector<NalView>& nals, std::deque<AccessUnit>& out) {
        AccessUnit unit;
        unit.pts90k = packet->pts;
        unit.dts90k = packet->dts;
        if (unit.dts90k == AV_NOPTS_VALUE && unit.pts90k != AV_NOPTS_VALUE) {
            // Matroska stores no decoding times and the demuxer derives them only
            // after its first few frames: those decode one frame apart, ahead of
            // presentation by the stream's reordering delay.
            unit.dts90k = lastDts_ != AV_NOPTS_VALUE
                              ? lastDts_ + d_.frameDuration90k
                              : unit.pts90k - reorderDelay_ * d_.frameDuration90k;
        }
        if (unit.dts90k != AV_NOPTS_VALUE) {
            if (lastDts_ != AV_NOPTS_VALUE && unit.dts90k <= lastDts_)
                unit.dts90k = lastDts_ + 1; // decoding times only ever increase
            if (unit.pts90k != AV_NOPTS_VALUE && unit.dts90k > unit.pts90k)
                unit.dts90k = unit.pts90k;
            lastDts_ = unit.dts90k;
        }
        if (unit.pts90k == AV_NOPTS_VALUE)
            unit.pts90k = unit.dts90k;
        // A byte stream without times (a .264 file) gets them from its pictures' order.
        if (unit.dts90k == AV_NOPTS_VALUE && !timing_) {
            if (framesShaped_ > 0)
                throw job::JobError(name_ + ": a video frame has no time stamp");
            timing_ = std::make_unique<H264Timing>(Fraction{rate_.num, rate_.den}, reorderDelay_);
            for (const auto& sps : sps_)
                timing_->sps(sps.data(), sps.size());
            for (const auto& pps : pps_)
                timing_->pps(pps.data(), pps.size());
        }
        ++framesShaped_;
        const std::uint8_t* firstSlice = nullptr;
        std::size_t firstSliceSize = 0;
        unit.pts90k = retimer_.map(unit.pts90k);
        unit.dts90k = retimer_.map(unit.dts90k);
        if (clock_.active() && unit.pts90k != AV_NOPTS_VALUE) {
            try {
                unit.pts90k = clock_.presentation(unit.pts90k);
            } catch (const std::exception& e) {
                throw job::JobError(name_ + ": " + e.what() + " (a variable frame rate)");
            }
            unit.dts90k = std::min(clock_.decoding(unit.dts90k), unit.pts90k);
            if (lastPlacedDts_ != AV_NOPTS_VALUE && unit.dts90k <= lastPlacedDts_)
                unit.dts90k = lastPlacedDts_ + 1;
            lastPlacedDts_ = unit.dts90k;
        }

        // The unit is rebuilt as: delimiter, parameter sets, then the rest
        // in stream order (SEI, slices). With contSPS an IDR picture that
        // lacks its parameter sets gets the ones seen last.
        std::vector<std::vector<std::uint8_t>> sets;
        std::vector<NalView>& rest = rest_; // within the packet
        rest.clear();
        bool idr = false, hasSps = false, hasPps = false;
        bool hasBufferingSei = false, hasTimingSei = false;
        for (const auto& [nal, size] : nals) {
            int type = nal[0] & 0x1F;
            if (type == kNalAud)
                continue;
            if (type == kNalSei && insertSei_)
                H264TimingSei::scan(nal, size, hasBufferingSei, hasTimingSei);
            idr |= type == kNalIdr;
            if (type >= 1 && type <= 5 && !firstSlice) {
                firstSlice = nal;
                firstSliceSize = size;
            }
            if (timing_ && type == kNalSps)
                timing_->sps(nal, size);
            if (timing_ && type == kNalPps)
                timing_->pps(nal, size);
            if (type != kNalSps && type != kNalPps) {
                rest.emplace_back(nal, size);
                continue;
            }
            // Sets carried in the stream replace those remembered before.
            if (type == kNalSps && !hasSps)
                sps_.clear();
            if (type == kNalPps && !hasPps)
                pps_.clear();
            hasSps |= type == kNalSps;
            hasPps |= type == kNalPps;
            remember(nal, size);
            sets.emplace_back(nal, nal + size);
            if (type == kNalSps)
                rewriteLevel(sets.back());
        }
        unit.keyFrame = idr || (packet->flags & AV_PKT_FLAG_KEY);
        // Decoding starts at the first field of a pair, never at its second.
        if (fieldUnits_ && secondField(packet->data, std::size_t(packet->size)))
            unit.keyFrame = false;
        if (idr && contSps_ && (!hasSps || !hasPps)) {
            sets = sps_;
            sets.insert(sets.end(), pps_.begin(), pps_.end());
        }

        // Units stored length-prefixed that run to the packet's end as they
        // are written stay in the packet: their lengths become start codes
        // in place, and only what goes in front of them is copied.
        const std::uint8_t* run = nullptr;
        if (prefixed_ && !aspect_ && !timing_ && writable(*packet))
            run = prefixed_->lengthRun(*packet, rest);
        static const std::uint8_t delimiter[] = {0, 0, 0, 1, kNalAud, 0xF0};
        unit.data.reserve(run ? 256 : static_cast<std::size_t>(packet->size) + 64);
        unit.data.assign(delimiter, delimiter + sizeof delimiter);
        for (const auto& nal : sets)
            appendNal(unit.data, nal);
        // insertSEI: the timing SEI the parameter set asks for, when the picture has none.
        // (Units timed later from their order count are left as they are.)
        if (insertSei_ && !timing_ && !hasTimingSei && !hasBufferingSei && timingSei_.needed())
            appendNal(unit.data, timingSei_.make(idr, unit.dts90k, unit.pts90k));
        if (run) {
            LengthPrefixedWalk::toStartCodes(rest);
            AVBufferRef* kept = av_buffer_ref(packet->buf);
            if (!kept)
                throw std::bad_alloc();
            unit.tail.keep = keepBuffer(kept, spent_);
            unit.tail.bytes = run;
            unit.tail.size = static_cast<std::size_t>(packet->data + packet->size - run);
        } else {
            static const std::uint8_t startCode[] = {0, 0, 0, 1};
            for (const auto& [nal, size] : rest) {
                unit.data.insert(unit.data.end(), startCode, startCode + 4);
                unit.data.insert(unit.data.end(), nal, nal + size);
            }
        }
        if (aspect_)
            aspect_->apply(unit.data);
        if (timing_) {
            try {
                timing_->add(std::move(unit), firstSlice, firstSliceSize, out);
            } catch (const std::exception& e) {
                throw job::JobError(name_ + ": " + e.what());
            }
            return;
        }
        out.push_back(std::move(unit));
    }

    StreamDescription d_;
    std::string name_;
    std::shared_ptr<SpentPackets> spent_; // where kept packet bytes go back to
    OwnedBsf bsf_;                        // byte-stream conversion and restoreCrop, when needed
    std::optional<LengthPrefixedWalk> prefixed_; // length-prefixed units walked directly
    std::vector<NalView> nals_, rest_;           // per packet, kept to spare allocations
    bool contSps_ = false;
    bool insertSei_ = false;
    H264TimingSei timingSei_;
    std::optional<int> levelIdc_;
    Retimer retimer_;
    std::unique_ptr<H264AspectFilter> aspect_;
    std::vector<std::vector<std::uint8_t>> sps_, pps_;
    std::unique_ptr<H264Timing> timing_;
    int reorderDelay_ = 0;
    std::int64_t framesShaped_ = 0;
    std::int64_t lastDts_ = AV_NOPTS_VALUE;
    AVRational rate_{25, 1}; // frames per second as written
    VideoClock clock_;
    std::int64_t lastPlacedDts_ = AV_NOPTS_VALUE;
    // Field pictures, each an access unit of its own.
    bool fieldUnits_ = false;
    H264PictureReader pictures_;
    bool openField_ = false, openFieldBottom_ = false;
    int openFieldFrame_ = -1;
};

} // namespace

std::unique_ptr<PacketShaper> makeH264Shaper(const ShaperContext& c) {
    return std::make_unique<H264Shaper>(c);
}

} // namespace es
