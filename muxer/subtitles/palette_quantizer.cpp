#include "subtitles/palette_quantizer.h"
#include "subtitles/pgs_rle.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace subtitles {
namespace {

constexpr std::size_t kColours = 255;

// The colours of a picture's runs and how many pixels have each, by id: 0
// for every colour of alpha 0 (transparent), then the visible colours in
// the order first met. A slot holds its key's id beside it, so a lookup
// touches one place. Keys are the colours with alpha 0 made 0, so 1 (alpha
// 0 too) marks an empty slot.
class ColourTable {
public:
    ColourTable() : slots_(std::size_t{1} << bits_) {
        slots_[hash(0, bits_)] = {0, 0};
        colours.push_back(0);
        counts.push_back(0);
    }

    // The colour's id, counting `pixels` more of it.
    std::uint32_t idOf(std::uint32_t colour, std::uint32_t pixels) {
        const std::uint32_t key = colour >> 24 ? colour : 0;
        Slot* slot = &slots_[hash(key, bits_)];
        if (slot->key == key) { // nearly always: each colour is met many times
            counts[slot->id] += pixels;
            return slot->id;
        }
        return idOfSlow(key, pixels);
    }

    // By id; entry 0 is the transparent one, which no palette entry takes.
    std::vector<std::uint32_t> colours;
    std::vector<std::uint32_t> counts;

private:
    static constexpr std::uint32_t kEmpty = 1;
    struct Slot {
        std::uint32_t key = kEmpty, id = 0;
    };

    int bits_ = 11; // before the table, which is sized from it
    // Fibonacci hashing: the top bits of the product mix all bits of the colour.
    static std::size_t hash(std::uint32_t c, int bits) {
        return static_cast<std::size_t>((c * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }

    std::uint32_t idOfSlow(std::uint32_t key, std::uint32_t pixels) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key, bits_);; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.key == key) {
                counts[slot.id] += pixels;
                return slot.id;
            }
            if (slot.key == kEmpty) {
                slot = {key, static_cast<std::uint32_t>(colours.size())};
                colours.push_back(key);
                counts.push_back(pixels);
                if (colours.size() * 2 > slots_.size())
                    grow();
                return static_cast<std::uint32_t>(colours.size() - 1);
            }
        }
    }

    void grow() {
        ++bits_;
        std::vector<Slot> slots(std::size_t{1} << bits_);
        const std::size_t mask = slots.size() - 1;
        for (const Slot& slot : slots_) {
            if (slot.key == kEmpty)
                continue;
            std::size_t i = hash(slot.key, bits_);
            while (slots[i].key != kEmpty)
                i = (i + 1) & mask;
            slots[i] = slot;
        }
        slots_.swap(slots);
    }

    std::vector<Slot> slots_;
};

// Bit k set where row[from + k] differs from the pixel before it, for
// k < count (at most 64; from at least 1): four pixels a comparison where
// SSE2 is there.
std::uint64_t changesFrom(const std::uint32_t* row, std::size_t from, std::size_t count) {
    std::uint64_t bits = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from + k));
        const __m128i before =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from + k - 1));
        const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(here, before)));
        bits |= static_cast<std::uint64_t>(~equal & 0xF) << k;
    }
#endif
    for (; k < count; ++k)
        bits |= static_cast<std::uint64_t>(row[from + k] != row[from + k - 1]) << k;
    return bits;
}

inline int channel(std::uint32_t c, int k) {
    return static_cast<int>((c >> (24 - 8 * k)) & 0xFF);
}

// Sums over a set of colours weighted by their pixel counts, kept in
// integers: exact, so what is derived from them in floating point is the
// same whichever way they were added up (a double holds such integers
// exactly far beyond any picture's size).
struct Sums {
    std::uint64_t weight = 0;
    std::array<std::uint64_t, 4> sum{}, sq{}; // per channel: w * c, w * c * c

    void add(std::uint32_t colour, std::uint64_t w) {
        weight += w;
        for (int k = 0; k < 4; ++k) {
            const std::uint64_t c = static_cast<std::uint64_t>(channel(colour, k));
            sum[k] += w * c;
            sq[k] += w * c * c;
        }
    }
    Sums minus(const Sums& part) const {
        Sums rest;
        rest.weight = weight - part.weight;
        for (int k = 0; k < 4; ++k) {
            rest.sum[k] = sum[k] - part.sum[k];
            rest.sq[k] = sq[k] - part.sq[k];
        }
        return rest;
    }
};

