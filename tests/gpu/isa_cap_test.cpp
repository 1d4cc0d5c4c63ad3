// The instruction-set cap (VELVIK_MAX_ISA=avx2): under it the kernels choose the loops an AVX2
// processor runs, never the AVX-512 ones. ctest runs the kernel tests a second time under the
// cap (tests/gpu/CMakeLists.txt), where these cases see it set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "gpu/PixelFormat.h"
#include "gpu/kernels/ColorAdjustRows.h"
#include "gpu/kernels/ResampleRows.h"
#include "gpu/kernels/SimdRows.h"

namespace velvik::gpu::kernels {
namespace {

bool cappedByEnvironment() {
    const char* cap = std::getenv("VELVIK_MAX_ISA");
    return cap != nullptr && std::string_view(cap) == "avx2";
}

TEST(IsaCapTest, TheCapKeepsTheKernelsOffTheirAvx512Loops) {
    EXPECT_EQ(isaCappedToAvx2(), cappedByEnvironment());
    if (!isaCappedToAvx2()) {
        // Uncapped, the CPU decides (and a portable build never takes a fast loop).
        EXPECT_EQ(widePixelLoopsActive(), widePixelLoopsSupported() && fastPixelLoopsActive());
        return;
    }
    EXPECT_FALSE(widePixelLoopsActive());
    EXPECT_EQ(weightedRowsStoreWide(), nullptr);
    EXPECT_EQ(halvingColumnsRowWide(), nullptr);
    EXPECT_EQ(weightedRowsSumWide(), nullptr);
    EXPECT_EQ(premultipliedClampWide(), nullptr);
    for (const PixelFormat format : {PixelFormat::RGBA8Unorm, PixelFormat::RGBA16Float}) {
        for (const bool withGamma : {false, true}) {
            const LevelsRow expected = fastPixelLoopsActive()
                                           ? levelsRowAvx2(format, withGamma)
                                           : levelsRowPortable(format, withGamma);
            EXPECT_EQ(levelsRow(format, withGamma), expected);
        }
    }
}

}  // namespace
}  // namespace velvik::gpu::kernels
