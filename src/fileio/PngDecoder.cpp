#include "fileio/PngDecoder.h"

#include <libdeflate.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <QColorSpace>

#include "fileio/PngChunks.h"
#include "fileio/PngRowUnfilter.h"
#include "fileio/PngSamples.h"
#include "gpu/HugePages.h"

namespace velvik::fileio::png_read {
namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// One chunk of the file: its type and data, as offsets into the file.
struct Chunk {
    const std::uint8_t* type = nullptr;
    std::size_t data = 0;
    std::size_t length = 0;
};

std::uint32_t storedCrc(const std::uint8_t* file, const Chunk& chunk) {
    return bigEndian32(file + chunk.data + chunk.length);
}

bool crcMatches(const std::uint8_t* file, const Chunk& chunk) {
    // The CRC covers the type and the data.
    return libdeflate_crc32(0, file + chunk.data - 4, chunk.length + 4) == storedCrc(file, chunk);
}

using Header = PngSampleLayout;

// The file's chunks up to IEND, checked as far as this decoder needs to trust them: nullopt
// for anything the general reader should judge instead.
struct Layout {
    Header header;
    std::vector<Chunk> imageData;
    std::size_t compressedBytes = 0;
    // Qt's reader converts the pixels' colours (a profile, or a gamma and primaries the import
    // does not take for sRGB's).
    bool convertsColour = false;
    // The chunks between the header and the image data that may tell the colours (all but
    // tRNS), whole as they lie in the file.
    std::vector<QByteArrayView> colourChunks;
};

std::optional<Header> readHeader(const std::uint8_t* ihdr) {
    Header header;
    header.width = bigEndian32(ihdr);
    header.height = bigEndian32(ihdr + 4);
    header.depth = ihdr[8];
    header.colourType = ihdr[9];
    const int compression = ihdr[10], filtering = ihdr[11], interlace = ihdr[12];
    if (compression != 0 || filtering != 0 || interlace > 1 ||
        !isPngSampleLayout(header.colourType, header.depth)) {
        return std::nullopt;
    }
    constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    header.channels = kChannels[header.colourType];
    header.interlaced = interlace == 1;
    return header;
}

// Programs write image data in chunks of 8 KiB to 1 MiB; at this many, even the largest images
// come in chunks of hundreds of bytes.
constexpr std::size_t kMostImageDataChunks = std::size_t{1} << 20;

std::optional<Layout> readLayout(QByteArrayView bytes, bool gammaMeansSrgb) {
    // Every chunk but the header, the image data and tRNS is kept for the colours until the
    // image data.
    const auto* file = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (bytes.size() < 8 + 12 + 13)
        return std::nullopt;
    Layout layout;
    bool seenHeader = false, seenImageData = false, imageDataEnded = false;
    bool srgb = false, seenSrgb = false, seenPalette = false, profile = false,
         gammaOrPrimaries = false;
    std::optional<QByteArrayView> palette, transparency;
    // Each chunk as far as this decoder needs to trust it; false for anything the general
    // reader should judge instead.
    const auto take = [&](const PngChunk& png) {
        if (!png.whole)
            return false;
        const Chunk chunk{file + png.at + 4, static_cast<std::size_t>(png.dataAt()), png.length};
        if (!seenHeader) {
            if (!png.is("IHDR") || png.length != 13 || !png.crcMatches())
                return false;
            const std::optional<Header> header = readHeader(file + chunk.data);
            if (!header)
                return false;
            layout.header = *header;
            seenHeader = true;
        } else if (png.is("IDAT")) {
            // Files cut into absurdly many pieces are left to the general reader, which
            // streams them, rather than listing every piece.
            if (imageDataEnded || layout.imageData.size() >= kMostImageDataChunks)
                return false;
            seenImageData = true;
            if (png.length > 0)
                layout.imageData.push_back(chunk);  // its CRC is checked while it is copied
            else if (!png.crcMatches())
                return false;
            layout.compressedBytes += png.length;
        } else {
            imageDataEnded = seenImageData;
            if (!seenImageData && !png.is("tRNS") && !png.is("IEND"))
                layout.colourChunks.push_back(bytes.sliced(png.at, png.end() - png.at));
            if (png.is("IEND")) {
                return png.crcMatches();
            } else if (png.is("sRGB")) {
                // Honoured only where the general reader honours it too: elsewhere its colours
                // would differ.
                srgb = srgb || srgbChunkCounts(png.data, png.crcMatches(),
                                               seenPalette || seenImageData, seenSrgb);
                seenSrgb = true;
            } else if (png.is("iCCP")) {
                profile = true;
            } else if (png.is("gAMA") || png.is("cHRM")) {
                gammaOrPrimaries = true;
            } else if (png.is("tRNS")) {
                // Taken where it is plainly meant: once, intact, between the palette (of a
                // palette image) and the image data, of an image without an alpha channel.
                const int type = layout.header.colourType;
                if (transparency || seenImageData || !png.crcMatches() || type == 4 || type == 6 ||
                    (type == 3 && !palette)) {
                    return false;
                }
                transparency = png.data;
            } else if (png.is("PLTE")) {
                // A palette image's colours, or a suggested palette of an RGB image (nothing
                // to the pixels); checked as any critical chunk is.
                if (seenPalette || seenImageData || !png.crcMatches())
                    return false;
                seenPalette = true;
                palette = png.data;
            } else if (png.is("IHDR") || (png.type[0] & 0x20) == 0) {
                return false;  // a critical chunk out of place, or one this decoder does not know
            }
        }
        return true;
    };
    if (walkPngChunks(bytes, take) != PngWalkEnd::endChunk)
        return std::nullopt;
    // The pixels are taken as they are only where Qt's reader would not convert them: sRGB,
    // or no colour information, or a gamma and primaries that the import takes as sRGB.
    layout.convertsColour = profile || (gammaOrPrimaries && !srgb && !gammaMeansSrgb);
    if (layout.imageData.empty())
        return std::nullopt;
    Header& header = layout.header;
    if (header.colourType == 3) {
        if (!palette || !readPngPalette(*palette, transparency.value_or(QByteArrayView()), header))
            return std::nullopt;
    } else if (transparency && !readPngKey(*transparency, header)) {
        return std::nullopt;
    }
    return layout;
}

// The compressed stream: the image data chunks' contents joined, their CRCs checked on the
// way, on every core.
bool joinImageData(const std::uint8_t* file, const Layout& layout, std::uint8_t* out) {
    std::vector<std::size_t> offsets(layout.imageData.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        offsets[i] = offset;
        offset += layout.imageData[i].length;
    }
    std::atomic<bool> intact = true;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, offsets.size(), 64),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                              const Chunk& chunk = layout.imageData[i];
                              if (!crcMatches(file, chunk))
                                  intact = false;
                              std::memcpy(out + offsets[i], file + chunk.data, chunk.length);
                          }
                      });
    return intact;
}

