#include "commands/ColorModeConversion.h"

#include "commands/ChangeColorModeOperation.h"
#include "commands/CommandFailure.h"
#include "commands/WholeTextureReplacement.h"
#include "engine/Document.h"

namespace velvik {
namespace {

bool convert(gpu::Texture& source, gpu::Texture& destination, ColorMode from, ColorMode to,
             const gpu::GpuContext& context) {
    const gpu::ConversionRecord record{static_cast<std::uint32_t>(rawValue(from)),
                                       static_cast<std::uint32_t>(rawValue(to))};
    return context.dispatch(context.convertTexturePipeline, source,
                            [&](gpu::ComputeCommandEncoder& encoder) {
                                encoder.setTexture(&source, 0);
                                encoder.setTexture(&destination, 1);
                                encoder.setBytes(&record, sizeof record, 0);
                            });
}

}  // namespace

bool changeColorMode(Document& document, ColorMode newMode, const gpu::GpuContext& context,
                     QString* failureMessage) {
    const ColorMode oldMode = document.colorMode();
    if (oldMode == newMode)
        return false;

    const std::int64_t width = document.canvasWidth();
    const std::int64_t height = document.canvasHeight();
    const TextureTransfer conversion = [&](gpu::Texture& source, gpu::Texture& destination) {
        return convert(source, destination, oldMode, newMode, context);
    };
    std::optional<WholeTextureReplacement> prepared = prepareWholeTextureReplacement(
        document, width, height, newMode, conversion, nullptr, context);
    if (!prepared) {
        reportFailure(failureMessage, Document::kLayerTextureFailure);
        return false;
    }
    if (!prepared->swap.apply(document, context, failureMessage))
        return false;

    document.undoStack().push(std::make_unique<ChangeColorModeOperation>(
        document.weak_from_this(), oldMode, newMode, width, height, std::move(prepared->before),
        std::move(prepared->after), context));
    document.setIsDirty(true);
    document.setNeedsCompositing(true);
    return true;
}

}  // namespace velvik
