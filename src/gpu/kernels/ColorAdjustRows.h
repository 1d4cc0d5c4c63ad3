#pragma once

// Row loops of the colour adjustments, invertColors and levelsAdjust. Each loop changes count
// pixels (at most kRowChunkPixels) of one row of a colour layer in place. With coverage null
// the whole row is adjusted; otherwise coverage holds each pixel's selection value t and the
// pixel becomes original (1 - t) + adjusted t (ColorMath's mix, on premultiplied values).
//
// The portable loops go through the colour view (ColorRows) and take every colour format; 8-bit
// layers without a selection are inverted on their bytes. The AVX2 loops exist for RGBA8Unorm
// and RGBA16Float; they do the same float operations in one pass and store the same bytes.

#include <cstddef>
#include <cstdint>

#include "gpu/PixelFormat.h"

namespace velvik::gpu::kernels {

// out = pow(clamp((c / a - black) x scale, 0, 1), exponent) x a for each colour channel c of a
// premultiplied pixel with alpha a (c / a taken as 0 where a is not above 0); alpha unchanged.
struct LevelsParameters {
    float black = 0;
    float scale = 1;     // 1 / (white - black)
    float exponent = 1;  // 1 / gamma
};

// The adjusted colour byte of each alpha byte and colour byte, [alpha * 256 + colour], as the
// levels loops for RGBA8 without a selection look it up; four spare bytes for 32-bit reads of
// the last entry.
struct LevelsTable {
    std::uint8_t adjusted[256 * 256 + 4];
};

// Scratch of the levels loops for one kernel call (one range), declared on its stack and used by
// that call only. The AVX2 and AVX-512 loops for RGBA8 without a selection keep here the
// adjusted colour byte of each alpha byte and colour byte, computed an alpha at a time (by the
// operations of their direct path, so the bytes are the same) and then looked up, which spares
// the division and the power per value. They build the rows of the alphas they meet while a
// credit of pixels seen lasts, so that a few scattered alphas do not cost more than they save;
// a caller that knows its range is large may start the credit higher, and one that holds every
// row already (levelsTableRows, built once for many ranges) lends them with share().
struct LevelsScratch {
    LevelsTable own;               // the rows built here
    std::int32_t built[256] = {};  // 1 where the row of that alpha is built
    std::int32_t builtRows = 0;    // how many are
    std::int64_t credit = 2048;
    const LevelsTable* shared = nullptr;  // every row, read instead of own when set

    // Reads every row from table from now on; table must outlive the loops' calls.
    void share(const LevelsTable& table) {
        shared = &table;
        for (std::int32_t& b : built)
            b = 1;
        builtRows = 256;
    }
    // The table the loops look up: the shared one, or the rows built here.
    const std::uint8_t* rows() const { return (shared != nullptr ? shared : &own)->adjusted; }
};

// What building one row of LevelsScratch's table is charged against its credit, in pixels: a
// row costs 256 single-channel evaluations, about what 96 pixels (three channels each) cost
// directly. With the power, which a lookup spares entirely, it is charged at 128 pixels seen;
// without it, where a lookup saves less, at 256, to be safe.
constexpr std::int64_t levelsRowCost(bool withGamma) {
    return withGamma ? 128 : 256;
}

// The inverse of the unpremultiplied colour, premultiplied again: c = max(a - c, 0).
using InvertRow = void (*)(std::byte* row, const float* coverage, std::size_t count);
using LevelsRow = void (*)(std::byte* row, const float* coverage, std::size_t count,
                           const LevelsParameters& parameters, LevelsScratch& scratch);

// The loop the kernels run for a colour format: the AVX-512 one where widePixelLoopsActive()
// and the format has one (half-float levels), else the AVX2 one where fastPixelLoopsActive()
// and the format has one, else the portable one. Null for a format outside the colour view.
// withGamma false is for an exponent of exactly 1, where the power is left out.
InvertRow invertRow(PixelFormat format);
LevelsRow levelsRow(PixelFormat format, bool withGamma);

// Whether looking opaque pixels up in a table (LevelsOpaqueTable) beats levelsRow(format,
// withGamma) itself: not where the loop looks its results up on its own (the AVX2 8-bit loop,
// by alpha and colour byte), nor where the vector loop has no power to compute.
bool levelsTablePays(PixelFormat format, bool withGamma);

// Fills rows firstAlpha <= alpha < endAlpha of table by the operations of the loops' own rows;
// ranges apart may be filled at the same time. Null where levelsRow(format, withGamma) looks
// nothing up in a LevelsTable (formats other than RGBA8, the portable loops).
using LevelsTableRows = void (*)(LevelsTable& table, int firstAlpha, int endAlpha,
                                 const LevelsParameters& parameters);
LevelsTableRows levelsTableRows(PixelFormat format, bool withGamma);

// Each path alone, so that tests can compare them. The AVX2 loops are null for formats they do
// not cover and must only run where fastPixelLoopsSupported().
InvertRow invertRowPortable(PixelFormat format);
LevelsRow levelsRowPortable(PixelFormat format, bool withGamma);
InvertRow invertRowAvx2(PixelFormat format);
LevelsRow levelsRowAvx2(PixelFormat format, bool withGamma);
LevelsTableRows levelsTableRowsAvx2(PixelFormat format, bool withGamma);
// Null for formats it does not cover (RGBA8 needs AVX-512 VBMI besides); must only run where
// widePixelLoopsSupported().
LevelsRow levelsRowAvx512(PixelFormat format, bool withGamma);

// ColorMath's unitPow as the AVX2 levels loops compute it, out[i] = unitPow(x[i], exponent),
// so that tests can hold it to the scalar one bit for bit. Same preconditions.
void unitPowRowAvx2(const float* x, std::size_t count, float exponent, float* out);

}  // namespace velvik::gpu::kernels