struct Box {
    std::size_t begin, end; // into the order of colour ids
    Sums sums;
    double error = 0; // weighted squared distance to the mean
    int axis = 0;     // channel with the largest spread
};

// Fills error and axis from the box's sums.
void measure(Box& box) {
    const double weight = static_cast<double>(box.sums.weight);
    box.error = 0;
    double best = -1;
    for (int k = 0; k < 4; ++k) {
        const double sum = static_cast<double>(box.sums.sum[k]);
        const double variance = static_cast<double>(box.sums.sq[k]) - sum * sum / weight;
        box.error += variance;
        if (variance > best) {
            best = variance;
            box.axis = k;
        }
    }
    if (box.end - box.begin < 2)
        box.error = 0;
}

std::uint32_t meanColour(const Box& box) {
    const double weight = static_cast<double>(box.sums.weight);
    std::uint32_t c = 0;
    for (int k = 0; k < 4; ++k)
        c = c << 8 | static_cast<std::uint32_t>(std::clamp(
                         static_cast<double>(box.sums.sum[k]) / weight + 0.5, 0.0, 255.0));
    return c;
}

// Premultiplied to straight alpha.
std::uint32_t straight(std::uint32_t c) {
    std::uint32_t a = c >> 24;
    if (a == 0)
        a = 1;
    auto un = [a](std::uint32_t v) { return std::min<std::uint32_t>(255, (v * 255 + a / 2) / a); };
    return a << 24 | un((c >> 16) & 0xFF) << 16 | un((c >> 8) & 0xFF) << 8 | un(c & 0xFF);
}

