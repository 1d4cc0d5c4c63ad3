#include "app/dialogs/LevelsAdjustment.h"

#include <algorithm>
#include <cmath>

#include "commands/ApplyLayerMaskOperation.h"
#include "commands/PixelOperations.h"
#include "engine/BlitPass.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/Selection.h"

namespace velvik {
namespace {

constexpr float kLowestGamma = 0.01f;
constexpr float kHighestGamma = 100.0f;

float clampedOr(float value, float low, float high, float fallback) {
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, low, high);
}

// Whether the undo step rewrites the layer's own pixels when it runs, so that putting the
// copy back afterwards would undo it behind the history's back.
bool rewritesLayerPixels(const UndoableOperation& operation, const QUuid& layerID) {
    if (const auto* pixels = dynamic_cast<const PixelOperation*>(&operation))
        return pixels->layerID() == layerID && !pixels->useMask();
    // A baked mask names no layer that can be asked for; assume it is this one.
    return dynamic_cast<const ApplyLayerMaskOperation*>(&operation) != nullptr;
}

}  // namespace

gpu::LevelsRecord makeLevelsRecord(ColorMode colorMode, bool selectionMaskBound, float blackPoint,
                                   float whitePoint, float gamma) {
    const float black = clampedOr(blackPoint, 0, 254, 0);
    float white = clampedOr(whitePoint, 1, 255, 255);
    if (white <= black)
        white = black + 1;
    float safeGamma = clampedOr(gamma, kLowestGamma, kHighestGamma, 1);

    gpu::LevelsRecord record;
    record.colorMode = static_cast<std::uint32_t>(rawValue(colorMode));
    record.selectionFlag = selectionMaskBound ? 1 : 0;
    record.blackPoint = black / 255.0f;
    record.whitePoint = white / 255.0f;
    record.gamma = safeGamma;
    return record;
}

LevelsAdjustment::LevelsAdjustment(const std::shared_ptr<Document>& document,
                                   const std::shared_ptr<Layer>& layer,
                                   const gpu::GpuContext& context)
    : document_(document),
      layer_(layer),
      layerID_(layer->id()),
      texture_(layer->texture()),
      context_(context) {}

LevelsAdjustment::~LevelsAdjustment() {
    stopWatching();
}

bool LevelsAdjustment::canBegin(const Document& document) {
    const std::optional<LayerNode> selected = document.selectedLayer();
    return selected && selected->isLayer() && selected->layer()->texture();
}

std::unique_ptr<LevelsAdjustment> LevelsAdjustment::begin(const std::shared_ptr<Document>& document,
                                                          const gpu::GpuContext& context) {
    if (!document || !canBegin(*document))
        return nullptr;
    const std::shared_ptr<Layer> layer = document->selectedLayer()->layer();
    gpu::Texture& texture = *layer->texture();

    std::unique_ptr<LevelsAdjustment> adjustment(new LevelsAdjustment(document, layer, context));
    // Two copies of the layer: the snapshot, which the undo step keeps (compressed in the
    // background), and plain bytes that every preview restores from and the histogram reads,
    // so that a slider step never waits for a decompression.
    TextureSnapshotPtr snapshot = TextureSnapshot::create(texture, std::nullopt, context);
    gpu::BufferPtr bytes =
        snapshot ? context.device->makeBufferForOverwrite(texture.byteSize()) : nullptr;
    const bool copied =
        bytes && runBlitPass(context, [&](gpu::BlitCommandEncoder& blit) {
            blit.copyTextureToBuffer(&texture, {0, 0}, {texture.width(), texture.height()},
                                     bytes.get(), 0, texture.bytesPerRow());
        });
    if (snapshot && copied) {
        adjustment->snapshotBefore_ = std::move(snapshot);
        adjustment->source_ = {std::move(bytes), texture.pixelFormat(), texture.width(),
                               texture.height()};
        adjustment->watchDocument(*document, *layer);
    }
    return adjustment;
}

std::shared_ptr<Layer> LevelsAdjustment::findLayer() const {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document)
        return nullptr;
    const std::optional<LayerNode> node = Document::findNode(layerID_, document->rootNodes());
    if (!node || !node->isLayer())
        return nullptr;
    return node->layer();
}

bool LevelsAdjustment::holdsAdjustedTexture(const Layer& layer) const {
    const gpu::TexturePtr& texture = layer.texture();
    return texture && texture == texture_.lock() && texture->pixelFormat() == source_.pixelFormat &&
           texture->width() == source_.width && texture->height() == source_.height;
}

bool LevelsAdjustment::restore(gpu::Texture& texture) const {
    return runBlitPass(context_, [&](gpu::BlitCommandEncoder& blit) {
        blit.copyBufferToTexture(source_.bytes.get(), 0, texture.bytesPerRow(),
                                 {source_.width, source_.height}, &texture, {0, 0});
    });
}

