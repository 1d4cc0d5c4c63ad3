/*
 * Turns an image into a palette of at most 256 entries and one index byte per pixel. The distinct
 * opaque colours are counted first: if they fit, they become the palette unchanged. Otherwise
 * median cut builds a palette from those colours or, when there are too many, from a coarse
 * histogram, and bands of rows are mapped or dithered to the nearest entry. Pixels with alpha
 * below kGifAlphaThreshold stay out of the counting and share one extra entry. Fixed bands and
 * sorted colours keep the result independent of thread scheduling.
 */
#include "fileio/ColorQuantizer.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>
#include <unordered_map>

namespace velvik::fileio {
namespace {

// Five bits per channel make 32 * 32 * 32 = 32768 cells, each spanning 8 neighbouring levels of
// each channel.
constexpr int kCellBits = 5;
constexpr int kCellCount = 1 << (3 * kCellBits);
// Rows per band of the mapping and dithering; fixed, so results do not depend on threads.
constexpr int kBandRows = 32;
// Images with at most this many distinct colours are quantised from the colours themselves.
constexpr std::size_t kMaxExactPoints = 32768;
constexpr std::int64_t kMinPixelsPerTask = 16 * 1024;

using Rgb = std::array<std::uint8_t, 3>;

const std::uint8_t* pixelAt(const QImage& rgba, int x, int y) {
    return rgba.constScanLine(y) + 4 * static_cast<std::ptrdiff_t>(x);
}

// Alpha is dropped and the top eight bits stay zero, so no packed colour equals UINT32_MAX.
std::uint32_t packRgb(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// Keeps the top five bits of each channel: (255, 128, 7) becomes 31, 16 and 0, so cell 31 * 1024 +
// 16 * 32 + 0 = 32256. Channels must lie in 0...255, or the index leaves the table.
int cellOf(int r, int g, int b) {
    constexpr int shift = 8 - kCellBits;
    return (r >> shift) << (2 * kCellBits) | (g >> shift) << kCellBits | (b >> shift);
}

// Gives 16 rows at width 1000 and a single row above width 16384. The inner max keeps a zero width
// from dividing by zero.
int rowGrain(int width) {
    return static_cast<int>(std::max<std::int64_t>(1, kMinPixelsPerTask / std::max(1, width)));
}

// The body runs for several rows at once and in no set order, so it may write only to its own row,
// to atomics or to thread-local data.
template <class Body>
void forRows(int height, int width, const Body& body) {
    tbb::parallel_for(tbb::blocked_range<int>(0, height, rowGrain(width)),
                      [&](const tbb::blocked_range<int>& rows) {
                          for (int y = rows.begin(); y != rows.end(); ++y)
                              body(y);
                      });
}

bool hasTransparency(const QImage& rgba) {
    std::atomic<bool> found{false};
    forRows(rgba.height(), rgba.width(), [&](int y) {
        const std::uint8_t* row = rgba.constScanLine(y);
        // Gathering into a local limits the shared atomic to one write per row.
        bool any = false;
        for (int x = 0; x < rgba.width(); ++x)
            any |= row[4 * x + 3] < kGifAlphaThreshold;
        if (any)
            found = true;
    });
    return found;
}

// Distinct opaque colours with their pixel counts, when there are at most cap of them.
std::optional<std::unordered_map<std::uint32_t, std::uint64_t>> distinctColours(const QImage& rgba,
                                                                                std::size_t cap) {
    std::unordered_map<std::uint32_t, std::uint64_t> seen;
    // Differs from every packed colour, so the first opaque pixel is sure to set lastCount before
    // it is used.
    std::uint32_t last = UINT32_MAX;
    std::uint64_t* lastCount = nullptr;
    for (int y = 0; y < rgba.height(); ++y) {
        for (int x = 0; x < rgba.width(); ++x) {
            const std::uint8_t* p = pixelAt(rgba, x, y);
            if (p[3] < kGifAlphaThreshold)
                continue;
            const std::uint32_t colour = packRgb(p);
            // Runs of one colour skip the hash lookup. The pointer survives later insertions
            // because unordered_map does not move its elements when it rehashes.
            if (colour != last) {
                last = colour;
                lastCount = &seen[colour];
                if (seen.size() > cap)
                    return std::nullopt;
            }
            ++*lastCount;
        }
    }
    return seen;
}

// The map's iteration order is unspecified; sorting fixes the order of the palette and of median
// cut's input.
std::vector<std::uint32_t> sortedKeys(const std::unordered_map<std::uint32_t, std::uint64_t>& map) {
    std::vector<std::uint32_t> keys;
    keys.reserve(map.size());
    for (const auto& entry : map)
        keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Every colour keeps its own palette entry; transparency takes the entry after them.
void mapExactly(const QImage& rgba, const std::vector<std::uint32_t>& colours, bool transparent,
                IndexedImage& out) {
    // The caller keeps the colours plus the transparent entry within 256, so each index fits its
    // byte.
    std::unordered_map<std::uint32_t, std::uint8_t> lookup;
    for (std::uint32_t colour : colours) {
        lookup.emplace(colour, static_cast<std::uint8_t>(out.palette.size()));
        out.palette.push_back(Rgb{static_cast<std::uint8_t>(colour >> 16),
                                  static_cast<std::uint8_t>(colour >> 8),
                                  static_cast<std::uint8_t>(colour)});
    }
    if (transparent) {
        out.transparentIndex = static_cast<int>(out.palette.size());
        out.palette.push_back(Rgb{0, 0, 0});
    }
    // Concurrent lookups only read the map.
    forRows(rgba.height(), rgba.width(), [&](int y) {
        const std::uint8_t* row = rgba.constScanLine(y);
        std::uint8_t* indices = out.indices.data() + static_cast<std::size_t>(y) * out.width;
        for (int x = 0; x < rgba.width(); ++x) {
            // The lookup needs no check for a missing key: distinctColours collected every colour
            // that passes this same alpha test.
            const std::uint8_t* p = row + 4 * x;
            indices[x] = p[3] < kGifAlphaThreshold ? static_cast<std::uint8_t>(out.transparentIndex)
                                                   : lookup.find(packRgb(p))->second;
        }
    });
}

// Holds sums rather than a running mean, so partial histograms merge exactly by addition, in any
// order.
struct Cell {
    std::uint64_t count = 0;
    std::uint64_t sum[3] = {};
};

std::vector<Cell> histogram(const QImage& rgba) {
    // Each thread fills its own full table, so counting needs no locks; the tables are added up
    // after the loop.
    tbb::enumerable_thread_specific<std::vector<Cell>> partial(
        [] { return std::vector<Cell>(kCellCount); });
    forRows(rgba.height(), rgba.width(), [&](int y) {
        std::vector<Cell>& cells = partial.local();
        const std::uint8_t* row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            const std::uint8_t* p = row + 4 * x;
            if (p[3] < kGifAlphaThreshold)
                continue;
            Cell& cell = cells[static_cast<std::size_t>(cellOf(p[0], p[1], p[2]))];
            ++cell.count;
            cell.sum[0] += p[0];
            cell.sum[1] += p[1];
            cell.sum[2] += p[2];
        }
    });
    std::vector<Cell> cells(kCellCount);
    for (const std::vector<Cell>& part : partial) {
        for (int i = 0; i < kCellCount; ++i) {
            cells[i].count += part[i].count;
            for (int c = 0; c < 3; ++c)
                cells[i].sum[c] += part[i].sum[c];
        }
    }
    return cells;
}

// One weighted colour for median cut: the mean of a histogram cell or, from colourPoints, a single
// exact colour.
struct ColourPoint {
    std::array<int, 3> mean;  // mean colour of the cell's pixels
    std::uint64_t count;
};

// A group of points that ends up as one palette entry. The other fields are derived from points
// and are stale after a change until measure() runs again.
struct Box {
    std::vector<ColourPoint> points;
    std::uint64_t count = 0;
    int axis = 0;   // channel with the widest range
    int range = 0;  // that range

    void measure() {
        count = 0;
        std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
        for (const ColourPoint& p : points) {
            count += p.count;
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], p.mean[c]);
                high[c] = std::max(high[c], p.mean[c]);
            }
        }
        axis = 0;
        // The strict comparison lets the earlier channel win a tie: ranges of 10, 40 and 40 choose
        // axis 1.
        for (int c = 1; c < 3; ++c) {
            if (high[c] - low[c] > high[axis] - low[axis])
                axis = c;
        }
        range = high[axis] - low[axis];
    }
    // Boxes with many pixels spread over a wide range are split first.
    double priority() const {
        // A single point cannot be split, so its box ranks below every box that can; medianCut
        // stops when the best priority is negative.
        return points.size() < 2 ? -1.0 : static_cast<double>(count) * range;
    }
};

