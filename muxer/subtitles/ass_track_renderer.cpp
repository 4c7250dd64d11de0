#include "subtitles/ass_track_renderer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "job/job_error.h"
#include "job/stop_request.h"
#include "subtitles/ass_images.h"
#include "subtitles/ass_messages.h"
#include "subtitles/font_lookup.h"
#include "subtitles/pgs_timeline.h"

extern "C" {
#include <ass/ass.h>
}

namespace subtitles {
namespace {

// libass's objects for one track, freed in reverse order.
class AssSession {
public:
    explicit AssSession(const GraphicsPlane& plane) {
        library_ = ass_library_init();
        if (!library_)
            throw job::JobError("the subtitle renderer (libass) cannot start");
        collectMissingGlyphs(library_, missing);
        ass_set_extract_fonts(library_, 1);
        plane_ = plane;
    }
    ~AssSession() {
        if (track_)
            ass_free_track(track_);
        if (renderer_)
            ass_renderer_done(renderer_);
        ass_library_done(library_);
    }
    AssSession(const AssSession&) = delete;
    AssSession& operator=(const AssSession&) = delete;

    // Fonts are added before the renderer starts, which loads them.
    void addFont(const EmbeddedFont& font) {
        ass_add_font(library_, const_cast<char*>(font.name.c_str()),
                     reinterpret_cast<char*>(const_cast<std::uint8_t*>(font.data.data())),
                     static_cast<int>(font.data.size()));
    }

    ASS_Track* start(const AVCodecParameters* par) {
        renderer_ = ass_renderer_init(library_);
        if (!renderer_)
            throw job::JobError("the subtitle renderer (libass) cannot start");
        ass_set_frame_size(renderer_, plane_.width, plane_.height);
        ass_set_storage_size(renderer_, plane_.width, plane_.height);
        ass_set_fonts(renderer_, nullptr, kFallbackFontFamily, ASS_FONTPROVIDER_AUTODETECT, nullptr,
                      1);
        track_ = ass_new_track(library_);
        if (!track_)
            throw job::JobError("the subtitle renderer (libass) cannot start");
        if (par->extradata_size > 0)
            ass_process_codec_private(track_, reinterpret_cast<char*>(par->extradata),
                                      par->extradata_size);
        return track_;
    }

    ASS_Renderer* renderer() const { return renderer_; }
    std::vector<std::uint32_t> missing; // characters no font has a glyph for, as met

private:
    GraphicsPlane plane_;
    ASS_Library* library_ = nullptr;
    ASS_Renderer* renderer_ = nullptr;
    ASS_Track* track_ = nullptr;
};

// A stretch of time with one picture on screen (milliseconds from the video's start).
struct Stretch {
    long long startMs = 0, endMs = 0;
    Canvas picture;
};

bool samePicture(const Canvas& a, const Canvas& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.pixels == b.pixels;
}

std::vector<Stretch> drawStretches(AssSession& session, ASS_Track* track,
                                   const GraphicsPlane& plane) {
    std::vector<long long> changes;
    for (int i = 0; i < track->n_events; ++i) {
        changes.push_back(track->events[i].Start);
        changes.push_back(track->events[i].Start + track->events[i].Duration);
    }
    std::sort(changes.begin(), changes.end());
    changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
    std::vector<Stretch> stretches;
    for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
        job::throwIfStopRequested(); // a long track is drawn before the muxing starts
        const long long a = changes[i], b = changes[i + 1];
        bool active = false;
        for (int e = 0; e < track->n_events && !active; ++e)
            active = track->events[e].Start <= a &&
                     track->events[e].Start + track->events[e].Duration >= b;
        if (!active)
            continue;
        int changed = 0;
        ASS_Image* images = ass_render_frame(session.renderer(), track, a + (b - a) / 2, &changed);
        Canvas picture = fittedToPlane(compositeAssImages(images), plane.width, plane.height);
        if (picture.empty())
            continue;
        if (!stretches.empty() && stretches.back().endMs == a &&
            samePicture(stretches.back().picture, picture)) {
            stretches.back().endMs = b;
            continue;
        }
        stretches.push_back({a, b, std::move(picture)});
    }
    return stretches;
}

} // namespace

int renderAssTrack(const SubtitlePackets& track, const GraphicsPlane& plane, std::int64_t origin90k,
                   std::vector<es::AccessUnit>& out, const WarningSink& warn) {
    AssSession session(plane);
    for (const EmbeddedFont& font : track.fonts())
        session.addFont(font);
    ASS_Track* events = session.start(track.parameters());
    const std::int64_t origin = origin90k;
    for (const SubtitlePacket& p : track.packets()) {
        // Times in milliseconds from the video's start, as libass counts them.
        const long long startMs = (p.pts90k - origin) / 90;
        const long long durationMs = p.duration90k / 90;
        ass_process_chunk(events, reinterpret_cast<char*>(const_cast<std::uint8_t*>(p.data.data())),
                          static_cast<int>(p.data.size()), startMs, durationMs);
    }
    std::vector<Stretch> stretches = drawStretches(session, events, plane);

    PgsTimeline timeline(plane.width, plane.height, plane.fps, out);
    int late = 0;
    const WarningSink countLate = [&](const std::string&) { ++late; };
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const Stretch& s = stretches[i];
        if (s.endMs <= 0)
            continue; // before the video starts
        const std::int64_t start = timeline.atFrame(std::max(0LL, s.startMs) * 90);
        const std::int64_t end = timeline.atFrame(s.endMs * 90);
        const bool nextSameFrame =
            i + 1 < stretches.size() && timeline.atFrame(stretches[i + 1].startMs * 90) == start;
        if (end <= start && nextSameFrame)
            continue; // shorter than a frame, and the next picture takes that frame
        RenderedCue cue;
        cue.x = s.picture.x;
        cue.y = s.picture.y;
        cue.width = s.picture.width;
        cue.height = s.picture.height;
        cue.pixels = s.picture.pixels;
        timeline.show(cue, start, end, "", countLate);
    }
    const int shown = timeline.finish();
    if (late > 0)
        warn(track.name() + ": " + std::to_string(late) +
             " changes of the picture follow the one before too closely to be decoded in time; "
             "they start up to a few frames late");
    if (!session.missing.empty()) {
        std::string list;
        for (std::uint32_t c :
             std::set<std::uint32_t>(session.missing.begin(), session.missing.end())) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", c);
            list += (list.empty() ? "" : ", ") + std::string(code);
        }
        warn(track.name() + ": neither an installed nor an attached font has " + list);
    }
    return shown;
}

} // namespace subtitles
