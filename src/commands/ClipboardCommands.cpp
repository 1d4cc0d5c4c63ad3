/*
 * Carries pixels between layers and documents through the clipboard held by EditorState. Copying
 * extracts the selection's bounding rectangle on the GPU and stores it as a snapshot with its
 * origin, size and pixel format. Pasting runs the other way: the snapshot is decoded, uploaded,
 * converted if the colour modes differ, and blitted into a cleared layer texture at its old
 * origin. Steps that can fail come before the layer tree and the undo stack are touched, so a
 * failed paste leaves the document as it was.
 */
#include "commands/ClipboardCommands.h"

#include <QUuid>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "commands/AddLayerOperation.h"
#include "commands/LayerTextures.h"
#include "commands/NodeInsertion.h"
#include "commands/NodeNaming.h"
#include "commands/PixelCommands.h"
#include "engine/BlitPass.h"
#include "engine/Document.h"
#include "engine/EditorState.h"
#include "engine/Layer.h"
#include "engine/PixelClipboard.h"
#include "engine/TextureSnapshot.h"
#include "engine/ThumbnailGenerator.h"
#include "gpu/KernelRecords.h"

namespace velvik {
namespace {

// The clipboard stores a pixel format rather than a colour mode, so the mode is recovered by a
// reverse search: the first mode whose layer format matches wins, and a format that no mode uses
// gives nullopt.
std::optional<ColorMode> colorModeOfLayerFormat(gpu::PixelFormat format) {
    for (const ColorMode mode : kAllColorModes) {
        if (layerPixelFormat(mode) == format)
            return mode;
    }
    return std::nullopt;
}

gpu::TexturePtr makeTexture(const gpu::GpuContext& context, gpu::PixelFormat format,
                            std::int64_t width, std::int64_t height, gpu::StorageMode storage) {
    return context.device->makeTexture(
        {format, width, height, storage,
         gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
}

// The clipboard's pixels in a texture of its size in the layer format of targetMode, converted
// when they were copied in another colour mode. Null when the clipboard is inconsistent, its
// snapshot does not decode to its full size, or a texture or the conversion fails.
gpu::TexturePtr clipboardPixels(const PixelClipboard& clipboard, ColorMode targetMode,
                                const gpu::GpuContext& context) {
    const std::optional<ColorMode> sourceMode = colorModeOfLayerFormat(clipboard.pixelFormat);
    const TextureSnapshot* snapshot = clipboard.snapshot.get();
    // Everything below is sized from the clipboard's own fields, so they must agree with the
    // snapshot before any byte count is derived from them.
    if (!sourceMode || !snapshot || snapshot->pixelFormat() != clipboard.pixelFormat ||
        snapshot->width() != clipboard.width || snapshot->height() != clipboard.height) {
        return nullptr;
    }
    const std::vector<std::byte> pixels = snapshot->pixelData();
    // Rows are tightly packed: at 4 bytes per pixel, a clipboard 10 wide and 5 high has 40-byte
    // rows and must decode to exactly 200 bytes.
    const std::size_t rowBytes =
        static_cast<std::size_t>(clipboard.width) * gpu::bytesPerPixel(clipboard.pixelFormat);
    // A snapshot that fails to decode hands back fewer bytes than the upload would read.
    if (pixels.size() != rowBytes * static_cast<std::size_t>(clipboard.height))
        return nullptr;

    // Shared storage, because replaceRegion fills this texture from CPU memory; the converted one
    // further down is written by the GPU alone and can be Private.
    gpu::TexturePtr upload = makeTexture(context, clipboard.pixelFormat, clipboard.width,
                                         clipboard.height, gpu::StorageMode::Shared);
    if (!upload || !upload->replaceRegion({{0, 0}, {clipboard.width, clipboard.height}},
                                          pixels.data(), rowBytes)) {
        return nullptr;
    }
    if (*sourceMode == targetMode)
        return upload;

    // A blit copies bytes; between formats of different layouts it would scramble the pixels,
    // so they are converted into the target's layer format first.
    gpu::TexturePtr converted = makeTexture(context, layerPixelFormat(targetMode), clipboard.width,
                                            clipboard.height, gpu::StorageMode::Private);
    if (!converted)
        return nullptr;
    // The kernel gets both modes as numbers, since the textures alone carry only their formats.
    const gpu::ConversionRecord record{static_cast<std::uint32_t>(rawValue(*sourceMode)),
                                       static_cast<std::uint32_t>(rawValue(targetMode))};
    const bool ran = context.dispatch(context.convertTexturePipeline, *converted,
                                      [&](gpu::ComputeCommandEncoder& encoder) {
                                          encoder.setTexture(upload.get(), 0);
                                          encoder.setTexture(converted.get(), 1);
                                          encoder.setBytes(&record, sizeof record, 0);
                                      });
    return ran ? converted : nullptr;
}

}  // namespace

// Works through its preconditions first and replaces the clipboard in the very last step, which is
// why an earlier failure keeps the previous contents. The hasSelection flag is only a quick test;
// the rectangle is measured from the mask and may still come back empty.
bool copySelection(Document& document, const gpu::GpuContext& context) {
    const std::optional<LayerNode> node = document.selectedLayer();
    if (!node || !node->isLayer() || !node->layer()->texture())
        return false;
    const SelectionPtr& selection = document.selection();
    if (!selection || !selection->hasSelection())
        return false;
    gpu::Texture& selectionMask = *selection->maskTexture()->texture();
    const std::optional<gpu::PixelRect> rect = context.selectionBoundingRect(selectionMask);
    if (!rect)
        return false;

    const gpu::PixelFormat format = layerPixelFormat(document.colorMode());
    const gpu::TexturePtr extracted =
        makeTexture(context, format, rect->width, rect->height, gpu::StorageMode::Private);
    if (!extracted)
        return false;
    gpu::Texture& layer = *node->layer()->texture();
    gpu::ExtractRecord record;
    // The output is only as large as the rectangle while the layer and the mask are bound whole,
    // so the kernel needs the rectangle's top-left corner to find its source pixels.
    record.originX = static_cast<std::int32_t>(rect->x);
    record.originY = static_cast<std::int32_t>(rect->y);
    record.colorMode = static_cast<std::uint32_t>(rawValue(document.colorMode()));
    const bool ran = context.dispatch(context.extractMaskedPixelsPipeline, *extracted,
                                      [&](gpu::ComputeCommandEncoder& encoder) {
                                          encoder.setTexture(&layer, 0);
                                          encoder.setTexture(&selectionMask, 1);
                                          encoder.setTexture(extracted.get(), 2);
                                          encoder.setBytes(&record, sizeof record, 0);
                                      });
    if (!ran)
        return false;
    TextureSnapshotPtr snapshot = TextureSnapshot::create(*extracted, std::nullopt, context);
    if (!snapshot)
        return false;
    // The origin travels with the pixels so that pasteAsNewLayer can put them back where they were
    // copied.
    EditorState::shared().setPixelClipboard(
        PixelClipboard{std::move(snapshot), rect->x, rect->y, rect->width, rect->height, format});
    return true;
}

// The copy has to run first because the fill overwrites the very pixels it reads. Only the fill is
// recorded for undo; undoing it does not touch the clipboard.
bool cutSelection(Document& document, const gpu::GpuContext& context) {
    if (!copySelection(document, context))
        return false;
    fill(document, gpu::Rgba{0, 0, 0, 0}, std::nullopt, context);
    return true;
}

bool pasteAsNewLayer(Document& document, const gpu::GpuContext& context) {
    const std::optional<PixelClipboard> clipboard = EditorState::shared().pixelClipboard();
    if (!clipboard)
        return false;

    // Where the pixels land: at their origin, cut off at the canvas's right and bottom edges.
    const std::int64_t destX = std::min(clipboard->originX, document.canvasWidth());
    const std::int64_t destY = std::min(clipboard->originY, document.canvasHeight());
    // On a canvas 100 wide, pixels 50 wide with origin 80 keep min(50, 100 - 80) = 20 columns.
    // With origin 150, destX becomes 100 and the width 0, so the paste is refused below. A
    // negative origin is refused too, not clipped.
    const std::int64_t copyWidth = std::min(clipboard->width, document.canvasWidth() - destX);
    const std::int64_t copyHeight = std::min(clipboard->height, document.canvasHeight() - destY);
    if (destX < 0 || destY < 0 || copyWidth < 1 || copyHeight < 1)
        return false;

    const ColorMode mode = document.colorMode();
    const gpu::TexturePtr pixels = clipboardPixels(*clipboard, mode, context);
    if (!pixels)
        return false;
    const gpu::TexturePtr texture = makeLayerTexture(document, context);
    // The blit writes only the pasted rectangle, so the rest of the new texture must be made
    // transparent beforehand.
    if (!texture || !context.clear(*texture, mode, gpu::Rgba{0, 0, 0, 0}))
        return false;
    const bool copied = runBlitPass(context, [&](gpu::BlitCommandEncoder& blit) {
        // The source region starts at (0, 0) because clipping takes away only right columns and
        // bottom rows.
        blit.copyTexture(pixels.get(), {0, 0}, {copyWidth, copyHeight}, texture.get(),
                         {destX, destY});
    });
    if (!copied)
        return false;

    auto layer = std::make_shared<Layer>(
        QUuid::createUuid(), uniqueNodeName(document, QStringLiteral("Pasted Layer")), texture);
    // The order matters here: the operation is made while the previous selection is still current,
    // since undo restores it, and the insert position can be captured only once the layer stands
    // in the tree.
    auto operation = std::make_unique<AddLayerOperation>(document, layer);
    insertNode(document, LayerNode(layer));
    document.setSelectedNodeID(layer->id());
    operation->captureInsertPosition();
    document.undoStack().push(std::move(operation));
    document.setIsDirty(true);
    document.setNeedsCompositing(true);

    // Shown in the layers panel at once rather than after the debounced refresh.
    if (std::optional<QImage> thumbnail = ThumbnailGenerator::shared().layerThumbnail(*texture)) {
        // Clearing the dirty flag spares the later refresh from rendering the same thumbnail
        // again. When no thumbnail could be rendered, the flag is left alone and the paste still
        // succeeds.
        layer->setThumbnailImage(std::move(thumbnail));
        layer->setThumbnailDirty(false);
    }
    return true;
}

}  // namespace velvik
