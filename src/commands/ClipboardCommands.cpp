#include "commands/ClipboardCommands.h"

#include <QUuid>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "commands/NodeInsertion.h"
#include "commands/NodeNaming.h"
#include "commands/PixelCommands.h"
#include "engine/BlitPass.h"
#include "engine/Document.h"
#include "engine/EditorState.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/PixelClipboard.h"
#include "engine/TextureSnapshot.h"
#include "engine/ThumbnailGenerator.h"
#include "gpu/KernelRecords.h"

namespace velvik {
namespace {

// ---- the layer tree, as the paste's undo record replays it ----

// Takes the node with the id out of the list that holds it; none when it is not in the tree.
std::optional<LayerNode> removeNode(Document& document, const QUuid& id) {
    const std::optional<TreePosition> position = document.treePosition(id);
    if (!position)
        return std::nullopt;
    const auto index = static_cast<std::ptrdiff_t>(position->index);
    if (position->parentID) {
        const std::optional<LayerNode> parent =
            Document::findNode(*position->parentID, document.rootNodes());
        if (!parent || !parent->isFolder())
            return std::nullopt;
        std::vector<LayerNode> children = parent->folder()->children();
        LayerNode node = children[static_cast<std::size_t>(index)];
        children.erase(children.begin() + index);
        parent->folder()->setChildren(std::move(children));
        return node;
    }
    std::vector<LayerNode> roots = document.rootNodes();
    LayerNode node = roots[static_cast<std::size_t>(index)];
    roots.erase(roots.begin() + index);
    document.setRootNodes(std::move(roots));
    return node;
}

// Puts the node into the folder the position names (the root list when it names no folder),
// at its index clamped to the list.
void placeNode(Document& document, LayerNode node, const TreePosition& position) {
    const auto insertClamped = [&](std::vector<LayerNode>& list) {
        const std::int64_t index =
            std::clamp<std::int64_t>(position.index, 0, static_cast<std::int64_t>(list.size()));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(node));
    };
    if (position.parentID) {
        const std::optional<LayerNode> parent =
            Document::findNode(*position.parentID, document.rootNodes());
        if (parent && parent->isFolder()) {
            std::vector<LayerNode> children = parent->folder()->children();
            insertClamped(children);
            parent->folder()->setChildren(std::move(children));
            return;
        }
    }
    std::vector<LayerNode> roots = document.rootNodes();
    insertClamped(roots);
    document.setRootNodes(std::move(roots));
}

// The undo record of a pasted layer, named "Add Layer": undo takes the layer out and restores
// the selection from before the paste; redo puts it back where it landed and selects it. It
// holds the layer strongly, so the layer keeps its pixels while the record is on the stack.
class PasteLayerOperation final : public UndoableOperation {
public:
    // Records the document's current selection; call before inserting the layer.
    PasteLayerOperation(Document& document, std::shared_ptr<Layer> layer)
        : document_(document.weak_from_this()),
          layer_(std::move(layer)),
          previousSelection_(document.selectedNodeID()) {}

    // Records where the layer landed; call after inserting it.
    void captureInsertPosition() {
        if (const std::shared_ptr<Document> document = document_.lock())
            insertPosition_ = document->treePosition(layer_->id());
    }

    QString actionName() const override { return QStringLiteral("Add Layer"); }

    void redo() override {
        const std::shared_ptr<Document> document = document_.lock();
        if (!document || !insertPosition_)
            return;
        placeNode(*document, LayerNode(layer_), *insertPosition_);
        document->setSelectedNodeID(layer_->id());
    }

    void undo() override {
        const std::shared_ptr<Document> document = document_.lock();
        if (!document)
            return;
        removeNode(*document, layer_->id());
        document->setSelectedNodeID(previousSelection_);
    }

    // A layer texture counts 8 bytes a pixel, whatever its format.
    std::int64_t memoryCost() const override {
        const gpu::TexturePtr& texture = layer_->texture();
        return texture ? texture->width() * texture->height() * 8 : 0;
    }

private:
    std::weak_ptr<Document> document_;
    std::shared_ptr<Layer> layer_;
    std::optional<TreePosition> insertPosition_;
    std::optional<QUuid> previousSelection_;
};

// ---- pixels ----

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
    if (!sourceMode || !snapshot || snapshot->pixelFormat() != clipboard.pixelFormat ||
        snapshot->width() != clipboard.width || snapshot->height() != clipboard.height) {
        return nullptr;
    }
    const std::vector<std::byte> pixels = snapshot->pixelData();
    const std::size_t rowBytes =
        static_cast<std::size_t>(clipboard.width) * gpu::bytesPerPixel(clipboard.pixelFormat);
    // A snapshot that fails to decode hands back fewer bytes than the upload would read.
    if (pixels.size() != rowBytes * static_cast<std::size_t>(clipboard.height))
        return nullptr;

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
    EditorState::shared().setPixelClipboard(
        PixelClipboard{std::move(snapshot), rect->x, rect->y, rect->width, rect->height, format});
    return true;
}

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
    const std::int64_t copyWidth = std::min(clipboard->width, document.canvasWidth() - destX);
    const std::int64_t copyHeight = std::min(clipboard->height, document.canvasHeight() - destY);
    if (destX < 0 || destY < 0 || copyWidth < 1 || copyHeight < 1)
        return false;

    const ColorMode mode = document.colorMode();
    const gpu::TexturePtr pixels = clipboardPixels(*clipboard, mode, context);
    if (!pixels)
        return false;
    const gpu::TexturePtr texture =
        makeTexture(context, layerPixelFormat(mode), document.canvasWidth(),
                    document.canvasHeight(), gpu::StorageMode::Private);
    if (!texture)
        return false;
    context.clear(*texture, mode, gpu::Rgba{0, 0, 0, 0});
    const bool copied = runBlitPass(context, [&](gpu::BlitCommandEncoder& blit) {
        blit.copyTexture(pixels.get(), {0, 0}, {copyWidth, copyHeight}, texture.get(),
                         {destX, destY});
    });
    if (!copied)
        return false;

    auto layer = std::make_shared<Layer>(
        QUuid::createUuid(), uniqueNodeName(document, QStringLiteral("Pasted Layer")), texture);
    auto operation = std::make_unique<PasteLayerOperation>(document, layer);
    insertNode(document, LayerNode(layer));
    document.setSelectedNodeID(layer->id());
    operation->captureInsertPosition();
    document.undoStack().push(std::move(operation));
    document.setIsDirty(true);
    document.setNeedsCompositing(true);

    // Shown in the layers panel at once rather than after the debounced refresh.
    layer->setThumbnailImage(ThumbnailGenerator(context).layerThumbnail(*texture));
    layer->setThumbnailDirty(false);
    return true;
}

}  // namespace velvik