std::vector<ColourPoint> cellPoints(const std::vector<Cell>& cells) {
    std::vector<ColourPoint> points;
    for (const Cell& cell : cells) {
        if (cell.count == 0)
            continue;
        ColourPoint point{{}, cell.count};
        // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
        for (int c = 0; c < 3; ++c)
            point.mean[c] = static_cast<int>((cell.sum[c] + cell.count / 2) / cell.count);
        points.push_back(point);
    }
    return points;
}

std::vector<ColourPoint> colourPoints(
    const std::unordered_map<std::uint32_t, std::uint64_t>& colours) {
    std::vector<ColourPoint> points;
    for (std::uint32_t colour : sortedKeys(colours)) {
        points.push_back({{static_cast<int>(colour >> 16), static_cast<int>((colour >> 8) & 0xFF),
                           static_cast<int>(colour & 0xFF)},
                          colours.at(colour)});
    }
    return points;
}

// Starts with one box around all points and splits the box of highest priority until there are
// maxColours boxes or only single points remain. points must not be empty, since the averages at
// the end divide by each box's pixel count.
std::vector<Rgb> medianCut(std::vector<ColourPoint> points, int maxColours) {
    Box first;
    first.points = std::move(points);
    first.measure();
    std::vector<Box> boxes;
    boxes.push_back(std::move(first));
    while (static_cast<int>(boxes.size()) < maxColours) {
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return a.priority() < b.priority();
        });
        if (widest->priority() < 0)
            break;
        Box& box = *widest;
        const int axis = box.axis;
        std::sort(box.points.begin(), box.points.end(),
                  [axis](const ColourPoint& a, const ColourPoint& b) {
                      return a.mean[axis] < b.mean[axis];
                  });
        // Split where half the box's pixels lie on each side, leaving neither side empty.
        std::uint64_t below = 0;
        // For points with counts 5, 1, 1, 1 the first already holds half of 8, so split stays 1.
        // For 1, 1, 1, 5 the loop's bound ends it at 3, which leaves the last point to the upper
        // box.
        std::size_t split = 1;
        for (; split < box.points.size() - 1; ++split) {
            below += box.points[split - 1].count;
            if (below * 2 >= box.count)
                break;
        }
        Box upper;
        upper.points.assign(box.points.begin() + static_cast<std::ptrdiff_t>(split),
                            box.points.end());
        box.points.resize(split);
        // Both halves are measured before the push_back, which may reallocate boxes and leave this
        // reference dangling; box must not be used after it.
        box.measure();
        upper.measure();
        boxes.push_back(std::move(upper));
    }
    std::vector<Rgb> palette;
    for (const Box& box : boxes) {
        // Weighted by pixels: 10 with 3 pixels and 20 with 1 give (50 + 2) / 4 = 13.
        std::uint64_t sum[3] = {};
        for (const ColourPoint& p : box.points) {
            for (int c = 0; c < 3; ++c)
                sum[c] += static_cast<std::uint64_t>(p.mean[c]) * p.count;
        }
        Rgb colour{};
        for (int c = 0; c < 3; ++c)
            colour[c] = static_cast<std::uint8_t>((sum[c] + box.count / 2) / box.count);
        palette.push_back(colour);
    }
    return palette;
}

