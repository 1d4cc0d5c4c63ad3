#pragma once

// The separable blend modes of the W3C Compositing and Blending model,
//     result = cs (1 - ab) + cb (1 - as) + as ab B(Cb, Cs),
// worked out on premultiplied values (cs = as Cs, cb = ab Cb) so that no division is needed:
// every term as ab B(Cb, Cs) is a polynomial in cs, as, cb, ab.
//
// One colour channel of the result, written once for both widths of the composite loops: T is
// float for the portable loop and a GCC vector of floats (__m256) for the AVX2 one, whose
// operators and selects work lane by lane, so both compute the same values operation for
// operation. Arguments go by reference because a vector passed by value to a function compiled
// without AVX would change its calling convention; the functions are always inlined.

#include "gpu/ColorModes.h"

namespace velvik::gpu::kernels {

// out from s and b, the premultiplied source and backdrop channels, and sa and ba, their
// alphas. Each form is the formula above simplified; normal with an opaque source gives s
// exactly.
template <BlendMode Mode, class T>
[[gnu::always_inline]] inline void blendChannel(T& out, const T& s, const T& sa, const T& b,
                                                const T& ba) {
    if constexpr (Mode == BlendMode::normal) {
        out = s + b * (1.0f - sa);
    } else if constexpr (Mode == BlendMode::multiply) {
        out = s * (1.0f - ba) + b * (1.0f - sa) + s * b;
    } else if constexpr (Mode == BlendMode::screen) {
        out = s + b - s * b;
    } else if constexpr (Mode == BlendMode::overlay) {
        // Hard light with the layers swapped: multiply where Cb <= 1/2, screen above.
        const T term =
            2.0f * b <= ba ? 2.0f * s * b : 2.0f * s * ba + 2.0f * b * sa - sa * ba - 2.0f * s * b;
        out = s * (1.0f - ba) + b * (1.0f - sa) + term;
    } else if constexpr (Mode == BlendMode::darken) {
        const T sb = s * ba, bs = b * sa;
        out = s + b - (sb > bs ? sb : bs);
    } else if constexpr (Mode == BlendMode::lighten) {
        const T sb = s * ba, bs = b * sa;
        out = s + b - (sb < bs ? sb : bs);
    } else if constexpr (Mode == BlendMode::difference) {
        const T sb = s * ba, bs = b * sa;
        out = s + b - 2.0f * (sb < bs ? sb : bs);
    } else {  // exclusion
        out = s + b - 2.0f * s * b;
    }
}

}  // namespace velvik::gpu::kernels
