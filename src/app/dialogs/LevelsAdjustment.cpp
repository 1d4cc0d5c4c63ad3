/*
 * Runs one levels adjustment on the selected layer, from counting its histogram to recording a
 * single undo step. begin() counts and starts watching, preview() only turns the current points
 * into a record, and commit() runs the compute pass over the pixels. The document and the texture
 * are held weakly, so later steps look them up again and confirm that the layer still has the
 * texture that was counted. Signals from the document and the layer end the adjustment when
 * something else changes them. Commit, cancel and interruption all finish in close().
 */
#include "app/dialogs/LevelsAdjustment.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "commands/LayerTextureSwap.h"
#include "commands/PixelOperations.h"
#include "engine/BlitPass.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/Selection.h"

namespace velvik {
namespace {

constexpr float kLowestGamma = 0.01f;
constexpr float kHighestGamma = 100.0f;

// NaN needs its own answer because std::clamp() would return it unchanged, all its comparisons
// being false. Infinities end up at the limits.
float clampedOr(float value, float low, float high, float fallback) {
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, low, high);
}

}  // namespace

gpu::LevelsRecord makeLevelsRecord(ColorMode colorMode, bool selectionMaskBound, float blackPoint,
                                   float whitePoint, float gamma) {
    // Black stops at 254 so that black + 1 still lies within 255.
    const float black = clampedOr(blackPoint, 0, 254, 0);
    float white = clampedOr(whitePoint, 1, 255, 255);
    // Keeps white above black, so the span between them is never zero or negative. Black 200 with
    // white 100 gives white 201, stored as about 0.784 and 0.788.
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

// Remembers which layer and texture the adjustment is about. The format and size that
// holdsAdjustedTexture() compares are filled in by begin(), after a successful count.
LevelsAdjustment::LevelsAdjustment(const std::shared_ptr<Document>& document,
                                   const std::shared_ptr<Layer>& layer,
                                   const gpu::GpuContext& context)
    : document_(document), layerID_(layer->id()), texture_(layer->texture()), context_(context) {}

// The connected lambdas use this object, so the connections are cut while its members still exist.
LevelsAdjustment::~LevelsAdjustment() {
    stopWatching();
}

// begin() relies on this test: it then dereferences the selected layer and its texture without
// checking them again.
bool LevelsAdjustment::canBegin(const Document& document) {
    const std::optional<LayerNode> selected = document.selectedLayer();
    return selected && selected->isLayer() && selected->layer()->texture();
}

// Null means there was nothing to adjust. When the count fails, an object is still returned, but
// its histogram is not filled in and nothing is watched.
std::unique_ptr<LevelsAdjustment> LevelsAdjustment::begin(const std::shared_ptr<Document>& document,
                                                          const gpu::GpuContext& context) {
    if (!document || !canBegin(*document))
        return nullptr;
    const std::shared_ptr<Layer> layer = document->selectedLayer()->layer();
    gpu::Texture& texture = *layer->texture();

    std::unique_ptr<LevelsAdjustment> adjustment(new LevelsAdjustment(document, layer, context));
    // Nothing is copied: the histogram is counted now from the layer as it is (a few hundred
    // thousand samples whatever its size), and OK reads the layer itself.
    LevelsHistogram histogram{};
    const bool counted = runDeviceWork(context, [&] {
        const std::span<const std::byte> bytes(texture.deviceData(), texture.byteSize());
        computeHistogram(bytes, texture.pixelFormat(), texture.width(), texture.height(),
                         histogramSamplingStep(texture.width(), texture.height()), histogram);
        return true;
    });
    if (counted) {
        adjustment->histogram_ = histogram;
        adjustment->pixelFormat_ = texture.pixelFormat();
        adjustment->width_ = texture.width();
        adjustment->height_ = texture.height();
        adjustment->open_ = true;
        adjustment->watchDocument(*document, *layer);
        // The texture OK will write is made ready meanwhile, off the main thread.
        prepareReplacementLayerTexture(*document, texture, false, context);
    }
    return adjustment;
}

// The layer is searched by id in the current tree at each call, so one that was removed since
// begin() gives null.
std::shared_ptr<Layer> LevelsAdjustment::findLayer() const {
    const std::shared_ptr<Document> document = document_.lock();
    if (!document)
        return nullptr;
    const std::optional<LayerNode> node = Document::findNode(layerID_, document->rootNodes());
    if (!node || !node->isLayer())
        return nullptr;
    return node->layer();
}

// The same texture object is not enough: its format and size must also be those noted by begin().
// An expired texture_ locks to null and cannot match, because the layer's own texture is tested
// for null first.
bool LevelsAdjustment::holdsAdjustedTexture(const Layer& layer) const {
    const gpu::TexturePtr& texture = layer.texture();
    return texture && texture == texture_.lock() && texture->pixelFormat() == pixelFormat_ &&
           texture->width() == width_ && texture->height() == height_;
}

// Writes no pixels; it stores the record that commit() will use. When the document, layer or
// texture no longer fits, the previous record stays.
void LevelsAdjustment::preview(float blackPoint, float whitePoint, float gamma) {
    if (!isOpen())
        return;
    const std::shared_ptr<Document> document = document_.lock();
    const std::shared_ptr<Layer> layer = findLayer();
    if (!document || !layer || !holdsAdjustedTexture(*layer))
        return;
    const SelectionPtr& selection = document->selection();
    record_ = makeLevelsRecord(document->colorMode(), selection && selection->hasSelection(),
                               blackPoint, whitePoint, gamma);
}

// dragging_ keeps the calls to the thumbnail manager in pairs: a second beginDrag() during a drag
// is ignored, and so is an endDrag() without one.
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
    document->thumbnailManager().endContinuousEditing(*document);
}