// The same in the file's own memory, for a file whose bytes may be overwritten: the CRCs
// checked on every core first, then each chunk's contents moved down after the previous one's
// (in order, as each may overlap the previous one's old place), the stream beginning at the
// file's first byte. A copy into fresh memory would cost as much again in faulting its pages.
bool joinImageDataInPlace(std::uint8_t* file, const Layout& layout) {
    std::atomic<bool> intact = true;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, layout.imageData.size(), 64),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                              if (!crcMatches(file, layout.imageData[i]))
                                  intact = false;
                          }
                      });
    if (!intact)
        return false;
    std::size_t offset = 0;
    for (const Chunk& chunk : layout.imageData) {
        std::memmove(file + offset, file + chunk.data, chunk.length);
        offset += chunk.length;
    }
    return true;
}

// Faults in the pages of fresh buffers on other cores while this thread inflates the image
// data: the first touch of each page is slow (the system zeroes it, and may first
// have to gather a huge page), and left to the inflater it would be paid on one core. The
// contents are left as they are, so the buffers may be written meanwhile.
class PagePopulation {
public:
    void start(std::initializer_list<std::pair<std::uint8_t*, std::size_t>> buffers) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        std::vector<std::pair<std::uint8_t*, std::size_t>> pieces;
        constexpr std::size_t kPiece = std::size_t{16} << 20;
        const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        for (const auto& [data, bytes] : buffers) {
            // Whole pages inside the buffer only.
            const auto begin =
                (reinterpret_cast<std::uintptr_t>(data) + pageSize - 1) & ~(pageSize - 1);
            const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(pageSize - 1);
            for (std::uintptr_t at = begin; at < end; at += kPiece) {
                pieces.emplace_back(reinterpret_cast<std::uint8_t*>(at),
                                    std::min<std::uintptr_t>(kPiece, end - at));
            }
        }
        tasks_.run([pieces = std::move(pieces)] {
            tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
                // Only a head start: where the system cannot do it, the writes fault as ever.
                madvise(pieces[i].first, pieces[i].second, MADV_POPULATE_WRITE);
            });
        });
