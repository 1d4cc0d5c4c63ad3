#pragma once

#include <cstddef>
#include <cstdint>

namespace velvik::gpu {

// The hand-vectorised row converters, the hot path of every texture access: IEEE binary16
// to and from binary32 (round to nearest even), and 8-bit unorm to and from float. halfToFloatRow /
// floatToHalfRow use the CPU's F16C conversions when it has them and the build does not force the
// scalar path (VELVIK_FORCE_SCALAR); otherwise the scalar conversions of Half.h. Both paths give
// identical bits, except that a NaN may come back with another payload (it stays a NaN).
void halfToFloatRow(const std::uint16_t* src, std::size_t count, float* dst);
void floatToHalfRow(const float* src, std::size_t count, std::uint16_t* dst);

// 8-bit unorm rows: v / 255 in, and out clamp(f, 0, 1) x 255 rounded to nearest (NaN to 0).
// They take the AVX-512 path where widePixelLoopsActive(), else the AVX2 path when the CPU has
// it and the build does not force the scalar path; all paths give identical bytes and floats.
void unorm8ToFloatRow(const std::uint8_t* src, std::size_t count, float* dst);
void floatToUnorm8Row(const float* src, std::size_t count, std::uint8_t* dst);

// True when the half-float functions above take the F16C path.
bool fastHalfRowsActive();
// True when the unorm functions above take the AVX2 path.
bool fastUnormRowsActive();

// The pixel kernels' own fused row loops (load, change and store in one pass, eight pixels a
// step) need AVX2, FMA and F16C. Supported: the CPU has all three. Active: supported and the
// build does not force the scalar path; the kernels then take those loops, otherwise their
// portable ones. Both give identical bytes.
bool fastPixelLoopsSupported();
bool fastPixelLoopsActive();
// A few of those loops also have an AVX-512 form, sixteen pixels a step, for CPUs with AVX-512
// F, BW, DQ and VL (x86-64-v4) besides F16C; supported and active as above, with the same bytes.
// VELVIK_MAX_ISA=avx2 in the environment makes them inactive (isaCappedToAvx2), so that such a
// CPU runs the kernels as an AVX2 processor does.
bool widePixelLoopsSupported();
bool widePixelLoopsActive();
bool isaCappedToAvx2();

// The paths, callable directly so that tests can compare them. The F16C ones must only be
// called when f16cSupported() is true, the AVX2 ones when avx2Supported() is.
bool f16cSupported();
void halfToFloatRowScalar(const std::uint16_t* src, std::size_t count, float* dst);
void floatToHalfRowScalar(const float* src, std::size_t count, std::uint16_t* dst);
void halfToFloatRowF16C(const std::uint16_t* src, std::size_t count, float* dst);
void floatToHalfRowF16C(const float* src, std::size_t count, std::uint16_t* dst);
bool avx2Supported();
void unorm8ToFloatRowScalar(const std::uint8_t* src, std::size_t count, float* dst);
void floatToUnorm8RowScalar(const float* src, std::size_t count, std::uint8_t* dst);
void unorm8ToFloatRowAvx2(const std::uint8_t* src, std::size_t count, float* dst);
void floatToUnorm8RowAvx2(const float* src, std::size_t count, std::uint8_t* dst);
// Only where widePixelLoopsSupported().
void unorm8ToFloatRowAvx512(const std::uint8_t* src, std::size_t count, float* dst);
void floatToUnorm8RowAvx512(const float* src, std::size_t count, std::uint8_t* dst);

}  // namespace velvik::gpu
