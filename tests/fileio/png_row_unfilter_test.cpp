#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/PngRowUnfilter.h"

namespace velvik::fileio {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPixelSizes[] = {1, 2, 3, 4, 6, 8};

Bytes noise(std::size_t length, std::uint32_t seed) {
    Bytes bytes(length);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::string describe(int filter, std::size_t pixel, std::size_t begin, std::size_t end) {
    return "filter " + std::to_string(filter) + ", " + std::to_string(pixel) +
           "-byte pixels, strip " + std::to_string(begin) + "..." + std::to_string(end);
}

// Both paths give the same bytes, for every filter, pixel size and strip, the strips done left
// to right as the decoder's threads finish them.
TEST(PngRowUnfilterTest, FastPathMatchesPortablePath) {
    for (const std::size_t pixel : kPixelSizes) {
        const std::size_t rowBytes = 37 * pixel;
        const std::size_t cuts[] = {0, 5 * pixel, 6 * pixel, 20 * pixel, rowBytes};
        for (int filter = 0; filter <= 4; ++filter) {
            const Bytes above = noise(rowBytes, 7);
            const Bytes filtered = noise(rowBytes, static_cast<std::uint32_t>(filter + pixel));
            Bytes fast = filtered, portable = filtered;
            for (std::size_t s = 0; s + 1 < std::size(cuts); ++s) {
                SCOPED_TRACE(describe(filter, pixel, cuts[s], cuts[s + 1]));
                unfilterPngRow(filter, fast.data(), above.data(), cuts[s], cuts[s + 1], pixel);
                unfilterPngRowScalar(filter, portable.data(), above.data(), cuts[s], cuts[s + 1],
                                     pixel);
                ASSERT_EQ(fast, portable);
            }
        }
    }
}

// Pages of memory with a page no access may touch after them (and, with guardBefore, before
// them), so that a read past either end of the buffer ends the test.
class GuardedBytes {
public:
    GuardedBytes(std::size_t bytes, bool guardBefore) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        pages_ = (bytes + page - 1) / page * page;
        mapped_ = pages_ + 2 * page;
        base_ = static_cast<std::uint8_t*>(
            mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) {
            base_ = nullptr;
            return;
        }
        mprotect(base_ + page, pages_, PROT_READ | PROT_WRITE);
        // The bytes end where the guard after them begins, or begin where the one before ends.
        data_ = guardBefore ? base_ + page : base_ + page + pages_ - bytes;
    }
    ~GuardedBytes() {
        if (base_)
            munmap(base_, mapped_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    std::uint8_t* data() const { return data_; }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t pages_ = 0;
    std::size_t mapped_ = 0;
};

// A strip reads only its own bytes of the row and of the row above, and the pixel to its left
// only for the filters that use it: the bytes around it are other strips', which other threads
// may be writing. Each strip here has inaccessible memory right after its end, in the row and
// the row above, and, for the filters that need no left pixel, right before its start.
TEST(PngRowUnfilterTest, ReadsOnlyTheStripsOwnBytes) {
    for (const std::size_t pixel : kPixelSizes) {
        for (const std::size_t pixels : {std::size_t{1}, std::size_t{2}, std::size_t{9}}) {
            for (int filter = 0; filter <= 4; ++filter) {
                const bool usesLeft = filter == 1 || filter == 3 || filter == 4;
                // A strip that starts a pixel into the row, and one that starts it.
                for (const std::size_t begin : {pixel, std::size_t{0}}) {
                    const std::size_t end = begin + pixels * pixel;
                    SCOPED_TRACE(describe(filter, pixel, begin, end));
                    const bool guardBefore = !usesLeft && begin > 0;
                    // With a guard before, the buffers start at the strip; the row pointer is
                    // then begin bytes before them, and never read there.
                    const std::size_t offset = guardBefore ? begin : 0;
                    GuardedBytes row(end - offset, guardBefore), above(end - offset, guardBefore);
                    ASSERT_NE(row.data(), nullptr);
                    const Bytes filtered = noise(end, static_cast<std::uint32_t>(pixel));
                    const Bytes aboveBytes = noise(end, 3);
                    std::memcpy(row.data(), filtered.data() + offset, end - offset);
                    std::memcpy(above.data(), aboveBytes.data() + offset, end - offset);

                    unfilterPngRow(filter, row.data() - offset, above.data() - offset, begin, end,
                                   pixel);
                    Bytes expected = filtered;
                    unfilterPngRowScalar(filter, expected.data(), aboveBytes.data(), begin, end,
                                         pixel);
                    EXPECT_EQ(Bytes(row.data() + begin - offset, row.data() + end - offset),
                              Bytes(expected.begin() + static_cast<std::ptrdiff_t>(begin),
                                    expected.begin() + static_cast<std::ptrdiff_t>(end)));
                }
            }
        }
    }
}

}  // namespace
}  // namespace velvik::fileio