// Linear search by squared distance, at most 3 * 255 * 255 = 195075 for channels in range, which
// fits an int. On a tie the lower index wins.
int nearestEntry(const std::vector<Rgb>& palette, int r, int g, int b) {
    int best = 0;
    int bestDistance = INT_MAX;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int dr = r - palette[i][0], dg = g - palette[i][1], db = b - palette[i][2];
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Finds the palette entry nearest to a colour. With a cell map (images of very many colours)
// every colour of a histogram cell gets the entry nearest to the cell's centre; otherwise
// each band searches the palette and remembers its answers.
class NearestEntry {
public:
    // Keeps a reference to palette, which must outlive this object and stay unchanged, because
    // bands without a cell map search it on demand.
    NearestEntry(const std::vector<Rgb>& palette, bool useCells) : palette_(palette) {
        if (!useCells)
            return;
        cells_.resize(kCellCount);
        constexpr int shift = 8 - kCellBits;
        constexpr int half = 1 << (shift - 1);
        constexpr int mask = (1 << kCellBits) - 1;
        tbb::parallel_for(0, kCellCount, [&](int cell) {
            // Takes the cell index apart and moves each part to the middle of its 8 levels: part 0
            // gives 4 and part 31 gives 252.
            const int r = ((cell >> (2 * kCellBits)) << shift) + half;
            const int g = (((cell >> kCellBits) & mask) << shift) + half;
            const int b = ((cell & mask) << shift) + half;
            cells_[static_cast<std::size_t>(cell)] =
                static_cast<std::uint8_t>(nearestEntry(palette_, r, g, b));
        });
    }

    // One per band of rows: the memo is not shared between threads.
    class Band {
    public:
        explicit Band(const NearestEntry& owner) : owner_(owner) {}
        // Channels must lie in 0...255; other values would overlap in the key or leave the cell
        // table.
        std::uint8_t operator()(int r, int g, int b) {
            if (!owner_.cells_.empty())
                return owner_.cells_[static_cast<std::size_t>(cellOf(r, g, b))];
            const std::uint32_t key =
                std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
            const auto [it, inserted] = memo_.try_emplace(key, 0);
            if (inserted)
                it->second = static_cast<std::uint8_t>(nearestEntry(owner_.palette_, r, g, b));
            return it->second;
        }

    private:
        const NearestEntry& owner_;
        std::unordered_map<std::uint32_t, std::uint8_t> memo_;
    };

private:
    const std::vector<Rgb>& palette_;
    // Empty when cells are not in use, which is how Band chooses between table and search.
    std::vector<std::uint8_t> cells_;
};

void mapBand(const QImage& rgba, const NearestEntry& nearest, int y0, int y1, IndexedImage& out) {
    NearestEntry::Band lookup(nearest);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = rgba.constScanLine(y);
        std::uint8_t* indices = out.indices.data() + static_cast<std::size_t>(y) * out.width;
        for (int x = 0; x < rgba.width(); ++x) {
            const std::uint8_t* p = row + 4 * x;
            indices[x] = p[3] < kGifAlphaThreshold ? static_cast<std::uint8_t>(out.transparentIndex)
                                                   : lookup(p[0], p[1], p[2]);
        }
    }
}

