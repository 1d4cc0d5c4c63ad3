#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/ImageFileFormat.h"
#include "engine/LayerNode.h"
#include "engine/Selection.h"
#include "engine/ThumbnailManager.h"
#include "engine/Tool.h"
#include "engine/ToolVariants.h"
#include "engine/TreePosition.h"
#include "engine/UndoStack.h"
#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik {

class Layer;
class LayerFolder;

// The size of the shape a selection tool is dragging, in canvas pixels.
struct DragSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const DragSize&, const DragSize&) = default;
};

// Which colour channels the canvas shows: 1 shows, 0 hides.
struct ChannelVisibility {
    std::int32_t red = 1;
    std::int32_t green = 1;
    std::int32_t blue = 1;
    friend bool operator==(const ChannelVisibility&, const ChannelVisibility&) = default;
};

// One open image: canvas size and colour mode, the layer tree and the selected node, the
// selection, the display textures the canvas draws from, the view state (zoom, scroll offset,
// cursor position), the undo history, the thumbnail refresh, the file it came from, the tool
// last used with it and its two colours.
//
// Held by std::shared_ptr (the window's document list owns it; everything else refers to it
// weakly) and made only by create() or createEmpty(). Used and released on the main thread.
//
// Every field but the three constants (id, undoStack, thumbnailManager) has a getter, a setter
// and a <field>Changed() signal. Setters marked "compares" store an equal value silently (two
// absent optionals are equal; points compare exactly); "always reports" emits on every
// assignment. Only setSelectedNodeID posts a notification.
class Document : public QObject, public std::enable_shared_from_this<Document> {
    Q_OBJECT

public:
    using ImageFileFormat = ::velvik::ImageFileFormat;

    // The folder whose children hold a node, and the node's index in them.
    struct ParentFolder {
        std::shared_ptr<LayerFolder> folder;
        std::int64_t index = 0;
    };

    // Zoom factors (view points per document pixel) of the zoom table, indexes 0...28.
    static constexpr std::array<double, 29> zoomLevels = {
        0.01, 0.015,     0.02, 0.03,      0.04, 0.05, 0.0625, 1.0 / 12.0, 0.125, 1.0 / 6.0,
        0.25, 1.0 / 3.0, 0.5,  2.0 / 3.0, 1.0,  2.0,  3.0,    4.0,        5.0,   6.0,
        7.0,  8.0,       12.0, 16.0,      32.0, 64.0, 100.0,  200.0,      400.0};
    static constexpr std::int64_t kActualSizeZoomIndex = 14;
    static constexpr std::int64_t kMaxZoomIndex = 28;

    // Messages of the only creation failure, a texture the device cannot create.
    static const QString kDisplayTextureFailure;  // "Failed to create display texture"
    static const QString kLayerTextureFailure;    // "Failed to create layer texture"

    // A new blank document: display textures of the canvas size, one opaque white layer named
    // "Background" (selected, which posts "activeLayerChanged") and its thumbnails. Null when a
    // texture cannot be created (a side outside 1...16384, the device's memory limit); then
    // *failureMessage, when given, receives kDisplayTextureFailure or kLayerTextureFailure and
    // nothing is posted.
    static std::shared_ptr<Document> create(const QString& name, std::int64_t canvasWidth,
                                            std::int64_t canvasHeight, ColorMode colorMode,
                                            const gpu::GpuContext& context,
                                            QString* failureMessage = nullptr);
    // A document with every default but no layer and no display textures, for the document
    // reader and image import, which build the tree themselves and then call
    // createDisplayTextures and thumbnailManager().generateAllThumbnails. Never fails.
    static std::shared_ptr<Document> createEmpty(const QString& name, std::int64_t canvasWidth,
                                                 std::int64_t canvasHeight, ColorMode colorMode);

    ~Document() override;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The pair of textures the canvas is shown with.
    struct DisplayTextures {
        gpu::TexturePtr composited;
        gpu::TexturePtr checkerboard;
    };

