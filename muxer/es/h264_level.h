// A job's level= for H.264: the level_idc the text names, and rewriting it in
// the sequence parameter sets of Annex B access units or of an avcC record.
// level_idc sits at a fixed place (the third byte after the NAL header, ahead
// of any emulation prevention), so the rewrite is a byte change.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace es {

// 4.1 -> 41, 5.0 -> 50; empty for a value that is not an H.264 level.
std::optional<int> h264LevelIdc(double level);

// Sets level_idc in every SPS of an Annex B byte stream. Returns how many
// SPS were changed.
int setH264LevelAnnexB(std::vector<std::uint8_t>& data, int levelIdc);

// Sets AVCLevelIndication and level_idc of each SPS in an avcC record
// (MP4/Matroska extradata). Returns how many SPS were changed; 0 when the
// record is not one.
int setH264LevelAvcc(std::vector<std::uint8_t>& avcc, int levelIdc);

} // namespace es
