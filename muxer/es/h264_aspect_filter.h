// A job's ar= for H.264: the sample aspect ratio written into the VUI of
// every sequence parameter set, through FFmpeg's h264_metadata filter (the
// VUI is Exp-Golomb coded, so this is a rewrite of the whole SPS).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVBSFContext;

namespace es {

class H264AspectFilter {
public:
    // Throws std::runtime_error naming the track when FFmpeg lacks the filter.
    H264AspectFilter(int sarNum, int sarDen, const std::string& trackName);
    ~H264AspectFilter();
    H264AspectFilter(const H264AspectFilter&) = delete;
    H264AspectFilter& operator=(const H264AspectFilter&) = delete;

    // Rewrites one Annex B access unit in place.
    void apply(std::vector<std::uint8_t>& unit);

private:
    AVBSFContext* bsf_ = nullptr;
    std::string name_;
};

} // namespace es
