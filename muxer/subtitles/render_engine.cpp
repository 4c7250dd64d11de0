#include "subtitles/render_engine.h"

#include <algorithm>

#include "job/job_error.h"
#include "subtitles/ass_messages.h"

extern "C" {
#include <ass/ass.h>
}

namespace subtitles {
namespace {

// libass's bitmap cache: 2 MiB for each look drawn with the engine (what a
// look had as a renderer of its own; each size, weight, slant and outline
// has glyphs of its own), up to 2 looks. More looks share the 4 MiB, a few
// percent more work a cue (four looks: 5 % more instructions than four
// renderers of 2 MiB each; 8 MiB would be 3 % fewer, but takes a four-look
// mux past 100 MiB), so memory stays bounded with any number of looks.
constexpr int kBitmapCacheMiBPerLook = 2;
constexpr int kLooksCached = 2;

} // namespace

RenderEngine::RenderEngine(int width, int height, const std::string& defaultFamily)
    : width_(width), height_(height), defaultFamily_(defaultFamily) {
    library_ = ass_library_init();
    if (!library_)
        throw job::JobError("the subtitle renderer (libass) cannot start");
    // libass's messages are not shown; only a glyph no font has is noted.
    collectMissingGlyphs(library_, missingGlyphs_);
    renderer_ = ass_renderer_init(library_);
    if (!renderer_) {
        ass_library_done(library_);
        throw job::JobError("the subtitle renderer (libass) cannot start");
    }
    // libass keeps up to 128 MiB of bitmaps and half that of composites
    // for each renderer by default; cues are seldom drawn twice, so a few
    // MiB (the words' glyphs, which do repeat) keep memory flat with any
    // number of cues, tracks and workers.
    ass_set_cache_limits(renderer_, 0, kBitmapCacheMiBPerLook);
    ass_set_frame_size(renderer_, width, height);
    ass_set_storage_size(renderer_, width, height);
    ass_set_fonts(renderer_, nullptr, defaultFamily_.c_str(), ASS_FONTPROVIDER_AUTODETECT, nullptr,
                  1);
}

RenderEngine::~RenderEngine() {
    ass_renderer_done(renderer_);
    ass_library_done(library_);
}

void RenderEngine::addLook() {
    ++looks_;
    if (looks_ <= kLooksCached)
        ass_set_cache_limits(renderer_, 0, kBitmapCacheMiBPerLook * std::max(looks_, 1));
}

void RenderEngine::removeLook() {
    --looks_;
    if (looks_ < kLooksCached)
        ass_set_cache_limits(renderer_, 0, kBitmapCacheMiBPerLook * std::max(looks_, 1));
}

std::string RenderEngine::keyOf(const SubtitleStyle& style, const std::string& fontFamily) {
    return fontFamily + '\n' + std::to_string(style.videoWidth) + 'x' +
           std::to_string(style.videoHeight);
}

std::vector<std::uint32_t> RenderEngine::takeMissingGlyphs() {
    std::vector<std::uint32_t> missing;
    missing.swap(missingGlyphs_);
    return missing;
}

} // namespace subtitles