#else
        (void)buffers;
#endif
    }
    ~PagePopulation() {
        tasks_.wait();
    }

private:
    tbb::task_group tasks_;
};

void freeImageBuffer(void* data) {
    std::free(data);
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

// Rows are unfiltered in column strips, each on a thread of its own, and each strip converts
// its part of a row into the destination as soon as it has unfiltered it, while the bytes are
// in its cache. A pixel depends on the one to its left and those above, so the strip on the
// right follows the one on its left by at least a row; with that lag, every core unfilters at
// once. Strips of fewer bytes than this are not worth a thread.
constexpr std::size_t kMinStripBytes = 256;

// How far each strip has got: rows finished, on a cache line of its own.
struct alignas(64) StripProgress {
    std::atomic<std::int64_t> rows = 0;
};

class StripUnfilter {
public:
    StripUnfilter(const Header& header, std::uint8_t* data, const DrawingDestination& destination,
                  std::size_t strips)
        : header_(header),
          data_(data),
          destination_(destination),
          rowBytes_(header.rowBytes()),
          pixel_(header.filterStep()),
          zeros_(rowBytes_),
          progress_(strips) {}

    std::size_t strips() const { return progress_.size(); }

    // Whether every strip has written every row: the destination holds no byte it did not.
    bool finished() const {
        return std::all_of(progress_.begin(), progress_.end(), [&](const StripProgress& strip) {
            return strip.rows.load(std::memory_order_acquire) == header_.height;
        });
    }

    // Unfilters and converts strip k of every row: columns [stripStart(k), stripStart(k + 1)).
    // False when a row names no valid filter (every strip stops at that row).
    bool run(std::size_t k) {
        const std::size_t firstPixel = stripStart(k);
        const std::size_t endPixel = stripStart(k + 1);
        const std::size_t begin = header_.rowBytes(static_cast<std::int64_t>(firstPixel));
        const std::size_t end = header_.rowBytes(static_cast<std::int64_t>(endPixel));
        const std::size_t stride = rowBytes_ + 1;
        // A destination in another layout gets each row through scratch that stays in the cache.
        std::unique_ptr<std::uint8_t[]> scratch;
        if (destination_.convert)
            scratch = std::make_unique_for_overwrite<std::uint8_t[]>((endPixel - firstPixel) *
                                                                     header_.outputBytes());
        for (std::int64_t y = 0; y < header_.height; ++y) {
            std::uint8_t* row = data_ + static_cast<std::size_t>(y) * stride;
            const int filter = row[0];
            if (filter > 4)
                return false;  // the same byte stops every strip at the same row
            // The pixel to the left (and above it) is the strip on the left's, done once it
            // has finished this row.
            if (k > 0 && (filter == 1 || filter == 3 || filter == 4))
                waitFor(k - 1, y);
            const std::uint8_t* above = y == 0 ? zeros_.data() : row - stride + 1;
            unfilterPngRow(filter, row + 1, above, begin, end, pixel_);
            progress_[k].rows.store(y + 1, std::memory_order_release);

            std::byte* target = destination_.rows +
                                static_cast<std::size_t>(y) * destination_.bytesPerRow +
                                firstPixel * destination_.bytesPerPixel;
            if (!destination_.convert) {
                convertPngRow(header_, row + 1 + begin, reinterpret_cast<std::uint8_t*>(target),
                              endPixel - firstPixel);
            } else {
                convertPngRow(header_, row + 1 + begin, scratch.get(), endPixel - firstPixel);
                destination_.convert(scratch.get(), target, endPixel - firstPixel);
            }
        }
        return true;
    }

private:
    // The first pixel of strip k, about width x k / strips (the width for k = strips). Where
    // pixels are packed several to a byte, each strip begins at a whole byte.
    std::size_t stripStart(std::size_t k) const {
        const auto width = static_cast<std::size_t>(header_.width);
        if (k == strips())
            return width;
        const std::size_t pixel = width * k / strips();
        return header_.bitsPerPixel() < 8 ? pixel & ~std::size_t{7} : pixel;
    }

    // Waits until strip k has finished row y: spinning briefly (it is usually there already),
    // then giving the core away.
    void waitFor(std::size_t k, std::int64_t y) const {
        for (int spins = 0; progress_[k].rows.load(std::memory_order_acquire) <= y; ++spins) {
            if (spins < 256) {
#if defined(__SSE2__)
                _mm_pause();
#endif
            } else {
                std::this_thread::yield();
            }
        }
    }

    const Header& header_;
    std::uint8_t* data_;
    const DrawingDestination& destination_;
    std::size_t rowBytes_;
    std::size_t pixel_;
    std::vector<std::uint8_t> zeros_;
    std::vector<StripProgress> progress_;
};

// Unfilters every row and converts it into the destination, on as many threads as the rows'
// width is worth. False when a row names no valid filter.
bool unfilterAndConvert(const Header& header, std::uint8_t* data,
                        const DrawingDestination& destination) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = std::clamp<std::size_t>(header.rowBytes() / kMinStripBytes, 1,
                                                       std::min<std::size_t>(cores, 16));
    // The strips wait for each other, so each needs a thread of its own (a task pool could
    // run them one after another); one that cannot be had leaves the work to fewer.
    std::vector<std::thread> threads;
    std::atomic<std::size_t> strips = 0;
    std::atomic<bool> valid = true;
    std::optional<StripUnfilter> unfilter;
    // Each thread waits for the strip count to be known.
    std::atomic<bool> started = false;
    for (std::size_t k = 1; k < wanted; ++k) {
        try {
            threads.emplace_back([&, k] {
                started.wait(false);
                if (k < strips.load() && !unfilter->run(k))
                    valid = false;
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    strips = threads.size() + 1;
    unfilter.emplace(header, data, destination, strips.load());
    started = true;
    started.notify_all();
    if (!unfilter->run(0))
        valid = false;
    for (std::thread& thread : threads)
        thread.join();
    return valid && unfilter->finished();
}

// Adam7, the one interlacing: seven passes over the image, each a smaller image of its own
// (rows of their own filter bytes) of the pixels from (x0, y0) at steps of (dx, dy).
struct InterlacePass {
    int x0, y0, dx, dy;
    std::int64_t width(const Header& header) const { return reduced(header.width, x0, dx); }
    std::int64_t height(const Header& header) const { return reduced(header.height, y0, dy); }
    // The pass's filtered rows, with their filter bytes; none where it holds no pixel.
    std::size_t bytes(const Header& header) const {
        const std::int64_t w = width(header), h = height(header);
        return w == 0 || h == 0 ? 0 : (header.rowBytes(w) + 1) * static_cast<std::size_t>(h);
    }

private:
    static std::int64_t reduced(std::int64_t side, int start, int step) {
        return side > start ? (side - start + step - 1) / step : 0;
    }
};
constexpr InterlacePass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// The bytes the image data inflates to: every row with its filter byte, of every pass.
std::size_t inflatedSize(const Header& header) {
    if (!header.interlaced)
        return (header.rowBytes() + 1) * static_cast<std::size_t>(header.height);
    std::size_t bytes = 0;
    for (const InterlacePass& pass : kAdam7)
        bytes += pass.bytes(header);
    return bytes;
}

// Unfilters one pass's rows (at data) and puts its pixels in their places of the drawing (8-bit
// RGBA rows of drawingRowBytes). False when a row names no valid filter.
bool unfilterPass(const Header& header, const InterlacePass& pass, std::uint8_t* data,
                  std::uint8_t* drawing, std::size_t drawingRowBytes) {
    const std::int64_t width = pass.width(header), height = pass.height(header);
    if (width == 0 || height == 0)
        return true;  // a pass of no pixels has no rows in the data either
    const std::size_t rowBytes = header.rowBytes(width), stride = rowBytes + 1;
    const std::vector<std::uint8_t> zeros(rowBytes);
    const std::size_t pixelBytes = header.outputBytes();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * pixelBytes);
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* row = data + static_cast<std::size_t>(y) * stride;
        if (row[0] > 4)
            return false;
        const std::uint8_t* above = y == 0 ? zeros.data() : row - stride + 1;
        unfilterPngRow(row[0], row + 1, above, 0, rowBytes, header.filterStep());
        convertPngRow(header, row + 1, pixels.data(), static_cast<std::size_t>(width));
        std::uint8_t* target =
            drawing + static_cast<std::size_t>(pass.y0 + y * pass.dy) * drawingRowBytes;
        for (std::int64_t x = 0; x < width; ++x) {
            std::memcpy(target + static_cast<std::size_t>(pass.x0 + x * pass.dx) * pixelBytes,
                        pixels.data() + static_cast<std::size_t>(x) * pixelBytes, pixelBytes);
        }
    }
    return true;
}

// The same for an interlaced image: its passes, each on a core of its own, put their pixels
// straight into the destination's drawing, or into a drawing of the whole image that is then
// converted into the destination's layout row by row. Between them the passes write every
// pixel. damaged when a row names no valid filter, tooLarge when no memory is to be had for
// the drawing.
PngOutcome unfilterAndConvertPasses(const Header& header, std::uint8_t* data,
                                    const DrawingDestination& destination) {
    const auto width = static_cast<std::size_t>(header.width);
    const auto height = static_cast<std::size_t>(header.height);
    LargeBuffer ownDrawing = destination.convert ? allocateLarge(width * height * 4) : nullptr;
    if (destination.convert && !ownDrawing)
        return PngOutcome::tooLarge;
    auto* drawing =
        destination.convert ? ownDrawing.get() : reinterpret_cast<std::uint8_t*>(destination.rows);
    const std::size_t drawingRowBytes = destination.convert ? width * 4 : destination.bytesPerRow;
    std::array<std::size_t, std::size(kAdam7)> starts{};
    for (std::size_t p = 1; p < starts.size(); ++p)
        starts[p] = starts[p - 1] + kAdam7[p - 1].bytes(header);
    std::atomic<bool> valid = true;
    tbb::parallel_for(std::size_t{0}, starts.size(), [&](std::size_t p) {
        if (!unfilterPass(header, kAdam7[p], data + starts[p], drawing, drawingRowBytes))
            valid = false;
    });
    if (!valid)
        return PngOutcome::damaged;
    if (!destination.convert)
        return PngOutcome::decoded;
    tbb::parallel_for(std::size_t{0}, height, [&](std::size_t y) {
        destination.convert(drawing + y * width * 4, destination.rows + y * destination.bytesPerRow,
                            width);
    });
    return PngOutcome::decoded;
}

// The files a decode takes: those whose pixels are taken as they are, into the drawing; or the
// 16-bit RGB ones with a colour key whose colours Qt's reader would convert, into 16-bit RGBA.
enum class Taken { asTheyAre, keyedDeepToConvert };

// Reads the file's layout into layout and checks its size against the limits: decoded when
// the decode may go on, generalReader for a file the decode does not take.
PngOutcome checkLayout(QByteArrayView file, const DecodeLimits& limits, bool gammaMeansSrgb,
                       Layout& layout, Taken taken = Taken::asTheyAre) {
    // Damage that would cost gigabytes to find later, in this decoder or the general reader;
    // a size beyond the limits is told as such first, as ever.
    if (const ImageClaim claim = pngClaim(file); claim.refusal) {
        const auto sideOutside = [&](std::int64_t side) {
            return side < 1 || side > limits.maxSide;
        };
        return claim.width != 0 && (sideOutside(claim.width) || sideOutside(claim.height))
                   ? PngOutcome::tooLarge
                   : PngOutcome::damaged;
    }
    std::optional<Layout> read = readLayout(file, gammaMeansSrgb);
    if (!read)
        return PngOutcome::generalReader;
    layout = std::move(*read);
    Header& header = layout.header;
    const bool keyedDeep = header.colourType == 2 && header.depth == 16 && header.key;
    if (taken == Taken::asTheyAre ? layout.convertsColour : !(layout.convertsColour && keyedDeep)) {
        return PngOutcome::generalReader;
    }
    header.wide = taken == Taken::keyedDeepToConvert;
    if (header.width < 1 || header.height < 1 || header.width > limits.maxSide ||
        header.height > limits.maxSide) {
        return PngOutcome::tooLarge;
    }
    // The samples and the drawing, each held to the bound as a decoder's output (the samples
    // of a 16384-pixel square RGBA 16-bit image just fit).
    const std::size_t drawingBytes =
        static_cast<std::size_t>(header.width * header.height) * header.outputBytes();
    const std::size_t sampleBytes = header.rowBytes() * static_cast<std::size_t>(header.height);
    if (static_cast<std::int64_t>(std::max(sampleBytes, drawingBytes)) > limits.maxDecodedBytes)
        return PngOutcome::tooLarge;
    return PngOutcome::decoded;
}

// Inflates, unfilters and converts the image of a checked layout into the destination; the
// destination's pages, where they are fresh, are faulted in on other cores meanwhile.
//
// With writableFile (the file's own bytes, which may then be overwritten) the compressed stream
// is joined there instead of in a buffer of its own.
PngOutcome decodeInto(const std::uint8_t* file, std::uint8_t* writableFile, const Layout& layout,
                      const DrawingDestination& destination, std::size_t destinationBytes) {
    const Header& header = layout.header;
    const std::size_t inflatedBytes = inflatedSize(header);
    // Fresh buffers, not zero-filled: every byte is written before it is read.
    LargeBuffer compressed = writableFile ? nullptr : allocateLarge(layout.compressedBytes);
    LargeBuffer inflated = allocateLarge(inflatedBytes);
    if ((!writableFile && !compressed) || !inflated)
        return PngOutcome::tooLarge;
    const std::uint8_t* stream = writableFile ? writableFile : compressed.get();
    if (writableFile ? !joinImageDataInPlace(writableFile, layout)
                     : !joinImageData(file, layout, compressed.get())) {
        return PngOutcome::generalReader;
    }
    // Only now: the joining above would wait for the other cores' faulting.
    PagePopulation population;
    population.start({{inflated.get(), inflatedBytes},
                      {reinterpret_cast<std::uint8_t*>(destination.rows), destinationBytes}});
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        return PngOutcome::tooLarge;
    // Exactly the image's bytes, or the general reader decides what the file is worth. A whole
    // stream of too few bytes, and a row of no known filter, it refuses too: refused here,
    // they cost it no second image's memory.
    switch (libdeflate_zlib_decompress(decompressor.get(), stream, layout.compressedBytes,
                                       inflated.get(), inflatedBytes, nullptr)) {
        case LIBDEFLATE_SUCCESS:
            break;
        case LIBDEFLATE_SHORT_OUTPUT:
            return PngOutcome::damaged;
        default:
            return PngOutcome::generalReader;
    }
    compressed.reset();
    if (header.interlaced)
        return unfilterAndConvertPasses(header, inflated.get(), destination);
    if (!unfilterAndConvert(header, inflated.get(), destination))
        return PngOutcome::damaged;
    return PngOutcome::decoded;
}

// Decodes a file the decode takes into an image of its own: the drawing, or 16-bit RGBA for
// a wide layout; nullopt for a file left to the general reader.
std::optional<IOResult<QImage>> decodeImage(QByteArrayView file, const DecodeLimits& limits,
                                            bool gammaMeansSrgb, Taken taken) {
    Layout layout;
    switch (checkLayout(file, limits, gammaMeansSrgb, layout, taken)) {
        case PngOutcome::decoded:
            break;
        case PngOutcome::tooLarge:
            return IOResult<QImage>(LoadFailureReason::tooLarge);
        case PngOutcome::damaged:
            return IOResult<QImage>(LoadFailureReason::notAnImage);
        case PngOutcome::generalReader:
            return std::nullopt;
    }
    const Header& header = layout.header;
    const std::size_t pixelBytes = header.outputBytes();
    const std::size_t rowBytes = static_cast<std::size_t>(header.width) * pixelBytes;
    const std::size_t imageBytes = rowBytes * static_cast<std::size_t>(header.height);
    LargeBuffer memory = allocateLarge(imageBytes);
    if (!memory)
        return IOResult<QImage>(LoadFailureReason::tooLarge);
    // The image owns the memory from here on.
    QImage image(memory.get(), static_cast<int>(header.width), static_cast<int>(header.height),
                 static_cast<qsizetype>(rowBytes),
                 header.wide ? QImage::Format_RGBA64 : QImage::Format_RGBA8888_Premultiplied,
                 freeImageBuffer, memory.get());
    if (image.isNull())
        return IOResult<QImage>(LoadFailureReason::tooLarge);
    auto* pixels = reinterpret_cast<std::byte*>(memory.release());
    switch (decodeInto(reinterpret_cast<const std::uint8_t*>(file.data()), nullptr, layout,
                       {pixels, rowBytes, pixelBytes, {}}, imageBytes)) {
        case PngOutcome::decoded:
            return IOResult<QImage>(std::move(image));
        case PngOutcome::tooLarge:
            return IOResult<QImage>(LoadFailureReason::tooLarge);
        case PngOutcome::damaged:
            return IOResult<QImage>(LoadFailureReason::notAnImage);
        case PngOutcome::generalReader:
            break;
    }
    return std::nullopt;
}

QByteArray bigEndianBytes(std::uint32_t value) {
    const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                          static_cast<char>(value >> 8), static_cast<char>(value)};
    return QByteArray(bytes, 4);
}

// The colour space Qt's reader gives a file's colour chunks: read off a PNG of one pixel that
// carries the same chunks, so that the colours are converted as the general reader converts
// them.
QColorSpace colourSpaceOfChunks(QByteArrayView file) {
    Layout layout;
    if (const std::optional<Layout> read = readLayout(file, false))
        layout = *read;
    const auto chunk = [](const char* type, QByteArrayView data) {
        const QByteArray typed = QByteArray(type, 4) + data.toByteArray();
        return bigEndianBytes(static_cast<std::uint32_t>(data.size())) + typed +
               bigEndianBytes(
                   libdeflate_crc32(0, typed.constData(), static_cast<std::size_t>(typed.size())));
    };
    // One pixel of 16-bit RGB, its row stored: a zlib stream of one stored block of seven bytes.
    QByteArray one = QByteArray(kPngSignature, 8) +
                     chunk("IHDR", QByteArrayView("\0\0\0\1\0\0\0\1\x10\2\0\0\0", 13));
    for (const QByteArrayView colour : layout.colourChunks)
        one += colour.toByteArray();
    one +=
        chunk("IDAT", QByteArrayView("\x78\x01\x01\x07\0\xf8\xff\0\0\0\0\0\0\0\0\x07\0\x01", 18));
    one += chunk("IEND", {});
    return QImage::fromData(one, "PNG").colorSpace();
}

}  // namespace
}  // namespace velvik::fileio::png_read