// Median cut: colours 0..count-1 grouped into at most kColours boxes;
// returns each one's palette index (1-based) and fills the palette.
std::vector<std::uint8_t> reduce(const std::uint32_t* colours, const std::uint32_t* counts,
                                 std::size_t count, std::vector<std::uint32_t>& palette) {
    std::vector<std::uint32_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    // Each colour's channels by channel, for the sorts.
    std::array<std::vector<std::uint8_t>, 4> channels;
    for (int k = 0; k < 4; ++k) {
        channels[k].resize(count);
        for (std::size_t i = 0; i < count; ++i)
            channels[k][i] = static_cast<std::uint8_t>(channel(colours[i], k));
    }
    std::vector<Box> boxes{{0, count, {}}};
    for (std::size_t i = 0; i < count; ++i)
        boxes[0].sums.add(colours[i], counts[i]);
    measure(boxes[0]);
    std::vector<double> errors{boxes[0].error}; // the boxes' errors, for the search of the worst
    while (boxes.size() < kColours) {
        const std::size_t worst = static_cast<std::size_t>(
            std::max_element(errors.begin(), errors.end()) - errors.begin());
        if (errors[worst] <= 0)
            break;
        const Box box = boxes[worst];
        const std::uint8_t* key = channels[box.axis].data();
        std::sort(order.begin() + box.begin, order.begin() + box.end,
                  [key](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
        // Split where half the pixels lie on each side, keeping both halves
        // non-empty; the lower half's sums are taken on the way.
        const std::uint64_t total = box.sums.weight;
        std::uint64_t running = 0;
        Sums low;
        std::size_t cut = box.begin + 1;
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            running += counts[order[i]];
            low.add(colours[order[i]], counts[order[i]]);
            cut = i + 1;
            if (running * 2 >= total)
                break;
        }
        Box lower{box.begin, cut, low}, upper{cut, box.end, box.sums.minus(low)};
        measure(lower);
        measure(upper);
        boxes[worst] = lower;
        errors[worst] = lower.error;
        boxes.push_back(upper);
        errors.push_back(upper.error);
    }
    std::vector<std::uint8_t> index(count);
    palette.assign(1, 0);
    for (const Box& box : boxes) {
        palette.push_back(straight(meanColour(box)));
        for (std::size_t i = box.begin; i < box.end; ++i)
            index[order[i]] = static_cast<std::uint8_t>(palette.size() - 1);
    }
    return index;
}

// A picture as runs of one colour along its lines (none crosses a line's
// end), and its colours: a drawing of text has several pixels a run, so
// each run is looked up, and later written, once.
struct RunPicture {
    struct Run {
        std::uint32_t length;
        std::uint32_t id; // in the table; 0 for a transparent run
    };
    std::vector<Run> runs;
    ColourTable table;
};

RunPicture readRuns(const std::vector<std::uint32_t>& premultiplied, int width, int height) {
    RunPicture out;
    // As many runs as a quarter of the pixels is more than text needs.
    out.runs.reserve(static_cast<std::size_t>(width) * height / 4 + 64);
    const auto w = static_cast<std::size_t>(width);
    for (int y = 0; y < height && w > 0; ++y) {
        const std::uint32_t* row = premultiplied.data() + static_cast<std::size_t>(y) * w;
        std::size_t start = 0;
        auto endRun = [&](std::size_t end) {
            const auto length = static_cast<std::uint32_t>(end - start);
            const std::uint32_t id = out.table.idOf(row[start], length);
            // Stored field by field: a whole Run built on the stack and
            // copied stalls each time on reading back its two halves.
            RunPicture::Run& run = out.runs.emplace_back();
            run.length = length;
            run.id = id;
            start = end;
        };
        // The runs end where a pixel differs from the one before: found 64
        // pixels at a time, so the branches follow the blocks, not the runs.
        for (std::size_t from = 1; from < w; from += 64)
            for (std::uint64_t changes =
                     changesFrom(row, from, std::min<std::size_t>(64, w - from));
                 changes; changes &= changes - 1)
                endRun(from + static_cast<std::size_t>(__builtin_ctzll(changes)));
        endRun(w);
    }
    return out;
}

// Fills the palette from the table's visible colours, exact or reduced;
// returns each id's palette index (0 for the transparent id 0).
std::vector<std::uint8_t> makePalette(const ColourTable& table,
                                      std::vector<std::uint32_t>& palette) {
    const std::size_t count = table.colours.size() - 1;
    std::vector<std::uint8_t> byId(1, 0);
    if (count <= kColours) {
        palette.assign(1, 0);
        for (std::size_t k = 1; k <= count; ++k) {
            palette.push_back(straight(table.colours[k]));
            byId.push_back(static_cast<std::uint8_t>(k));
        }
    } else {
        const std::vector<std::uint8_t> reduced =
            reduce(table.colours.data() + 1, table.counts.data() + 1, count, palette);
        byId.insert(byId.end(), reduced.begin(), reduced.end());
    }
    return byId;
}

} // namespace

IndexedPicture quantizePicture(const std::vector<std::uint32_t>& premultiplied, int width,
                               int height) {
    IndexedPicture out;
    out.width = width;
    out.height = height;
    const RunPicture runs = readRuns(premultiplied, width, height);
    const std::vector<std::uint8_t> index = makePalette(runs.table, out.palette);
    // Eight indices a store, each run from where the one before ended: a
    // store past a run's end is overwritten by the runs after it, and the
    // last one's by nothing but the eight bytes of room at the end.
    const std::size_t n = static_cast<std::size_t>(width) * height;
    out.indices.resize(n + 8);
    std::uint8_t* at = out.indices.data();
    for (const RunPicture::Run& run : runs.runs) {
        const std::uint64_t eight = 0x0101010101010101ull * index[run.id];
        for (std::uint32_t k = 0; k < run.length; k += 8)
            std::memcpy(at + k, &eight, 8);
        at += run.length;
    }
    out.indices.resize(n);
    return out;
}

IndexedPicture quantizePictureToRle(const std::vector<std::uint32_t>& premultiplied, int width,
                                    int height, std::vector<std::uint8_t>& rle) {
    IndexedPicture out;
    out.width = width;
    out.height = height;
    const RunPicture runs = readRuns(premultiplied, width, height);
    const std::vector<std::uint8_t> index = makePalette(runs.table, out.palette);
    RleWriter code(width, height);
    auto run = runs.runs.begin();
    for (int y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width); ++run) {
            code.run(index[run->id], static_cast<int>(run->length));
            x += run->length;
        }
        code.endLine();
    }
    rle = code.take();
    return out;
}

} // namespace subtitles