// Floyd-Steinberg over one band of rows, serpentine; error starts at zero in each band and
// does not flow through transparent pixels.
void ditherBand(const QImage& rgba, const NearestEntry& nearest, int y0, int y1,
                IndexedImage& out) {
    NearestEntry::Band lookup(nearest);
    const int width = rgba.width();
    // Three ints per pixel, in sixteenths, with a spare pixel at each end. Error pushed past an
    // edge lands in a spare and is never read.
    std::vector<int> current(static_cast<std::size_t>(width + 2) * 3, 0);
    std::vector<int> next(current.size(), 0);
    for (int y = y0; y < y1; ++y) {
        const bool leftToRight = ((y - y0) & 1) == 0;
        const int step = leftToRight ? 1 : -1;
        // After the swap below, next still holds the errors of the row just finished, so it is
        // cleared before collecting new ones.
        std::fill(next.begin(), next.end(), 0);
        const std::uint8_t* row = rgba.constScanLine(y);
        std::uint8_t* indices = out.indices.data() + static_cast<std::size_t>(y) * width;
        for (int i = 0; i < width; ++i) {
            const int x = leftToRight ? i : width - 1 - i;
            const std::uint8_t* p = row + 4 * x;
            // Skipping the pixel also drops whatever error it had received.
            if (p[3] < kGifAlphaThreshold) {
                indices[x] = static_cast<std::uint8_t>(out.transparentIndex);
                continue;
            }
            // Error buffers are offset by one pixel so that x - 1 and x + 1 are always valid.
            const int* here = &current[static_cast<std::size_t>(x + 1) * 3];
            // The sixteenths of error round to nearest with an arithmetic shift (a floor):
            // division would round negative error toward zero, so part of it would never
            // be passed on and the image would come out brighter on average.
            int wanted[3];
            // A stored -9 gives (-9 + 8) >> 4 = -1, and 70 gives 78 >> 4 = 4. The clamp keeps the
            // lookup's channels in range and bounds the error passed on.
            for (int c = 0; c < 3; ++c)
                wanted[c] = std::clamp(p[c] + ((here[c] + 8) >> 4), 0, 255);
            const std::uint8_t index = lookup(wanted[0], wanted[1], wanted[2]);
            indices[x] = index;
            // The weights add up to 16: an error of 10 is stored as 70, 30, 50 and 10, or 160
            // sixteenths. Using step mirrors the pattern on right-to-left rows, so error reaches
            // only pixels not yet visited.
            for (int c = 0; c < 3; ++c) {
                const int error = wanted[c] - out.palette[index][static_cast<std::size_t>(c)];
                current[static_cast<std::size_t>(x + 1 + step) * 3 + c] += error * 7;
                next[static_cast<std::size_t>(x + 1 - step) * 3 + c] += error * 3;
                next[static_cast<std::size_t>(x + 1) * 3 + c] += error * 5;
                next[static_cast<std::size_t>(x + 1 + step) * 3 + c] += error;
            }
        }
        std::swap(current, next);
    }
}

}  // namespace

