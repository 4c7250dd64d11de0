// Draws one cue's text with libass into a premultiplied ARGB picture the
// size of its ink, and places it on the graphics plane: aligned left, centre
// or right inside side margins of 1/20 of the plane's width, with the text's
// lowest row (its outline below that) `bottomOffset` rows above the bottom.
// libass does the layout: shaping, line wrapping, font fallback per glyph,
// outlines, bold, italic, underline and strike-through.
//
// The look is a small libass track of its own (the style in its header);
// the renderer, fonts and caches are an engine's (render_engine.h), which
// any number of looks can share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "subtitles/render_engine.h"
#include "subtitles/subtitle_style.h"

struct ass_track;

namespace subtitles {

struct RenderedCue {
    int x = 0, y = 0; // top-left on the graphics plane
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // premultiplied 0xAARRGGBB, row by row
};

class CueRenderer {
public:
    // `fontFamily` is the family found for the style (see font_lookup.h).
    // `engine`, made for RenderEngine::keyOf(style, fontFamily), must
    // outlive this and be used by one thread at a time. Throws
    // job::JobError when libass cannot take the style.
    CueRenderer(RenderEngine& engine, const SubtitleStyle& style, const std::string& fontFamily);
    // The same with an engine of its own; also throws when libass cannot start.
    CueRenderer(const SubtitleStyle& style, const std::string& fontFamily);
    ~CueRenderer();
    CueRenderer(const CueRenderer&) = delete;
    CueRenderer& operator=(const CueRenderer&) = delete;

    // Renders a cue's SubRip text; false when nothing visible comes out.
    bool render(const std::string& srtText, RenderedCue& out);
    // The same for text already in the renderer's event form (override
    // tags in braces, \N for a line break).
    bool renderEventText(const std::string& eventText, RenderedCue& out);

    // Characters no installed font has a glyph for, met since the last call
    // on the engine (by this look or another drawn with it).
    std::vector<std::uint32_t> takeMissingGlyphs() { return engine_->takeMissingGlyphs(); }

private:
    void readStyle(); // the look's track, from its header

    std::unique_ptr<RenderEngine> ownEngine_; // when made without one
    RenderEngine* engine_;
    SubtitleStyle style_;
    std::string fontFamily_;
    ass_track* track_ = nullptr;
    long long clockMs_ = 0;
};

} // namespace subtitles