    // Replaces compositedTexture and checkerboardTexture with new display textures (private,
    // shader read/write and render target) of the current canvas size in the display format of
    // the colour mode, with the checkerboard (8-pixel squares, drawn when first read). Does not
    // set needsCompositing. All or nothing: when either texture cannot be created, both fields keep
    // their previous textures, *failureMessage (when given) receives kDisplayTextureFailure and
    // false is returned.
    bool createDisplayTextures(const gpu::GpuContext& context, QString* failureMessage = nullptr);
    // The display textures createDisplayTextures makes, for a canvas of width x height in
    // colorMode: the composited texture transparent, the checkerboard drawn. None when either
    // texture cannot be created or drawn. Touches no document, so it may run on any thread
    // (beside the other work of a command that changes the canvas size or mode).
    static std::optional<DisplayTextures> makeDisplayTextures(std::int64_t width,
                                                              std::int64_t height,
                                                              ColorMode colorMode,
                                                              const gpu::GpuContext& context);
    // Sets both display textures, made by makeDisplayTextures for the current canvas size and
    // colour mode.
    void setDisplayTextures(DisplayTextures textures);

    // Steps the undo stack back (forward) by one operation, even when there is none to step,
    // then sets isDirty and needsCompositing and posts "undoRedoPerformed". When the step
    // fails, nothing changed: no flag is set, nothing is posted, and the failure (with the text
    // for the user's alert) is returned.
    UndoStepResult undo();
    UndoStepResult redo();

    // ---- walks over node lists (iterative, so deep nesting cannot overflow the stack) ----

    // The first node in nodes or below it (depth-first, pre-order, index 0 first) with the id.
    static std::optional<LayerNode> findNode(const QUuid& id, const std::vector<LayerNode>& nodes);
    // The folder at any depth below nodes whose children hold the id, with that child's index.
    // A folder's own children are looked at before its subfolders, lower folders first.
    static std::optional<ParentFolder> findParentFolder(const QUuid& id,
                                                        const std::vector<LayerNode>& nodes);
    static bool nodeHasID(const LayerNode& node, const QUuid& id);
    // Every layer in nodes and their folders, depth-first, index 0 first; no folders.
    static std::vector<std::shared_ptr<Layer>> allLayers(const std::vector<LayerNode>& nodes);
    // The number of layers in nodes and their folders (folders do not count).
    static std::int64_t countLayers(const std::vector<LayerNode>& nodes);

    // ---- queries ----

    // Where the node with the id stands; none when no list of the tree holds it.
    std::optional<TreePosition> treePosition(const QUuid& id) const;
    // The node (layer or folder) whose id is selectedNodeID; none when absent or not found.
    std::optional<LayerNode> selectedLayer() const;
    // Bytes of all layer textures and layer mask textures (display textures and the selection
    // are not counted).
    std::int64_t totalTextureMemory() const;
    // Exactly one root node, a layer with a texture and no mask.
    bool isSinglePlainLayer() const;

    // ---- zoom ----

    // The current zoom factor: customZoomLevel when present, else zoomLevels[zoomLevelIndex].
    double zoom() const;
    // The zoom as shown: "12x" or "9.5x" above 8, else a percentage truncated to two decimals
    // ("100%", "8.33%"). Independent of the process locale.
    QString zoomDisplayText() const;
    // One table step; from a custom zoom, the next table level above (below) it.
    void zoomIn();
    void zoomOut();
    // Zoom 1 (the table's level 14); the viewport offset is left to the canvas view.
    void zoomActualSize();
    // A custom zoom that fits the canvas with a 40-point margin in a view of the given size
    // (points), within 0.01...400, and a zero offset. Nothing when a side is 40 or less.
    void zoomToFit(double viewWidth, double viewHeight);
    // The largest table level at most the size that fits (and at most 1), a zero offset, and
    // needsInitialZoom cleared.
    void applyInitialZoom(double viewWidth, double viewHeight);

    // ---- fields ----

    QUuid id() const { return id_; }

    const QString& name() const { return name_; }
    void setName(const QString& name);  // compares

    std::int64_t canvasWidth() const { return canvasWidth_; }
    void setCanvasWidth(std::int64_t width);  // compares
    std::int64_t canvasHeight() const { return canvasHeight_; }
    void setCanvasHeight(std::int64_t height);  // compares

