#pragma once

#include <cstddef>
#include <cstdint>

namespace velvik::gpu {

// Row converters between IEEE binary16 and binary32, round to nearest even, the hot path of
// every half-float texture. halfToFloatRow / floatToHalfRow use the CPU's F16C conversions
// when it has them and the build does not force the scalar path (VELVIK_FORCE_SCALAR);
// otherwise the scalar conversions of Half.h. Both paths give identical bits, except that a
// NaN may come back with another payload (it stays a NaN).
void halfToFloatRow(const std::uint16_t* src, std::size_t count, float* dst);
void floatToHalfRow(const float* src, std::size_t count, std::uint16_t* dst);

// True when the two functions above take the F16C path.
bool fastHalfRowsActive();

// The two paths, callable directly so that tests can compare them. The F16C ones must only
// be called when f16cSupported() is true.
bool f16cSupported();
void halfToFloatRowScalar(const std::uint16_t* src, std::size_t count, float* dst);
void floatToHalfRowScalar(const float* src, std::size_t count, std::uint16_t* dst);
void halfToFloatRowF16C(const std::uint16_t* src, std::size_t count, float* dst);
void floatToHalfRowF16C(const float* src, std::size_t count, std::uint16_t* dst);

}  // namespace velvik::gpu