namespace velvik::fileio {

LargeBuffer allocateLarge(std::size_t bytes) {
    auto* data = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(bytes, 1)));
    gpu::adviseHugePages(data, bytes);
    return LargeBuffer(data);
}

std::optional<IOResult<QImage>> decodeCommonPng(QByteArrayView file, const DecodeLimits& limits,
                                                bool gammaMeansSrgb) {
    return png_read::decodeImage(file, limits, gammaMeansSrgb, png_read::Taken::asTheyAre);
}

std::optional<IOResult<QImage>> decodeKeyedDeepPng(QByteArrayView file,
                                                   const DecodeLimits& limits) {
    std::optional<IOResult<QImage>> decoded =
        png_read::decodeImage(file, limits, false, png_read::Taken::keyedDeepToConvert);
    if (decoded && decoded->ok())
        (*decoded)->setColorSpace(png_read::colourSpaceOfChunks(file));
    return decoded;
}

PngOutcome decodeCommonPngInto(std::span<std::uint8_t> file, const DecodeLimits& limits,
                               bool gammaMeansSrgb, const MakePngDestination& makeDestination) {
    using namespace png_read;
    Layout layout;
    const QByteArrayView bytes(file.data(), static_cast<qsizetype>(file.size()));
    if (const PngOutcome checked = checkLayout(bytes, limits, gammaMeansSrgb, layout);
        checked != PngOutcome::decoded) {
        return checked;
    }
    const Header& header = layout.header;
    const std::optional<DrawingDestination> destination =
        makeDestination(header.width, header.height);
    if (!destination || !destination->rows)
        return PngOutcome::tooLarge;
    return decodeInto(file.data(), file.data(), layout, *destination,
                      destination->bytesPerRow * static_cast<std::size_t>(header.height));
}

}  // namespace velvik::fileio