// Two routes lead to the same result. With a replacement texture, the pass reads the old texture,
// writes the new one, and the two are swapped; without one, a snapshot is taken and the pass
// writes in place. On both routes the undo step is created only after the pass succeeded.
void LevelsAdjustment::commit() {
    const std::shared_ptr<Document> document = document_.lock();
    const std::shared_ptr<Layer> layer = findLayer();
    if (!isOpen() || !document || !layer || !holdsAdjustedTexture(*layer)) {
        close(document.get());
        return;
    }
    // Our own step must not read as a change under the adjustment.
    stopWatching();
    // An owning copy, not a reference into the layer, so that it can be moved into the swap below.
    gpu::TexturePtr texture = layer->texture();
    gpu::Texture* mask = nullptr;
    if (const SelectionPtr& selection = document->selection();
        selection && selection->hasSelection())
        mask = selection->maskTexture()->texture().get();
    // OK without a preview records a step that leaves the pixels as they are.
    gpu::LevelsRecord record =
        record_ ? *record_ : makeLevelsRecord(document->colorMode(), false, 0, 255, 1);
    // Overrides the flag from the last preview, since the selection may have changed after it. It
    // has to agree with whether this pass binds a mask at index 1.
    record.selectionFlag = mask != nullptr ? 1 : 0;
    // A null source leaves index 2 unbound, which is the in-place case. The record is captured by
    // reference, so the pass uses the flag set just above.
    const auto adjust = [&](gpu::Texture& destination, gpu::Texture* source) {
        return context_.dispatch(context_.levelsPipeline, destination,
                                 [&](gpu::ComputeCommandEncoder& encoder) {
                                     encoder.setTexture(&destination, 0);
                                     if (mask != nullptr)
                                         encoder.setTexture(mask, 1);
                                     encoder.setBytes(&record, sizeof record, 0);
                                     if (source != nullptr)
                                         encoder.setTexture(source, 2);
                                 });
    };
    // One pass from the layer into a texture the device already holds; the old texture is
    // then the step's snapshot as it is, compressed later in the background.
    if (gpu::TexturePtr replacement =
            replacementLayerTexture(*document, *texture, false, context_)) {
        // If the snapshot or the pass fails here, the layer still has its old texture, as the pass
        // writes only to the replacement.
        const TextureSnapshotPtr before = TextureSnapshot::adopt(texture);
        if (!before || !adjust(*replacement, texture.get())) {
            close(document.get());
            return;
        }
        // Handed over, not kept: a snapshot whose texture is still held elsewhere copies it.
        swapInLayerTexture(*document, *layer, std::move(texture), std::move(replacement), before,
                           std::make_unique<LevelsOperation>(QStringLiteral("Levels"), document,
                                                             layerID_, before, nullptr, context_),
                           context_);
    } else {
        // The pass overwrites the layer's own texture on this route, so the snapshot has to be
        // taken before it.
        const TextureSnapshotPtr before = TextureSnapshot::create(*texture, std::nullopt, context_);
        if (!before || !adjust(*texture, nullptr)) {
            close(document.get());
            return;
        }
        document->undoStack().push(std::make_unique<LevelsOperation>(
            QStringLiteral("Levels"), document, layerID_, before, nullptr, context_));
        before->startCompression(context_);
    }
    // Both routes arrive here with changed pixels, so the dirty mark, the compositing request and
    // the thumbnail are handled once for both.
    document->setIsDirty(true);
    document->setNeedsCompositing(true);
    document->thumbnailManager().markLayerDirty(layerID_, *document);
    close(document.get());
}

void LevelsAdjustment::cancel() {
    // The document may already be gone; close() then gets null and skips the thumbnail manager.
    close(document_.lock().get());
}

// Ends a drag still in progress, so that the thumbnail manager is not left in continuous editing.
// Dropping the record keeps old settings from being used again.
void LevelsAdjustment::close(Document* document) {
    stopWatching();
    if (dragging_ && document != nullptr) {
        dragging_ = false;
        document->thumbnailManager().endContinuousEditing(*document);
    }
    open_ = false;
    histogram_ = {};
    record_.reset();
}

void LevelsAdjustment::watchDocument(Document& document, Layer& layer) {
    // Every push, undo and redo moves the undo index (the list alone changes before a push
    // moves it, or when an opacity step merges into the last one, which leaves pixels alone).
    UndoStack* undoStack = &document.undoStack();
    // One handler serves all six signals and takes none of their arguments. Passing this as the
    // context object also ties the connections to its lifetime.
    const auto changed = [this] { endAfterChange(); };
    connections_ = {
        connect(undoStack, &UndoStack::currentIndexChanged, this, changed),
        connect(&document, &Document::canvasWidthChanged, this, changed),
        connect(&document, &Document::canvasHeightChanged, this, changed),
        connect(&document, &Document::colorModeChanged, this, changed),
        connect(&layer, &Layer::textureChanged, this, changed),
        connect(&document, &QObject::destroyed, this, changed),
    };
}

void LevelsAdjustment::stopWatching() {
    // Clearing the list afterwards lets this run repeatedly, as it does when commit() stops
    // watching and close() does so again.
    for (const QMetaObject::Connection& connection : connections_)
        disconnect(connection);
    connections_.clear();
}

void LevelsAdjustment::endAfterChange() {
    if (!isOpen())
        return;
    // Cut first, so that further signals from the same change do not come back here.
    stopWatching();
    // The layer was never written: nothing to put back.
    close(document_.lock().get());
    // Emitted last, when the adjustment is already closed: receivers see its final state, and
    // nothing here touches the object afterwards.
    emit interrupted();
}

}  // namespace velvik
