#include "subtitles/cue_pictures.h"

namespace subtitles {

bool cueIsRendered(const SrtCue& cue, const SubtitleStyle& style) {
    return cue.endMs + style.timeshiftMs > 0;
}

CuePictures::CuePictures(const std::vector<SrtCue>& cues, const SubtitleStyle& style,
                         const std::string& fontFamily, std::shared_ptr<RenderPool> pool)
    : cues_(cues), style_(style), pool_(std::move(pool)) {
    if (!pool_) {
        inline_ = std::make_unique<CueRenderer>(style_, fontFamily);
        return;
    }
    track_ = pool_->addTrack(cues_.size(), style_, fontFamily,
                             [this](CueRenderer& renderer, std::size_t index) {
                                 return renderCuePicture(renderer, cues_[index], style_);
                             });
}

CuePictures::~CuePictures() {
    if (pool_)
        pool_->removeTrack(track_);
}

CuePicture renderCuePicture(CueRenderer& renderer, const SrtCue& cue, const SubtitleStyle& style) {
    CuePicture out;
    if (!cueIsRendered(cue, style))
        return out;
    renderer.takeMissingGlyphs(); // what a cue that failed before left
    RenderedCue picture;
    out.drawn = cue.assMarkup ? renderer.renderEventText(cue.text, picture)
                              : renderer.render(cue.text, picture);
    out.missingGlyphs = renderer.takeMissingGlyphs();
    if (out.drawn) {
        out.x = picture.x;
        out.y = picture.y;
        // The coded form is what waits (no indices are made), at its own
        // size: the coding's spare room is given back.
        out.picture = quantizePictureToRle(picture.pixels, picture.width, picture.height, out.rle);
        out.rle.shrink_to_fit();
    }
    return out;
}

CuePicture CuePictures::take(std::size_t index) {
    if (inline_)
        return renderCuePicture(*inline_, cues_[index], style_);
    return pool_->take(track_, index);
}

} // namespace subtitles
