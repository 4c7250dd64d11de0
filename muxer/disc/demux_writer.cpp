#include "disc/demux_writer.h"

#include "contract/muxer_messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "contract/codecs.h"
#include "disc/title_tracks.h"
#include "es/truehd_core_source.h"
#include "job/job_error.h"
#include "job/stop_request.h"

namespace disc {

namespace fs = std::filesystem;

namespace {

// The codec row's extension; "es" for a stream no row gives one.
std::string extensionFor(std::uint8_t codingType) {
    const contract::CodecRow* row = contract::codecRowFor(codingType);
    return row && !row->demuxExtension.empty() ? std::string(row->demuxExtension) : "es";
}

void put32le(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// One output file, written under a temporary name until the end.
class StreamFile {
public:
    StreamFile(fs::path path, std::uint8_t codingType)
        : path_(std::move(path)), codingType_(codingType) {
        temp_ = path_;
        temp_ += ".part";
        file_ = std::fopen(temp_.string().c_str(), "wb");
        if (!file_)
            throw job::JobError("cannot create \"" + temp_.string() +
                                "\": " + std::strerror(errno));
        if (codingType_ == bd::kLpcm)
            write(std::vector<std::uint8_t>(44, 0)); // the WAV header, filled in at the end
    }
    ~StreamFile() {
        if (file_)
            std::fclose(file_);
        if (!committed_) {
            std::error_code ignored;
            fs::remove(temp_, ignored);
        }
    }

    void add(const es::AccessUnit& unit) {
        if (codingType_ == bd::kPgs) {
            // The .sup form: "PG", PTS and DTS (90 kHz, low 32 bits), then the segment.
            std::vector<std::uint8_t> head = {'P', 'G'};
            for (std::int64_t t : {unit.pts90k, unit.dts90k})
                for (int shift = 24; shift >= 0; shift -= 8)
                    head.push_back(std::uint8_t(std::uint64_t(t) >> shift));
            write(head);
            write(unit.data);
        } else if (codingType_ == bd::kLpcm) {
            addLpcm(unit.data);
        } else if (codingType_ == bd::kTrueHd &&
                   unit.pesStreamIdExtension == es::kTrueHdCoreExtension) {
            // A .thd file holds the TrueHD units alone; the AC3 core stays on the disc's PID only.
        } else {
            write(unit.data);
            write(unit.tail.bytes, unit.tail.size);
        }
    }

    void commit() {
        if (codingType_ == bd::kLpcm)
            finishWav();
        std::FILE* f = file_;
        file_ = nullptr;
        if (std::fflush(f) != 0 || std::ferror(f) || std::fclose(f) != 0)
            throw job::JobError("cannot write \"" + temp_.string() + "\": " + std::strerror(errno));
        fs::rename(temp_, path_);
        committed_ = true;
    }

private:
    void write(const std::vector<std::uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
    void write(const std::uint8_t* bytes, std::size_t size) {
        if (size > 0 && std::fwrite(bytes, 1, size, file_) != size)
            throw job::JobError("cannot write \"" + temp_.string() + "\": " + std::strerror(errno));
        written_ += size;
    }

    // HDMV LPCM frames back to little-endian PCM: a 4-byte header, then
    // big-endian samples (20 and 24-bit ones in three bytes).
    void addLpcm(const std::vector<std::uint8_t>& frame) {
        if (frame.size() < 4)
            return;
        int assignment = frame[2] >> 4, rateCode = frame[2] & 0x0F, bitsCode = frame[3] >> 6;
        static const int kCoded[16] = {0, 2, 0, 2, 4, 4, 4, 4, 6, 6, 8, 8, 0, 0, 0, 0};
        channels_ = kCoded[assignment];
        rate_ = rateCode == 4 ? 96000 : rateCode == 5 ? 192000 : 48000;
        bytes_ = bitsCode == 1 ? 2 : 3;
        std::vector<std::uint8_t> samples(frame.begin() + 4, frame.end());
        for (std::size_t i = 0; i + std::size_t(bytes_) <= samples.size(); i += std::size_t(bytes_))
            std::swap(samples[i], samples[i + std::size_t(bytes_) - 1]);
        write(samples);
    }

    void finishWav() {
        std::vector<std::uint8_t> h = {'R', 'I', 'F', 'F'};
        std::uint32_t data = std::uint32_t(written_ - 44);
        put32le(h, 36 + data);
        h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put32le(h, 16);
        h.insert(h.end(), {1, 0, std::uint8_t(channels_), 0});
        put32le(h, std::uint32_t(rate_));
        put32le(h, std::uint32_t(rate_ * channels_ * bytes_));
        h.insert(h.end(), {std::uint8_t(channels_ * bytes_), 0, std::uint8_t(bytes_ * 8), 0, 'd',
                           'a', 't', 'a'});
        put32le(h, data);
        if (std::fseek(file_, 0, SEEK_SET) != 0 ||
            std::fwrite(h.data(), 1, h.size(), file_) != h.size())
            throw job::JobError("cannot write \"" + temp_.string() + "\": " + std::strerror(errno));
    }

    fs::path path_, temp_;
    std::uint8_t codingType_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    std::uint64_t written_ = 0;
    int channels_ = 2, rate_ = 48000, bytes_ = 2;
};

} // namespace

void writeElementaryStreams(const job::Job& job, const std::string& outDir,
                            ProgressReporter& progress) {
    if (job.options.splitDurationSec || job.options.splitSizeMb)
        std::printf("%s\n",
                    contract::noteLine("--demux writes one file per track; the split option has "
                                       "no effect")
                        .c_str());
    progress.report(0.0);
    TitleTracks tracks(job);
    std::vector<std::unique_ptr<es::UnitSource>>& sources = tracks.sources;

    std::error_code made;
    fs::create_directories(outDir, made);
    if (!fs::is_directory(outDir))
        throw job::JobError("cannot create the output folder \"" + outDir + "\"");
    std::vector<std::unique_ptr<StreamFile>> files;
    std::set<std::string> names;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const job::TrackLine& spec = job.tracks[i];
        std::string stem = fs::path(spec.files.at(0)).stem().string();
        std::string id = spec.track ? std::to_string(*spec.track) : std::to_string(i + 1);
        std::string name = stem + ".track_" + id + "." +
                           extensionFor(sources[i]->description().attributes.codingType);
        for (int n = 2; names.count(name); ++n)
            name = stem + ".track_" + id + "_" + std::to_string(n) + "." +
                   extensionFor(sources[i]->description().attributes.codingType);
        names.insert(name);
        files.push_back(std::make_unique<StreamFile>(
            fs::path(outDir) / name, sources[i]->description().attributes.codingType));
    }

    // The tracks are read side by side, in decoding order, so that a file
    // shared by several of them is read once.
    std::vector<std::optional<es::AccessUnit>> next(sources.size());
    auto refill = [&](std::size_t i) {
        es::AccessUnit unit;
        next[i].reset();
        if (sources[i]->next(unit))
            next[i] = std::move(unit);
    };
    for (std::size_t i = 0; i < sources.size(); ++i)
        refill(i);
    for (std::uint32_t count = 0;; ++count) {
        std::size_t chosen = sources.size();
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (next[i] && (chosen == sources.size() || next[i]->dts90k < next[chosen]->dts90k))
                chosen = i;
        if (chosen == sources.size())
            break;
        files[chosen]->add(*next[chosen]);
        refill(chosen);
        if (count % 256 == 0) {
            job::throwIfStopRequested();
            progress.report(tracks.inputs.progress() * 0.99);
        }
    }
    for (auto& f : files)
        f->commit();
    progress.finish();
}

} // namespace disc
