// One libass library and renderer: the costly part of drawing text (the
// font provider's list of the installed fonts, the font, glyph and bitmap
// caches), which every look drawn with it shares. A look is a track of its
// own on it (cue_renderer.h); the settings here are those that are the
// renderer's and not a track's: the plane's size and the default family,
// which libass tries when a cue's family or a glyph is not found.
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "subtitles/subtitle_style.h"

struct ass_library;
struct ass_renderer;

namespace subtitles {

class RenderEngine {
public:
    // Throws job::JobError when libass cannot start.
    RenderEngine(int width, int height, const std::string& defaultFamily);
    ~RenderEngine();
    RenderEngine(const RenderEngine&) = delete;
    RenderEngine& operator=(const RenderEngine&) = delete;

    // The engine a look of `style`, drawn in `fontFamily`, needs: looks that
    // agree on it draw the same with one engine.
    static std::string keyOf(const SubtitleStyle& style, const std::string& fontFamily);

    int width() const { return width_; }
    int height() const { return height_; }
    ass_library* library() const { return library_; }
    ass_renderer* renderer() const { return renderer_; }

    // A look is drawn with this engine from now on / no more: the glyph
    // cache grows with the looks, up to a bound (see the .cpp).
    void addLook();
    void removeLook();

    // Characters no installed font has a glyph for, met since the last
    // call by whatever was drawn (libass names one each time it meets it).
    std::vector<std::uint32_t> takeMissingGlyphs();

private:
    int width_, height_;
    std::string defaultFamily_;
    ass_library* library_ = nullptr;
    ass_renderer* renderer_ = nullptr;
    std::vector<std::uint32_t> missingGlyphs_;
    int looks_ = 0;
};

} // namespace subtitles