void LevelsAdjustment::preview(float blackPoint, float whitePoint, float gamma) {
    if (!isOpen())
        return;
    const std::shared_ptr<Document> document = document_.lock();
    const std::shared_ptr<Layer> layer = findLayer();
    if (!document || !layer || !holdsAdjustedTexture(*layer))
        return;
    gpu::Texture& texture = *layer->texture();

    gpu::Texture* mask = nullptr;
    if (const SelectionPtr& selection = document->selection();
        selection && selection->hasSelection())
        mask = selection->maskTexture()->texture().get();
    const gpu::LevelsRecord record =
        makeLevelsRecord(document->colorMode(), mask != nullptr, blackPoint, whitePoint, gamma);
    // One pass from the copy into the layer: the pixels from the start, adjusted. When the
    // pass cannot run, the layer is put back to those pixels instead.
    const bool adjusted = context_.dispatch(context_.levelsPipeline, texture,
                                            [&](gpu::ComputeCommandEncoder& encoder) {
                                                encoder.setTexture(&texture, 0);
                                                if (mask != nullptr)
                                                    encoder.setTexture(mask, 1);
                                                encoder.setBytes(&record, sizeof record, 0);
                                                encoder.setBuffer(source_.bytes.get(), 0, 1);
                                            });
    if (!adjusted && !restore(texture))
        return;
    document->setNeedsCompositing(true);
}

void LevelsAdjustment::beginDrag() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || dragging_)
        return;
    dragging_ = true;
    document->thumbnailManager().beginContinuousEditing();
}

void LevelsAdjustment::endDrag() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document || !dragging_)
        return;
    dragging_ = false;
    if (findLayer())
        document->thumbnailManager().markLayerDirty(layerID_, *document);
    document->thumbnailManager().endContinuousEditing(*document);
}

void LevelsAdjustment::commit() {
    const std::shared_ptr<Document> document = document_.lock();
    const std::shared_ptr<Layer> layer = findLayer();
    if (!isOpen() || !document || !layer || !holdsAdjustedTexture(*layer)) {
        close(document.get());
        return;
    }
    // Our own step must not read as a change under the adjustment.
    stopWatching();
    document->undoStack().push(std::make_unique<LevelsOperation>(
        QStringLiteral("Levels"), document, layerID_, snapshotBefore_, nullptr, context_));
    document->setIsDirty(true);
    document->setNeedsCompositing(true);
    document->thumbnailManager().markLayerDirty(layerID_, *document);
    close(document.get());
}

void LevelsAdjustment::cancel() {
    const std::shared_ptr<Document> document = document_.lock();
    const std::shared_ptr<Layer> layer = findLayer();
    if (isOpen() && document && layer && holdsAdjustedTexture(*layer)) {
        restore(*layer->texture());
        document->setNeedsCompositing(true);
        document->thumbnailManager().markLayerDirty(layerID_, *document);
    }
    close(document.get());
}

void LevelsAdjustment::close(Document* document) {
    stopWatching();
    if (dragging_ && document != nullptr) {
        dragging_ = false;
        document->thumbnailManager().endContinuousEditing(*document);
    }
    snapshotBefore_.reset();
    source_ = {};
}

void LevelsAdjustment::watchDocument(Document& document, Layer& layer) {
    undoIndex_ = document.undoStack().currentIndex();
    // Every push, undo and redo moves the undo index (the list alone changes before a push
    // moves it, or when an opacity step merges into the last one, which leaves pixels alone).
    UndoStack* undoStack = &document.undoStack();
    connections_ = {
        connect(undoStack, &UndoStack::currentIndexChanged, this,
                &LevelsAdjustment::undoIndexChanged),
        connect(&document, &Document::canvasWidthChanged, this, [this] { endAfterChange(false); }),
        connect(&document, &Document::canvasHeightChanged, this, [this] { endAfterChange(false); }),
        connect(&document, &Document::colorModeChanged, this, [this] { endAfterChange(false); }),
        connect(&layer, &Layer::textureChanged, this, [this] { endAfterChange(false); }),
        connect(&document, &QObject::destroyed, this, [this] { endAfterChange(false); }),
    };
}

void LevelsAdjustment::stopWatching() {
    for (const QMetaObject::Connection& connection : connections_)
        disconnect(connection);
    connections_.clear();
}

void LevelsAdjustment::undoIndexChanged() {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document)
        return endAfterChange(false);
    const UndoStack& stack = document->undoStack();
    // A push or a redo raises the index to the step it records or runs (a redo runs after the
    // index moved, a push after its change was made); an undo lowers it past the step it ran.
    const std::int64_t index = stack.currentIndex();
    const std::int64_t stepIndex = index > undoIndex_ ? index : index + 1;
    const auto& operations = stack.operations();
    const bool rewrites =
        stepIndex >= 0 && stepIndex < static_cast<std::int64_t>(operations.size()) &&
        rewritesLayerPixels(*operations[static_cast<std::size_t>(stepIndex)], layerID_);
    endAfterChange(!rewrites);
}

void LevelsAdjustment::endAfterChange(bool restoreLayer) {
    if (!isOpen())
        return;
    stopWatching();
    const std::shared_ptr<Document> document = document_.lock();
    // The layer object itself, in the tree or not: a removed layer may come back by undo.
    const std::shared_ptr<Layer> layer = layer_.lock();
    if (restoreLayer && document && layer && holdsAdjustedTexture(*layer)) {
        restore(*layer->texture());
        document->setNeedsCompositing(true);
        document->thumbnailManager().markLayerDirty(layerID_, *document);
    }
    close(document.get());
    emit interrupted();
}

}  // namespace velvik
