#pragma once

// The inner loops of resampleTexture's filtered methods, on rows of four floats per pixel: a
// portable form, an AVX2 one (eight floats a step) and an AVX-512 one (sixteen) for the CPUs
// that have them. All perform the same multiplies and adds in the same order, so the bytes
// stored are the same.

#include <cstddef>

#include "gpu/PixelFormat.h"

namespace velvik::gpu::kernels {

// Horizontal sums of columns that halve: column c (c < columns, a multiple of four) has taps
// source pixels 2c + i for i < taps (at most 32), all with weights[i], where pixel p is
// pixels[4 p ... 4 p + 3]. Stores each column's weighted taps, summed from 0 tap by tap from
// the first, in sums[4 c ... 4 c + 3]. Reads no pixel outside the columns' taps.
using HalvingColumnsRow = void (*)(const float* pixels, const float* weights, std::size_t taps,
                                   std::size_t columns, float* sums);

// out[e] = the sum over t < count of weights[t] x rows[t][e], for e < length, each sum taken
// from 0 in the order of t.
using WeightedRowsSum = void (*)(const float* const* rows, const float* weights, std::size_t count,
                                 std::size_t length, float* out);

// Brings count premultiplied RGBA pixels back into 0...1 with colour not above alpha: each
// value v becomes v > 0 ? (v < 1 ? v : 1) : 0 (NaN to 0), then each colour min(alpha, colour).
using PremultipliedClamp = void (*)(float* pixels, std::size_t count);

// A destination row's last steps in one pass, for RGBA8Unorm and RGBA16Float (the formats
// weightedRowsStoreFormat accepts) and at most kMaxWeightedRows rows: the sums of
// WeightedRowsSum over 4 x pixels values, brought
// into range as PremultipliedClamp does when clampResult is set, stored into dst as
// storeRowFloat4 stores them.
inline constexpr std::size_t kMaxWeightedRows = 32;
using WeightedRowsStore = void (*)(const float* const* rows, const float* weights,
                                   std::size_t count, std::size_t pixels, PixelFormat format,
                                   bool clampResult, std::byte* dst);
bool weightedRowsStoreFormat(PixelFormat format);

// The loops the kernel runs: the AVX-512 ones where widePixelLoopsActive(), else the AVX2 ones
// where fastPixelLoopsActive(), else the portable ones (compiled for baseline x86-64 and for
// AVX2).
HalvingColumnsRow halvingColumnsRow();
WeightedRowsSum weightedRowsSum();
PremultipliedClamp premultipliedClamp();

// The one-pass row store, AVX-512 or AVX2 as above, else null: the kernel then takes the steps
// one after the other.
WeightedRowsStore weightedRowsStoreFast();

// Each path alone, so that tests can compare them. The selectors give null where their
// instruction set is not active (the Wide ones: widePixelLoopsActive(); the Fast ones take the
// AVX-512 loop, else the AVX2 one where fastPixelLoopsActive()); the AVX-512 loops must only
// run where widePixelLoopsSupported(), the AVX2 ones where fastPixelLoopsSupported().
void halvingColumnsPortable(const float* pixels, const float* weights, std::size_t taps,
                            std::size_t columns, float* sums);
void weightedRowsSumPortable(const float* const* rows, const float* weights, std::size_t count,
                             std::size_t length, float* out);
void premultipliedClampPortable(float* pixels, std::size_t count);
// The steps one after the other, a span at a time.
void weightedRowsStorePortable(const float* const* rows, const float* weights, std::size_t count,
                               std::size_t pixels, PixelFormat format, bool clampResult,
                               std::byte* dst);
WeightedRowsStore weightedRowsStoreWide();
HalvingColumnsRow halvingColumnsRowWide();
WeightedRowsSum weightedRowsSumWide();
PremultipliedClamp premultipliedClampWide();
void halvingColumnsAvx512(const float* pixels, const float* weights, std::size_t taps,
                          std::size_t columns, float* sums);
void weightedRowsSumAvx512(const float* const* rows, const float* weights, std::size_t count,
                           std::size_t length, float* out);
void premultipliedClampAvx512(float* pixels, std::size_t count);
void weightedRowsStoreAvx512(const float* const* rows, const float* weights, std::size_t count,
                             std::size_t pixels, PixelFormat format, bool clampResult,
                             std::byte* dst);
HalvingColumnsRow halvingColumnsRowFast();
WeightedRowsSum weightedRowsSumFast();
PremultipliedClamp premultipliedClampFast();
void halvingColumnsAvx2(const float* pixels, const float* weights, std::size_t taps,
                        std::size_t columns, float* sums);
void weightedRowsSumAvx2(const float* const* rows, const float* weights, std::size_t count,
                         std::size_t length, float* out);
void premultipliedClampAvx2(float* pixels, std::size_t count);
void weightedRowsStoreAvx2(const float* const* rows, const float* weights, std::size_t count,
                           std::size_t pixels, PixelFormat format, bool clampResult,
                           std::byte* dst);

}  // namespace velvik::gpu::kernels
