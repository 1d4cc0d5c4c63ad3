/*
 * Builds documents and holds the setters through which their state changes. create makes the
 * display textures first, then a white background layer, and fills in the tree, selection and
 * thumbnails only once every texture exists. Most setters pass through one of two helpers, one
 * reporting only a changed value and the other reporting each assignment. Display textures are
 * made from the stored canvas size and colour mode, so those must be set before
 * createDisplayTextures is called. Undo and redo share one ending that marks the document changed
 * and announces the step.
 */
#include "engine/Document.h"

#include <QThread>

#include "engine/Layer.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "engine/Observable.h"

#include <algorithm>

namespace velvik {
namespace {

constexpr float kCheckerboardSquareSize = 8.0f;

// Both display textures are made from this one descriptor, so they agree in size and format.
gpu::TextureDescriptor displayTextureDescriptor(std::int64_t width, std::int64_t height,
                                                ColorMode mode) {
    gpu::TextureDescriptor descriptor;
    descriptor.format = displayPixelFormat(mode);
    descriptor.width = width;
    descriptor.height = height;
    descriptor.storageMode = gpu::StorageMode::Private;
    descriptor.usage =
        gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite | gpu::TextureUsageRenderTarget;
    return descriptor;
}

// Callers may pass null when they do not want the text; the failure itself is told by the return
// value.
void setFailure(QString* failureMessage, const QString& message) {
    if (failureMessage != nullptr)
        *failureMessage = message;
}

// QPointF's own == is a fuzzy comparison; the view state compares exactly.
bool samePoint(const QPointF& a, const QPointF& b) {
    // A NaN coordinate is unequal even to itself, so storing one again counts as a change.
    return a.x() == b.x() && a.y() == b.y();
}

bool samePoint(const std::optional<QPointF>& a, const std::optional<QPointF>& b) {
    if (a.has_value() != b.has_value())
        return false;
    // Both sides are present or both absent here; two absent points are equal, and only present
    // ones are dereferenced.
    return !a.has_value() || samePoint(*a, *b);
}

}  // namespace

const QString Document::kDisplayTextureFailure = QStringLiteral("Failed to create display texture");
const QString Document::kLayerTextureFailure = QStringLiteral("Failed to create layer texture");

// Each document gets a fresh id, even when the name and size repeat. The display textures stay
// null until they are set, so a document from createEmpty has nothing to show yet.
Document::Document(const QString& name, std::int64_t canvasWidth, std::int64_t canvasHeight,
                   ColorMode colorMode)
    : id_(QUuid::createUuid()),
      name_(name),
      canvasWidth_(canvasWidth),
      canvasHeight_(canvasHeight),
      colorMode_(colorMode) {}

Document::~Document() {
    // A QObject with timers ends on the thread that owns it (the main thread); work on other
    // threads must hand its last reference back there.
    Q_ASSERT(thread() == QThread::currentThread());
}

std::shared_ptr<Document> Document::createEmpty(const QString& name, std::int64_t canvasWidth,
                                                std::int64_t canvasHeight, ColorMode colorMode) {
    // The constructor is private, which std::make_shared could not reach, so the pointer is built
    // from new here.
    return std::shared_ptr<Document>(new Document(name, canvasWidth, canvasHeight, colorMode));
}

std::shared_ptr<Document> Document::create(const QString& name, std::int64_t canvasWidth,
                                           std::int64_t canvasHeight, ColorMode colorMode,
                                           const gpu::GpuContext& context,
                                           QString* failureMessage) {
    // On an early return below, this only reference goes away and the half-built document with it,
    // before any selection has been announced.
    std::shared_ptr<Document> document = createEmpty(name, canvasWidth, canvasHeight, colorMode);
    if (!document->createDisplayTextures(context, failureMessage))
        return nullptr;

    gpu::TexturePtr texture = makeLayerTexture(canvasWidth, canvasHeight, colorMode, context);
    // A background that could not be painted white would open as a transparent layer.
    if (!texture || !context.clear(*texture, colorMode, gpu::Rgba{1, 1, 1, 1})) {
        setFailure(failureMessage, kLayerTextureFailure);
        return nullptr;
    }
    auto background =
        std::make_shared<Layer>(QUuid::createUuid(), QStringLiteral("Background"), texture);

    // The tree is set before the selection, so that whoever hears of the new active layer can
    // already find its node in the tree. Thumbnails come last because they are generated from the
    // finished document.
    document->setRootNodes({LayerNode(background)});
    document->setSelectedNodeID(background->id());
    document->thumbnailManager().generateAllThumbnails(*document);
    return document;
}

bool Document::createDisplayTextures(const gpu::GpuContext& context, QString* failureMessage) {
    // Both textures exist before either field changes, so that a failure leaves the document
    // with the pair it had: callers must never go on with only one of them.
    std::optional<DisplayTextures> textures =
        makeDisplayTextures(canvasWidth_, canvasHeight_, colorMode_, context);
    // The textures are still held in a local here, so returning now leaves the fields, and the
    // hash of the last composite, as they were.
    if (!textures) {
        setFailure(failureMessage, kDisplayTextureFailure);
        return false;
    }
    setDisplayTextures(std::move(*textures));
    return true;
}

std::optional<Document::DisplayTextures> Document::makeDisplayTextures(
    std::int64_t width, std::int64_t height, ColorMode colorMode, const gpu::GpuContext& context) {
    // Works from its arguments alone and reads no document field, so a command can prepare
    // textures for a size or mode the document does not have yet.
    const gpu::TextureDescriptor descriptor = displayTextureDescriptor(width, height, colorMode);
    // The composited texture is read before the first composite (thumbnails, trim) and must
    // start transparent. The canvas draws its checkerboard itself and never reads this one, so
    // it is drawn only when something first reads it: until then its canvas-size pages cost
    // no memory.
    gpu::TexturePtr composited = context.device->makeTexture(descriptor);
    // The checkerboard is tried only when the composited texture exists, so one null test below
    // covers the failure of either.
    gpu::TexturePtr checkerboard =
        composited ? context.makeCheckerboardTexture(descriptor, kCheckerboardSquareSize) : nullptr;
    if (!checkerboard)
        return std::nullopt;
    return DisplayTextures{std::move(composited), std::move(checkerboard)};
}

// The two fields change one after the other, each with its own signal: a slot run directly by
// compositedTextureChanged still finds the previous checkerboard. Setting the composited texture
// also forgets the tree hash.
void Document::setDisplayTextures(DisplayTextures textures) {
    setCompositedTexture(std::move(textures.composited));
    setCheckerboardTexture(std::move(textures.checkerboard));
}

UndoStepResult Document::undo() {
    return finishUndoStep(undoStack_.undo());
}

UndoStepResult Document::redo() {
    return finishUndoStep(undoStack_.redo());
}

// Both flags are set before the notification goes out, so an observer that reads them finds the
// document already dirty and due for compositing. A failed step returns ahead of all three.
UndoStepResult Document::finishUndoStep(UndoStepResult result) {
    if (!result)
        return result;
    setIsDirty(true);
    setNeedsCompositing(true);
    NotificationCenter::defaultCenter().post(notifications::undoRedoPerformed);
    return result;
}

// ---- setters ----

void Document::setName(const QString& name) {
    storeCompared(this, name_, name, &Document::nameChanged);
}

void Document::setCanvasWidth(std::int64_t width) {
    storeCompared(this, canvasWidth_, width, &Document::canvasWidthChanged);
}

void Document::setCanvasHeight(std::int64_t height) {
    storeCompared(this, canvasHeight_, height, &Document::canvasHeightChanged);
}

// Stores the mode and converts nothing: layer and display textures keep their formats until they
// are replaced, so a mode change has to come with new textures.
void Document::setColorMode(ColorMode colorMode) {
    storeCompared(this, colorMode_, colorMode, &Document::colorModeChanged);
}

// Reports even when the new list equals the old one, so assigning the same nodes again still
// reaches the listeners.
void Document::setRootNodes(std::vector<LayerNode> nodes) {
    storeReported(this, rootNodes_, std::move(nodes), &Document::rootNodesChanged);
}

// The notification hangs on the comparison: selecting the node that is already selected, or
// clearing an empty selection, posts nothing. The id is not checked against the tree.
void Document::setSelectedNodeID(std::optional<QUuid> id) {
    if (storeCompared(this, selectedNodeID_, std::move(id), &Document::selectedNodeIDChanged))
        NotificationCenter::defaultCenter().post(notifications::activeLayerChanged);
}

// The hash is dropped before the signal, not after it, so that a slot which composites at once and
// stores a new hash does not lose it.
void Document::setCompositedTexture(gpu::TexturePtr texture) {
    compositedTreeHash_.reset();  // a new texture holds no composite yet
    storeReported(this, compositedTexture_, std::move(texture),
                  &Document::compositedTextureChanged);
}

void Document::setCompositeThumbnailImage(std::optional<QImage> image) {
    storeCompared(this, compositeThumbnailImage_, std::move(image),
                  &Document::compositeThumbnailImageChanged);
}

void Document::setCompositeChannelThumbnails(std::vector<std::optional<QImage>> images) {
    storeCompared(this, compositeChannelThumbnails_, std::move(images),
                  &Document::compositeChannelThumbnailsChanged);
}

void Document::setNeedsCompositing(bool needsCompositing) {
    storeCompared(this, needsCompositing_, needsCompositing, &Document::needsCompositingChanged);
}

// Without a compositor the answer only tells whether a texture exists; needsCompositing is not
// consulted, so the pixels may be older than the layers.
bool Document::compositeForReading() {
    if (compositor_ == nullptr)
        return compositedTexture_ != nullptr;
    return compositor_(*this);
}

void Document::setCheckerboardTexture(gpu::TexturePtr texture) {
    storeReported(this, checkerboardTexture_, std::move(texture),
                  &Document::checkerboardTextureChanged);
}

void Document::setZoomLevelIndex(std::int64_t index) {
    // The index reads the zoom table, so a value from outside (a file, a caller's arithmetic)
    // must never leave it.
    const std::int64_t clamped = std::clamp<std::int64_t>(index, 0, kMaxZoomIndex);
    // Clamping comes before the comparison: at index 28 a request for 29 becomes 28 again and
    // emits nothing, while -1 becomes 0.
    storeCompared(this, zoomLevelIndex_, clamped, &Document::zoomLevelIndexChanged);
}

void Document::setCustomZoomLevel(std::optional<double> zoom) {
    storeCompared(this, customZoomLevel_, zoom, &Document::customZoomLevelChanged);
}

// Compared before the store and signalled after it, so that the test sees the old offset and a
// slot reads the new one. The shared helper is not used because it would not go through samePoint.
void Document::setViewportOffset(QPointF offset) {
    const bool changed = !samePoint(viewportOffset_, offset);
    viewportOffset_ = offset;
    if (changed)
        Q_EMIT viewportOffsetChanged();
}

// Moving on or off the canvas counts as a change too, since a present and an absent position
// differ.
void Document::setCursorDocumentPosition(std::optional<QPointF> position) {
    const bool changed = !samePoint(cursorDocumentPosition_, position);
    cursorDocumentPosition_ = position;
    if (changed)
        Q_EMIT cursorDocumentPositionChanged();
}

// Each assignment is reported, so a drag that sets the same size again still notifies its
// listeners.
void Document::setDragSize(std::optional<DragSize> size) {
    storeReported(this, dragSize_, size, &Document::dragSizeChanged);
}

void Document::setIsDirty(bool isDirty) {
    storeCompared(this, isDirty_, isDirty, &Document::isDirtyChanged);
}

void Document::setSourceFileURL(std::optional<QUrl> url) {
    storeCompared(this, sourceFileURL_, std::move(url), &Document::sourceFileURLChanged);
}

void Document::setSourceFileFormat(std::optional<ImageFileFormat> format) {
    storeCompared(this, sourceFileFormat_, format, &Document::sourceFileFormatChanged);
}

void Document::setNeedsInitialZoom(bool needsInitialZoom) {
    storeCompared(this, needsInitialZoom_, needsInitialZoom, &Document::needsInitialZoomChanged);
}

void Document::setSelectedTool(Tool tool) {
    storeCompared(this, selectedTool_, tool, &Document::selectedToolChanged);
}

void Document::setSelectedVariants(ToolVariants variants) {
    storeCompared(this, selectedVariants_, std::move(variants), &Document::selectedVariantsChanged);
}

void Document::setForegroundColor(const QColor& color) {
    storeCompared(this, foregroundColor_, color, &Document::foregroundColorChanged);
}

void Document::setBackgroundColor(const QColor& color) {
    storeCompared(this, backgroundColor_, color, &Document::backgroundColorChanged);
}

// Reports even when handed the pointer it already holds. Null is accepted and leaves the document
// without a selection object.
void Document::setSelection(SelectionPtr selection) {
    storeReported(this, selection_, std::move(selection), &Document::selectionChanged);
}

void Document::setChannelVisibility(ChannelVisibility visibility) {
    storeCompared(this, channelVisibility_, visibility, &Document::channelVisibilityChanged);
}

}  // namespace velvik