    // Fixes the pixel formats of all layer and display textures.
    ColorMode colorMode() const { return colorMode_; }
    void setColorMode(ColorMode colorMode);  // compares

    // The root list of the layer tree, bottom-first.
    const std::vector<LayerNode>& rootNodes() const { return rootNodes_; }
    void setRootNodes(std::vector<LayerNode> nodes);  // always reports

    // Compares; a change (also from or to none) posts "activeLayerChanged" on the default
    // notification centre, with no object, after the signal.
    const std::optional<QUuid>& selectedNodeID() const { return selectedNodeID_; }
    void setSelectedNodeID(std::optional<QUuid> id);

    // The flattened image, written by the canvas's compositing; null until created.
    const gpu::TexturePtr& compositedTexture() const { return compositedTexture_; }
    void setCompositedTexture(gpu::TexturePtr texture);  // always reports

    const std::optional<QImage>& compositeThumbnailImage() const {
        return compositeThumbnailImage_;
    }
    void setCompositeThumbnailImage(std::optional<QImage> image);  // compares
    const std::vector<std::optional<QImage>>& compositeChannelThumbnails() const {
        return compositeChannelThumbnails_;
    }
    void setCompositeChannelThumbnails(std::vector<std::optional<QImage>> images);  // compares

    // Set by every pixel change, cleared by the canvas when it composites.
    bool needsCompositing() const { return needsCompositing_; }
    void setNeedsCompositing(bool needsCompositing);  // compares

    // The hash of the tree's opacities, blend modes and visibility that compositedTexture was
    // made from (the compositors' own hash; none until one composites, or once the texture is
    // replaced). Property changes do not set needsCompositing, so a compositor compares this
    // to decide whether the texture is current. It lives here, not with a compositor, because
    // one compositor serves several documents, whose trees may hash alike. Not reported.
    const std::optional<std::int64_t>& compositedTreeHash() const { return compositedTreeHash_; }
    void setCompositedTreeHash(std::optional<std::int64_t> hash) { compositedTreeHash_ = hash; }

    // The canvas composites only what its view shows, so the full composite is made when a
    // reader of the whole flattened image asks for it. The canvas that shows the document
    // sets how; compositeForReading runs it (it composites when needsCompositing is set or the
    // tree's properties changed since; true when the composited texture is then current), and
    // without one takes the texture as it is.
    using Compositor = bool (*)(Document& document);
    void setCompositor(Compositor compositor) { compositor_ = compositor; }
    bool compositeForReading();

    const gpu::TexturePtr& checkerboardTexture() const { return checkerboardTexture_; }
    void setCheckerboardTexture(gpu::TexturePtr texture);  // always reports

    // Index into zoomLevels. Compares; a value outside 0...28 is stored clamped into it.
    std::int64_t zoomLevelIndex() const { return zoomLevelIndex_; }
    void setZoomLevelIndex(std::int64_t index);
    // A zoom factor that is no table level; when present it is the zoom.
    const std::optional<double>& customZoomLevel() const { return customZoomLevel_; }
    void setCustomZoomLevel(std::optional<double> zoom);  // compares

    // Scroll offset of the canvas view in document pixels.
    QPointF viewportOffset() const { return viewportOffset_; }
    void setViewportOffset(QPointF offset);  // compares (exactly)
    // Document position under the mouse; none off the canvas.
    const std::optional<QPointF>& cursorDocumentPosition() const { return cursorDocumentPosition_; }
    void setCursorDocumentPosition(std::optional<QPointF> position);  // compares (exactly)
    const std::optional<DragSize>& dragSize() const { return dragSize_; }
    void setDragSize(std::optional<DragSize> size);  // always reports

    // The document's undo history (limits of a new UndoStack).
    UndoStack& undoStack() { return undoStack_; }
    const UndoStack& undoStack() const { return undoStack_; }
    // The document's thumbnail refresh.
    ThumbnailManager& thumbnailManager() { return thumbnailManager_; }
    const ThumbnailManager& thumbnailManager() const { return thumbnailManager_; }

    // Unsaved changes.
    bool isDirty() const { return isDirty_; }
    void setIsDirty(bool isDirty);  // compares