IndexedImage quantizeImage(const QImage& image, bool dither) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    IndexedImage out;
    out.width = rgba.width();
    out.height = rgba.height();
    out.indices.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    if (rgba.isNull() || out.indices.empty()) {
        out.palette = {Rgb{0, 0, 0}};
        return out;
    }
    const bool transparent = hasTransparency(rgba);
    // An index is one byte, so transparency takes one of the 256 places: 256 opaque colours are
    // kept exactly without it but go to median cut with it.
    const int maxColours = transparent ? 255 : 256;

    std::optional<std::unordered_map<std::uint32_t, std::uint64_t>> colours =
        distinctColours(rgba, kMaxExactPoints);
    // dither has no effect on this path, since each colour is reproduced without error. An image
    // with no opaque pixel also ends here, with the transparent entry alone.
    if (colours && colours->size() <= static_cast<std::size_t>(maxColours)) {
        mapExactly(rgba, sortedKeys(*colours), transparent, out);
        return out;
    }
    // Median cut over the distinct colours themselves when they are not too many (a narrow
    // range of colours still gets a full palette), else over the histogram's cells.
    out.palette = colours ? medianCut(colourPoints(*colours), maxColours)
                          : medianCut(cellPoints(histogram(rgba)), maxColours);
    const bool manyColours = !colours;
    // Frees the map before the pixels are mapped; manyColours keeps the one fact still needed.
    colours.reset();
    // The transparent entry is added after the lookup is built, so no colour maps to it.
    const std::vector<Rgb> opaquePalette = out.palette;
    // Refers to the copy because bands without a cell map search the palette later, when
    // out.palette already holds the transparent entry.
    const NearestEntry nearest(opaquePalette, manyColours);
    if (transparent) {
        out.transparentIndex = static_cast<int>(out.palette.size());
        out.palette.push_back(Rgb{0, 0, 0});
    }
    // Rounds up: 70 rows give (70 + 31) / 32 = 3 bands, the last covering rows 64 to 69.
    const int bands = (out.height + kBandRows - 1) / kBandRows;
    // Bands only read out.palette and nearest, and write separate rows of indices, so they need no
    // locks.
    tbb::parallel_for(0, bands, [&](int band) {
        const int y0 = band * kBandRows;
        const int y1 = std::min(out.height, y0 + kBandRows);
        if (dither)
            ditherBand(rgba, nearest, y0, y1, out);
        else
            mapBand(rgba, nearest, y0, y1, out);
    });
    return out;
}

}  // namespace velvik::fileio
