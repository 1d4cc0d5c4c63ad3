#pragma once

// The render functions of the canvas view layers and the tool overlays. Each writes the
// premultiplied RGBA colours of the drawable pixels x0 <= x < x1 of row y into out (4 floats a
// pixel) from the block bound at fragment buffer 0 (see gpu/CanvasRecords.h). A missing or
// short block reads as zeros, an absent or unexpected texture or point buffer as nothing to
// show; no binding can make them read outside what is bound.

#include <cstdint>

#include "gpu/Library.h"

namespace velvik::gpu::render {

// The five fixed layers, in drawing order.
void backgroundFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                              std::int64_t x1, float* out);
void checkerboardFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                                std::int64_t x1, float* out);
void documentFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                            std::int64_t x1, float* out);
void pixelGridFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                             std::int64_t x1, float* out);
void selectionOverlayFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                                    std::int64_t x1, float* out);

// The tool overlays.
void dragPathFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                            std::int64_t x1, float* out);
void moveToolFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                            std::int64_t x1, float* out);
void freeTransformFragmentShader(const FragmentArgs& args, std::int64_t y, std::int64_t x0,
                                 std::int64_t x1, float* out);

}  // namespace velvik::gpu::render