    // The file the document was opened from or last saved to.
    const std::optional<QUrl>& sourceFileURL() const { return sourceFileURL_; }
    void setSourceFileURL(std::optional<QUrl> url);  // compares
    // The image type it was opened from; none for a native document.
    const std::optional<ImageFileFormat>& sourceFileFormat() const { return sourceFileFormat_; }
    void setSourceFileFormat(std::optional<ImageFileFormat> format);  // compares

    // The canvas applies the initial zoom once while this is set.
    bool needsInitialZoom() const { return needsInitialZoom_; }
    void setNeedsInitialZoom(bool needsInitialZoom);  // compares

    // The tool last used with this document and the variant chosen in each palette cell;
    // ToolState writes and restores them.
    Tool selectedTool() const { return selectedTool_; }
    void setSelectedTool(Tool tool);  // compares
    const ToolVariants& selectedVariants() const { return selectedVariants_; }
    void setSelectedVariants(ToolVariants variants);  // compares

    // sRGB colours.
    const QColor& foregroundColor() const { return foregroundColor_; }
    void setForegroundColor(const QColor& color);  // compares
    const QColor& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);  // compares

    // Null until the first command or tool that selects creates it.
    const SelectionPtr& selection() const { return selection_; }
    void setSelection(SelectionPtr selection);  // always reports

    const ChannelVisibility& channelVisibility() const { return channelVisibility_; }
    void setChannelVisibility(ChannelVisibility visibility);  // compares (all three)

Q_SIGNALS:
    void nameChanged();
    void canvasWidthChanged();
    void canvasHeightChanged();
    void colorModeChanged();
    void rootNodesChanged();
    void selectedNodeIDChanged();
    void compositedTextureChanged();
    void compositeThumbnailImageChanged();
    void compositeChannelThumbnailsChanged();
    void needsCompositingChanged();
    void checkerboardTextureChanged();
    void zoomLevelIndexChanged();
    void customZoomLevelChanged();
    void viewportOffsetChanged();
    void cursorDocumentPositionChanged();
    void dragSizeChanged();
    void isDirtyChanged();
    void sourceFileURLChanged();
    void sourceFileFormatChanged();
    void needsInitialZoomChanged();
    void selectedToolChanged();
    void selectedVariantsChanged();
    void foregroundColorChanged();
    void backgroundColorChanged();
    void selectionChanged();
    void channelVisibilityChanged();

private:
    // Sets the flags and posts the notification after a step that ran.
    UndoStepResult finishUndoStep(UndoStepResult result);
    Document(const QString& name, std::int64_t canvasWidth, std::int64_t canvasHeight,
             ColorMode colorMode);

    const QUuid id_;
    QString name_;
    std::int64_t canvasWidth_;
    std::int64_t canvasHeight_;
    ColorMode colorMode_;
    std::vector<LayerNode> rootNodes_;
    std::optional<QUuid> selectedNodeID_;
    gpu::TexturePtr compositedTexture_;
    std::optional<std::int64_t> compositedTreeHash_;
    std::optional<QImage> compositeThumbnailImage_;
    std::vector<std::optional<QImage>> compositeChannelThumbnails_;
    bool needsCompositing_ = true;
    Compositor compositor_ = nullptr;
    gpu::TexturePtr checkerboardTexture_;
    std::int64_t zoomLevelIndex_ = kActualSizeZoomIndex;
    std::optional<double> customZoomLevel_;
    QPointF viewportOffset_{0, 0};
    std::optional<QPointF> cursorDocumentPosition_;
    std::optional<DragSize> dragSize_;
    UndoStack undoStack_;
    ThumbnailManager thumbnailManager_;
    bool isDirty_ = false;
    std::optional<QUrl> sourceFileURL_;
    std::optional<ImageFileFormat> sourceFileFormat_;
    bool needsInitialZoom_ = true;
    Tool selectedTool_ = Tool::hand;
    ToolVariants selectedVariants_;
    QColor foregroundColor_{0, 0, 0};
    QColor backgroundColor_{255, 255, 255};
    SelectionPtr selection_;
    ChannelVisibility channelVisibility_;
};

using DocumentPtr = std::shared_ptr<Document>;

}  // namespace velvik
