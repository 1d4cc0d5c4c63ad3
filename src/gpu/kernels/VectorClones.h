#pragma once

// VELVIK_VECTOR_CLONES marks a hot pixel loop for GCC function multi-versioning: the
// function is compiled twice, for baseline x86-64 and for x86-64-v3 (AVX2), and the loader
// picks the version the CPU can run, so the default build runs anywhere yet uses wide
// vectors where they exist. Both versions compute the same values: the build does not
// contract multiplies and adds into FMAs (ISO C++ mode), so AVX2 changes only the width.
// Building with VELVIK_FORCE_SCALAR keeps only the baseline version.

#if defined(VELVIK_FORCE_SCALAR) || !defined(__x86_64__)
#define VELVIK_VECTOR_CLONES
#else
#define VELVIK_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
