/*
 * Packs the two colour modes into a record and dispatches the context's conversion pipeline over
 * the destination's grid, with the source bound at texture index 0, the destination at 1 and the
 * record at buffer index 0; the dispatch's result is returned unchanged.
 */
#include "gpu/TextureConversion.h"

#include "gpu/KernelRecords.h"

namespace velvik::gpu {

bool convertTexture(const GpuContext& context, Texture& source, Texture& destination,
                    ColorMode from, ColorMode to) {
    const ConversionRecord record{static_cast<std::uint32_t>(rawValue(from)),
                                  static_cast<std::uint32_t>(rawValue(to))};
    return context.dispatch(context.convertTexturePipeline, destination,
                            [&](ComputeCommandEncoder& encoder) {
                                encoder.setTexture(&source, 0);
                                encoder.setTexture(&destination, 1);
                                encoder.setBytes(&record, sizeof record, 0);
                            });
}

}  // namespace velvik::gpu
