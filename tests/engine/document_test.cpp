/*
 * Pins down how Document behaves from outside: what create and createEmpty leave in a new one, how
 * its display textures are replaced, how undo and redo mark it, when its setters notify, and how a
 * color becomes hex text. Tests that need textures make their own context, while the others use
 * createEmpty, which takes none. SignalCounter counts the signals of one document and PostCounter
 * the posted notifications. Both must be built before the action they measure, and after any setup
 * that would notify too. Texture contents are compared as the raw bytes from storedBytes.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <functional>

#include "DocumentTestSupport.h"
#include "EngineTestContext.h"
#include "ObservationRules.h"
#include "engine/ColorHexString.h"
#include "engine/Document.h"
#include "engine/Notifications.h"
#include "engine/UndoableOperation.h"
#include "gpu/Half.h"

namespace velvik {
namespace {

using testing::PostCounter;
using testing::SignalCounter;
using testing::storedBytes;

// The bytes of one opaque white pixel in a layer format.
std::vector<std::uint8_t> whitePixel(gpu::PixelFormat format) {
    switch (format) {
        case gpu::PixelFormat::RG8Unorm:
        case gpu::PixelFormat::RGBA8Unorm:
            // A full 8-bit unorm channel is 0xFF, so white is that byte repeated over the pixel: 2
            // bytes for RG8Unorm and 4 for RGBA8Unorm.
            return std::vector<std::uint8_t>(gpu::bytesPerPixel(format), 0xFF);
        case gpu::PixelFormat::RG16Unorm:
            // Two 16-bit channels at 0xFFFF. Both bytes of a channel are equal, so byte order
            // plays no part.
            return {0xFF, 0xFF, 0xFF, 0xFF};
        case gpu::PixelFormat::RGBA16Float: {
            // 1.0 as a half is 0x3C00, whose two bytes differ, so this pixel cannot be a plain
            // fill. The value is copied as it lies in memory to offsets 0, 2, 4 and 6, which keeps
            // the byte order of the machine.
            const std::uint16_t one = gpu::floatToHalf(1.0f);
            std::vector<std::uint8_t> bytes(8);
            for (int c = 0; c < 4; ++c)
                std::memcpy(&bytes[2 * c], &one, 2);
            return bytes;
        }
        // The caller wraps its index by the size of the result, so a layer format added to
        // kModeCases needs its own case here first.
        default:
            return {};
    }
}

// What a color mode decides about a new document. The layer format and the display format are
// listed apart because they differ for grayscale: its layers have two channels, but the display
// textures have four in every mode.
struct ModeCase {
    ColorMode mode;
    gpu::PixelFormat layerFormat;
    gpu::PixelFormat displayFormat;
    // Fewer than the channels of the layer format: 1 of 2 for grayscale and 3 of 4 for RGB.
    std::size_t channelThumbnails;
};

// The display format follows the bit depth, not the number of channels: both 8-bit modes use
// RGBA8Unorm and both 16-bit modes use RGBA16Float. Layers of rgb16 are half floats, whereas those
// of grayscale16 are 16-bit unorm. A new mode needs a row here to be covered by the defaults test.
const ModeCase kModeCases[] = {
    {ColorMode::grayscale8, gpu::PixelFormat::RG8Unorm, gpu::PixelFormat::RGBA8Unorm, 1},
    {ColorMode::grayscale16, gpu::PixelFormat::RG16Unorm, gpu::PixelFormat::RGBA16Float, 1},
    {ColorMode::rgb8, gpu::PixelFormat::RGBA8Unorm, gpu::PixelFormat::RGBA8Unorm, 3},
    {ColorMode::rgb16, gpu::PixelFormat::RGBA16Float, gpu::PixelFormat::RGBA16Float, 3},
};

TEST(DocumentTest, NewDocumentHasOneWhiteBackgroundLayerAndTheDefaultsInEachMode) {
    auto context = testing::makeTestContext();
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(rawValue(c.mode));
        // The sides differ, so a swapped width and height would fail the size checks below, for
        // the canvas as well as for each texture.
        const DocumentPtr document = Document::create("Untitled", 17, 5, c.mode, *context);
        // ASSERT rather than EXPECT, because the lines below dereference the pointer. The same
        // holds for the layer and the textures further down.
        ASSERT_NE(document, nullptr);
        EXPECT_FALSE(document->id().isNull());
        EXPECT_EQ(document->name(), "Untitled");
        EXPECT_EQ(document->canvasWidth(), 17);
        EXPECT_EQ(document->canvasHeight(), 5);
        EXPECT_EQ(document->colorMode(), c.mode);

        ASSERT_EQ(document->rootNodes().size(), 1u);
        const std::shared_ptr<Layer> layer = document->rootNodes()[0].layer();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->name(), "Background");
        EXPECT_EQ(layer->opacity(), 1.0f);
        EXPECT_EQ(layer->blendMode(), BlendMode::normal);
        EXPECT_TRUE(layer->isVisible());
        EXPECT_FALSE(layer->isLocked());
        EXPECT_EQ(layer->mask(), nullptr);
        // Creation also selects the new layer. This is the change behind the single post counted
        // in CreationPostsActiveLayerChangedOnce.
        EXPECT_EQ(document->selectedNodeID(), layer->id());

        ASSERT_NE(layer->texture(), nullptr);
        const gpu::Texture& texture = *layer->texture();
        EXPECT_EQ(texture.pixelFormat(), c.layerFormat);
        EXPECT_EQ(texture.width(), 17);
        EXPECT_EQ(texture.height(), 5);
        EXPECT_EQ(texture.storageMode(), gpu::StorageMode::Private);
        const std::vector<std::uint8_t> white = whitePixel(c.layerFormat);
        const std::vector<std::uint8_t> bytes = storedBytes(texture);
        // white holds one pixel, so the index wraps around it: with the 8 bytes of RGBA16Float,
        // byte 9 is compared with white[1]. ASSERT ends the test at the first wrong byte instead
        // of reporting each one.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], white[i % white.size()]) << "byte " << i;

        // The first thumbnails are rendered with the document.
        EXPECT_TRUE(layer->thumbnailImage().has_value());
        EXPECT_FALSE(layer->thumbnailDirty());
        EXPECT_EQ(layer->channelThumbnails().size(), c.channelThumbnails);
        EXPECT_FALSE(layer->channelThumbnailsDirty());

        for (const gpu::TexturePtr& display :
             {document->compositedTexture(), document->checkerboardTexture()}) {
            ASSERT_NE(display, nullptr);
            EXPECT_EQ(display->pixelFormat(), c.displayFormat);
            EXPECT_EQ(display->width(), 17);
            EXPECT_EQ(display->height(), 5);
            EXPECT_EQ(display->storageMode(), gpu::StorageMode::Private);
            // Masked, because usage may carry other flags besides the render target one.
            EXPECT_NE(display->usage() & gpu::TextureUsageRenderTarget, 0u);
        }
        // Both have the same format and size, so only comparing the pointers shows that they are
        // two textures and that drawing into one leaves the other alone.
        EXPECT_NE(document->compositedTexture(), document->checkerboardTexture());

        // Index 14 is the 100% level of Document::zoomLevels. It takes effect only because no
        // custom zoom is set, as a custom zoom would override it.
        EXPECT_EQ(document->zoomLevelIndex(), 14);
        EXPECT_FALSE(document->customZoomLevel().has_value());
        EXPECT_EQ(document->viewportOffset(), QPointF(0, 0));
        EXPECT_FALSE(document->cursorDocumentPosition().has_value());
        EXPECT_FALSE(document->dragSize().has_value());
        EXPECT_FALSE(document->isDirty());
        // Two pieces of work are still open after creation: the composite has to be drawn, and the
        // zoom has to be fitted to a view, which applyInitialZoom does before it clears the second
        // flag. Neither makes the document dirty.
        EXPECT_TRUE(document->needsCompositing());
        EXPECT_TRUE(document->needsInitialZoom());
        EXPECT_EQ(document->selectedTool(), Tool::hand);
        EXPECT_TRUE(document->selectedVariants().empty());
        EXPECT_EQ(document->foregroundColor(), QColor(0, 0, 0));
        EXPECT_EQ(document->backgroundColor(), QColor(255, 255, 255));
        EXPECT_EQ(document->channelVisibility(), (ChannelVisibility{1, 1, 1}));
        EXPECT_EQ(document->selection(), nullptr);
        EXPECT_FALSE(document->sourceFileURL().has_value());
        EXPECT_FALSE(document->sourceFileFormat().has_value());
        EXPECT_FALSE(document->compositeThumbnailImage().has_value());
        // -1 stands for an empty stack; after one push the index is 0.
        EXPECT_EQ(document->undoStack().currentIndex(), -1);
        EXPECT_EQ(document->undoStack().maxOperations(), UndoStack::kDefaultMaxOperations);
        EXPECT_TRUE(document->thumbnailManager().dirtyLayerIDs().empty());
    }
}

TEST(DocumentTest, CheckerboardIsDrawnAndCompositeIsLeftForTheCanvas) {
    auto context = testing::makeTestContext();
    const DocumentPtr document = Document::create("c", 32, 8, ColorMode::rgb8, *context);
    ASSERT_NE(document, nullptr);
    const std::vector<std::uint8_t> board = storedBytes(*document->checkerboardTexture());
    // Squares of 8 pixels: (0, 0) and (8, 0) lie in different squares, (0, 0) and (7, 7) in
    // the same one.
    const auto pixel = [&](int x, int y) {
        // Rows are packed, with 32 pixels of 4 bytes, so (8, 0) starts at byte 32 and (7, 7) at (7
        // * 32 + 7) * 4 = 924. The 32 must stay equal to the canvas width above, and the 4 to the
        // pixel size of RGBA8Unorm.
        return std::vector<std::uint8_t>(board.begin() + (y * 32 + x) * 4,
                                         board.begin() + (y * 32 + x) * 4 + 4);
    };
    EXPECT_NE(pixel(0, 0), pixel(8, 0));
    EXPECT_EQ(pixel(0, 0), pixel(7, 7));
    // The last byte of an RGBA8Unorm pixel is alpha, so the board is opaque.
    EXPECT_EQ(pixel(0, 0)[3], 255);
}

// Whoever first reads the checkerboard, and however, finds the bytes the checkerboard kernel
// draws in the mode's display format.
TEST(DocumentTest, CheckerboardOfEveryModeHoldsWhatTheKernelDraws) {
    auto context = testing::makeTestContext();
    for (const ColorMode mode :
         {ColorMode::grayscale8, ColorMode::grayscale16, ColorMode::rgb8, ColorMode::rgb16}) {
        SCOPED_TRACE(static_cast<int>(rawValue(mode)));
        // Neither side is a multiple of the square size 8: 37 leaves 5 pixels and 19 leaves 3, so
        // squares cut off at the right and bottom edges are compared too.
        const DocumentPtr document = Document::create("c", 37, 19, mode, *context);
        ASSERT_NE(document, nullptr);
        const gpu::Texture& board = *document->checkerboardTexture();
        // A second texture with the format, size, storage mode and usage of the board. With all of
        // these equal, the same drawing must give the same bytes, so a difference can only come
        // from what the document did with its own.
        const gpu::TexturePtr drawn =
            context->device->makeTexture({board.pixelFormat(), board.width(), board.height(),
                                          board.storageMode(), board.usage()});
        ASSERT_NE(drawn, nullptr);
        // 8 is the square size that the document has to use for its own board; another size here
        // would make the bytes differ.
        ASSERT_TRUE(context->drawCheckerboard(*drawn, 8));
        EXPECT_EQ(storedBytes(board), storedBytes(*drawn));
    }
}

TEST(DocumentTest, CreationPostsActiveLayerChangedOnce) {
    auto context = testing::makeTestContext();
    // Built before the document, since the post is made while create runs. Observers see one
    // change, although creation both adds a layer and selects it.
    PostCounter activeLayer(notifications::activeLayerChanged);
    const DocumentPtr document = Document::create("n", 4, 3, ColorMode::rgb8, *context);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(activeLayer.count(), 1);
}

// A failed create returns null, writes the reason to the optional message, posts nothing and gives
// back what it had allocated. The messages also show the order of work: the display textures come
// before the layer texture, so a size that no texture can have is reported as a display texture
// failure.
TEST(DocumentTest, CreationThatCannotMakeATextureGivesNoDocument) {
    struct FailureCase {
        const char* name;
        std::int64_t width, height;
        // Brings the device into the state that makes create fail. The two size cases do nothing
        // here, as their dimensions are enough.
        std::function<void(gpu::Device&)> prepare;
        // Refers to a constant of Document instead of copying it, so whatever a case names must
        // outlive the table.
        const QString& message;
    };
    const FailureCase cases[] = {
        {"display texture", 4, 3, [](gpu::Device& d) { d.failNextTextureCreation(); },
         Document::kDisplayTextureFailure},
        // Room for the two display textures (4 x 3 x 4 bytes each) but not the layer's.
        {"layer texture", 4, 3, [](gpu::Device& d) { d.setWorkingSetLimit(2 * 48); },
         Document::kLayerTextureFailure},
        {"zero width", 0, 3, [](gpu::Device&) {}, Document::kDisplayTextureFailure},
        {"too high", 4, 16385, [](gpu::Device&) {}, Document::kDisplayTextureFailure},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context for each case: a limit set by one prepare would carry over to the next,
        // and the check for zero allocated bytes needs a device that has made nothing else.
        auto context = testing::makeTestContext();
        c.prepare(*context->device);
        PostCounter activeLayer(notifications::activeLayerChanged);
        QString message;
        EXPECT_EQ(Document::create("f", c.width, c.height, ColorMode::rgb8, *context, &message),
                  nullptr);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(activeLayer.count(), 0);
        EXPECT_EQ(context->device->allocatedSize(), 0u) << "nothing of it is kept";
    }
}

TEST(DocumentTest, EmptyDocumentHasTheDefaultsButNoLayerOrDisplayTextures) {
    // No context is passed, so there is nothing to make textures with. Nodes and display textures
    // have to be added afterwards, the latter with createDisplayTextures or the setters.
    const DocumentPtr document = Document::createEmpty("Imported", 640, 480, ColorMode::rgb16);
    EXPECT_EQ(document->name(), "Imported");
    EXPECT_EQ(document->canvasWidth(), 640);
    EXPECT_TRUE(document->rootNodes().empty());
    EXPECT_FALSE(document->selectedNodeID().has_value());
    EXPECT_EQ(document->compositedTexture(), nullptr);
    EXPECT_EQ(document->checkerboardTexture(), nullptr);
    EXPECT_TRUE(document->needsCompositing());
    EXPECT_TRUE(document->needsInitialZoom());
    // Ids are made per document, also on this path that does no other work.
    EXPECT_NE(document->id(), Document::createEmpty("x", 1, 1, ColorMode::rgb8)->id());
}

TEST(DocumentTest, DisplayTexturesFollowTheCanvasAndModeAndSurviveAFailedReplacement) {
    auto context = testing::makeTestContext();
    const DocumentPtr document = Document::create("d", 4, 3, ColorMode::rgb8, *context);
    ASSERT_NE(document, nullptr);
    // A new document has this flag set. It is cleared so that the check further down can show that
    // createDisplayTextures does not set it again.
    document->setNeedsCompositing(false);

    // createDisplayTextures takes neither size nor format and reads both from the document, so
    // they are changed first. The result must be 6 by 3 in the display format of grayscale16.
    document->setColorMode(ColorMode::grayscale16);
    document->setCanvasWidth(6);
    // Both counters start after the setters above, so they hold only what createDisplayTextures
    // emits: one signal for each texture.
    SignalCounter composited(document.get(), &Document::compositedTextureChanged);
    SignalCounter checkerboard(document.get(), &Document::checkerboardTextureChanged);
    ASSERT_TRUE(document->createDisplayTextures(*context));
    EXPECT_EQ(composited.count(), 1);
    EXPECT_EQ(checkerboard.count(), 1);
    for (const gpu::TexturePtr& display :
         {document->compositedTexture(), document->checkerboardTexture()}) {
        EXPECT_EQ(display->pixelFormat(), gpu::PixelFormat::RGBA16Float);
        EXPECT_EQ(display->width(), 6);
        EXPECT_EQ(display->height(), 3);
    }
    const std::vector<std::uint8_t> board = storedBytes(*document->checkerboardTexture());
    EXPECT_NE(board, std::vector<std::uint8_t>(board.size(), 0)) << "checkerboard drawn";
    EXPECT_FALSE(document->needsCompositing()) << "left to the caller";

    // Either texture failing leaves the pair the document had.
    const gpu::TexturePtr oldComposited = document->compositedTexture();
    // The old pair is kept for comparison by pointer. Finding the same two objects after a failure
    // means that the document takes over new textures only once both exist; a half-replaced pair
    // could differ in size or format.
    const gpu::TexturePtr oldCheckerboard = document->checkerboardTexture();
    // Two ways to fail. With 0 the first creation fails outright. Otherwise the limit leaves 144
    // bytes above what is in use, which is one 6 by 3 texture at 8 bytes per pixel, so the first
    // texture fits and the second does not.
    for (const std::size_t limit : {std::size_t{0}, context->device->allocatedSize() + 144}) {
        if (limit == 0) {
            context->device->failNextTextureCreation();
        } else {
            context->device->setWorkingSetLimit(limit);  // room for one more, not two
        }
        QString message;
        EXPECT_FALSE(document->createDisplayTextures(*context, &message));
        EXPECT_EQ(message, Document::kDisplayTextureFailure);
        EXPECT_EQ(document->compositedTexture(), oldComposited);
        EXPECT_EQ(document->checkerboardTexture(), oldCheckerboard);
    }
    // Still the one signal from the successful call, so a failed call does not notify, not even
    // for the texture that it managed to make.
    EXPECT_EQ(composited.count(), 1);
}

// Records the calls the undo stack makes; fails every step when given a failure message.
class RecordingOperation : public UndoableOperation {
public:
    explicit RecordingOperation(std::vector<QString>& calls,
                                std::optional<QString> failure = std::nullopt)
        : calls_(calls), failure_(std::move(failure)) {}
    QString actionName() const override { return "Record"; }
    UndoStepResult redo() override { return step("redo"); }
    UndoStepResult undo() override { return step("undo"); }
    std::int64_t memoryCost() const override { return 0; }

private:
    // Shared by redo and undo. A failing step returns before it records anything, so the list
    // holds only steps that reported success, in the order they ran.
    UndoStepResult step(const QString& what) {
        if (failure_)
            return UndoStepResult::failed(*failure_);
        calls_.push_back(what);
        return UndoStepResult::done();
    }

    // Belongs to the test, which reads it after the stack has run the operation. It must be alive
    // whenever a step runs.
    std::vector<QString>& calls_;
    // Set once in the constructor: an operation either fails each of its steps or none of them.
    std::optional<QString> failure_;
};

TEST(DocumentTest, UndoAndRedoStepTheStackMarkTheDocumentAndNotifyEvenWithNothingToStep) {
    const DocumentPtr document = Document::createEmpty("u", 4, 3, ColorMode::rgb8);
    PostCounter performed(notifications::undoRedoPerformed);
    // A new document already needs compositing, so without this the check after undo would pass
    // even if undo did nothing. Both flags are cleared again before each later step for the same
    // reason.
    document->setNeedsCompositing(false);

    document->undo();  // empty stack
    EXPECT_TRUE(document->isDirty());
    EXPECT_TRUE(document->needsCompositing());
    EXPECT_EQ(performed.count(), 1);

    std::vector<QString> calls;
    // Pushing does not run the operation: after the undo below, the list holds "undo" and nothing
    // before it. The stack treats a pushed operation as already done.
    document->undoStack().push(std::make_unique<RecordingOperation>(calls));
    document->setIsDirty(false);
    document->setNeedsCompositing(false);
    document->undo();
    EXPECT_EQ(calls, std::vector<QString>{"undo"});
    EXPECT_TRUE(document->isDirty());
    EXPECT_TRUE(document->needsCompositing());
    EXPECT_EQ(performed.count(), 2);

    document->setIsDirty(false);
    document->setNeedsCompositing(false);
    document->redo();
    document->redo();  // nothing left to redo: still marks and notifies
    EXPECT_EQ(calls, (std::vector<QString>{"undo", "redo"}));
    EXPECT_TRUE(document->isDirty());
    EXPECT_TRUE(document->needsCompositing());
    // One post for the undo on the empty stack, one for the real undo and two for the redos, of
    // which only the first had something to do.
    EXPECT_EQ(performed.count(), 4);
}

TEST(DocumentTest, AFailedUndoOrRedoChangesNothingAndReturnsTheMessage) {
    const DocumentPtr document = Document::createEmpty("f", 4, 3, ColorMode::rgb8);
    std::vector<QString> calls;
    document->undoStack().push(
        std::make_unique<RecordingOperation>(calls, Document::kLayerTextureFailure));
    // Cleared after the push, so that a dirty flag seen below could only come from the failed
    // undo.
    document->setIsDirty(false);
    document->setNeedsCompositing(false);
    PostCounter performed(notifications::undoRedoPerformed);

    // The message of the operation reaches the caller unchanged. The index stays at 0, so the
    // stack still counts the operation as done, and the document is neither marked nor announced
    // as changed.
    const UndoStepResult result = document->undo();
    EXPECT_EQ(result.failureMessage, Document::kLayerTextureFailure);
    EXPECT_EQ(document->undoStack().currentIndex(), 0);
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(performed.count(), 0);
}

TEST(DocumentTest, SelectedNodeChangesPostActiveLayerChanged) {
    const DocumentPtr document = Document::createEmpty("s", 4, 3, ColorMode::rgb8);
    PostCounter activeLayer(notifications::activeLayerChanged);
    SignalCounter changed(document.get(), &Document::selectedNodeIDChanged);
    // The document has no nodes, so neither id names one. The setter does not look them up and
    // compares only with the id it holds.
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();

    document->setSelectedNodeID(std::nullopt);  // none to none
    EXPECT_EQ(activeLayer.count(), 0);
    document->setSelectedNodeID(a);
    document->setSelectedNodeID(a);  // same id again
    EXPECT_EQ(activeLayer.count(), 1);
    document->setSelectedNodeID(b);
    document->setSelectedNodeID(std::nullopt);
    // The three real changes are none to a, a to b, and b to none. Repeating a value neither posts
    // nor emits, so the notification and the signal stay in step.
    EXPECT_EQ(activeLayer.count(), 3);
    EXPECT_EQ(changed.count(), 3);
}

TEST(DocumentTest, SettersFollowTheirObservationRule) {
    auto context = testing::makeTestContext();
    const DocumentPtr document = Document::createEmpty("f", 4, 3, ColorMode::rgb8);
    // Gives the two display texture cases something other than null to set. Their lambdas capture
    // it by reference, as the selection case does with the context, so both must stay alive until
    // the cases have run.
    const gpu::TexturePtr texture =
        context->device->makeTexture({gpu::PixelFormat::RGBA8Unorm, 4, 3, gpu::StorageMode::Private,
                                      gpu::TextureUsageShaderRead});
    // These four properties get a value in advance. Their first case call then repeats exactly
    // this value, and the second clears it or, for the variants, replaces it. The values here and
    // in the table must be changed together.
    document->setCursorDocumentPosition(QPointF(1.5, 2));
    document->setCustomZoomLevel(0.3);
    document->setSourceFileURL(QUrl::fromLocalFile("/tmp/a.png"));
    document->setSelectedVariants({{"rectangleSelect-ellipseSelect", Tool::ellipseSelect}});
    using D = Document;
    // Each row gives a property, its signal, a call that repeats the value the document holds, a
    // call that sets a different one, and a flag for the observation rule. Where nothing was set
    // above, the repeated value is a default or an argument of createEmpty, such as zoom index 14
    // or the hand tool. A changed default therefore needs its row changed too.
    const std::vector<testing::FieldCase<Document>> cases = {
        {"name", &D::nameChanged, [](D& d) { d.setName("f"); }, [](D& d) { d.setName("g"); },
         false},
        {"canvasWidth", &D::canvasWidthChanged, [](D& d) { d.setCanvasWidth(4); },
         [](D& d) { d.setCanvasWidth(5); }, false},
        {"canvasHeight", &D::canvasHeightChanged, [](D& d) { d.setCanvasHeight(3); },
         [](D& d) { d.setCanvasHeight(2); }, false},
        {"colorMode", &D::colorModeChanged, [](D& d) { d.setColorMode(ColorMode::rgb8); },
         [](D& d) { d.setColorMode(ColorMode::rgb16); }, false},
        {"rootNodes", &D::rootNodesChanged, [](D& d) { d.setRootNodes({}); },
         [](D& d) { d.setRootNodes({LayerNode(testing::makeLayer("L"))}); }, true},
        {"compositedTexture", &D::compositedTextureChanged,
         [](D& d) { d.setCompositedTexture(nullptr); },
         [&](D& d) { d.setCompositedTexture(texture); }, true},
        {"checkerboardTexture", &D::checkerboardTextureChanged,
         [](D& d) { d.setCheckerboardTexture(nullptr); },
         [&](D& d) { d.setCheckerboardTexture(texture); }, true},
        {"compositeThumbnailImage", &D::compositeThumbnailImageChanged,
         [](D& d) { d.setCompositeThumbnailImage(std::nullopt); },
         [](D& d) { d.setCompositeThumbnailImage(QImage(2, 2, QImage::Format_RGBA8888)); }, false},
        {"compositeChannelThumbnails", &D::compositeChannelThumbnailsChanged,
         [](D& d) { d.setCompositeChannelThumbnails({}); },
         [](D& d) { d.setCompositeChannelThumbnails({std::nullopt}); }, false},
        {"needsCompositing", &D::needsCompositingChanged, [](D& d) { d.setNeedsCompositing(true); },
         [](D& d) { d.setNeedsCompositing(false); }, false},
        {"zoomLevelIndex", &D::zoomLevelIndexChanged, [](D& d) { d.setZoomLevelIndex(14); },
         [](D& d) { d.setZoomLevelIndex(15); }, false},
        {"customZoomLevel", &D::customZoomLevelChanged, [](D& d) { d.setCustomZoomLevel(0.3); },
         [](D& d) { d.setCustomZoomLevel(std::nullopt); }, false},
        {"viewportOffset", &D::viewportOffsetChanged,
         [](D& d) { d.setViewportOffset(QPointF(0, 0)); },
         // Closer than QPointF's fuzzy equality, but not equal.
         [](D& d) { d.setViewportOffset(QPointF(1e-13, 0)); }, false},
        {"cursorDocumentPosition", &D::cursorDocumentPositionChanged,
         [](D& d) { d.setCursorDocumentPosition(QPointF(1.5, 2)); },
         [](D& d) { d.setCursorDocumentPosition(std::nullopt); }, false},
        {"dragSize", &D::dragSizeChanged, [](D& d) { d.setDragSize(std::nullopt); },
         [](D& d) {
             d.setDragSize(DragSize{3, 4});
         },
         true},
        {"isDirty", &D::isDirtyChanged, [](D& d) { d.setIsDirty(false); },
         [](D& d) { d.setIsDirty(true); }, false},
        {"sourceFileURL", &D::sourceFileURLChanged,
         [](D& d) { d.setSourceFileURL(QUrl::fromLocalFile("/tmp/a.png")); },
         [](D& d) { d.setSourceFileURL(std::nullopt); }, false},
        {"sourceFileFormat", &D::sourceFileFormatChanged,
         [](D& d) { d.setSourceFileFormat(std::nullopt); },
         [](D& d) { d.setSourceFileFormat(Document::ImageFileFormat::png); }, false},
        {"needsInitialZoom", &D::needsInitialZoomChanged, [](D& d) { d.setNeedsInitialZoom(true); },
         [](D& d) { d.setNeedsInitialZoom(false); }, false},
        {"selectedTool", &D::selectedToolChanged, [](D& d) { d.setSelectedTool(Tool::hand); },
         [](D& d) { d.setSelectedTool(Tool::zoom); }, false},
        {"selectedVariants", &D::selectedVariantsChanged,
         [](D& d) {
             d.setSelectedVariants({{"rectangleSelect-ellipseSelect", Tool::ellipseSelect}});
         },
         [](D& d) {
             // The key stays the same and only the tool differs, so a comparison by keys alone
             // would miss the change.
             d.setSelectedVariants({{"rectangleSelect-ellipseSelect", Tool::rectangleSelect}});
         },
         false},
        {"foregroundColor", &D::foregroundColorChanged,
         [](D& d) { d.setForegroundColor(QColor(0, 0, 0)); },
         [](D& d) { d.setForegroundColor(QColor(1, 0, 0)); }, false},
        {"backgroundColor", &D::backgroundColorChanged,
         [](D& d) { d.setBackgroundColor(QColor(255, 255, 255)); },
         [](D& d) { d.setBackgroundColor(QColor(255, 255, 254)); }, false},
        {"selection", &D::selectionChanged, [](D& d) { d.setSelection(nullptr); },
         [&](D& d) { d.setSelection(Selection::create(4, 3, *context)); }, true},
        {"channelVisibility", &D::channelVisibilityChanged,
         [](D& d) {
             d.setChannelVisibility({1, 1, 1});
         },
         [](D& d) {
             // Only the last of the three values differs, so the comparison has to cover them all.
             d.setChannelVisibility({1, 1, 0});
         },
         false},
    };
    testing::expectObservationRules(*document, cases);
}

TEST(DocumentTest, ZoomLevelIndexNeverLeavesTheTable) {
    const DocumentPtr document = Document::createEmpty("z", 4, 3, ColorMode::rgb8);
    // The setter clamps instead of refusing: -5 becomes 0 and 1000 becomes 28, the last of 29
    // levels. zoom() can then read its level from the table whatever index was asked for.
    document->setZoomLevelIndex(-5);
    EXPECT_EQ(document->zoomLevelIndex(), 0);
    document->setZoomLevelIndex(1000);
    EXPECT_EQ(document->zoomLevelIndex(), 28);
    EXPECT_EQ(document->zoom(), 400.0);
}

TEST(ColorHexStringTest, SixUpperCaseDigitsOfTheRoundedComponents) {
    // Each component is scaled to 0 to 255, rounded and written as two digits: 0.5 gives 127.5,
    // then 128, which is 80, and 0.2 gives 51, which is 33. Small values keep their leading zero,
    // so black is six zeros and not one.
    const std::pair<QColor, const char*> cases[] = {
        {QColor::fromRgbF(1, 0, 0), "FF0000"},
        {QColor(0, 0, 0), "000000"},
        {QColor(255, 255, 255), "FFFFFF"},
        {QColor::fromRgbF(0.5f, 0.2f, 0), "803300"},  // 127.5 rounds up, 0.2 gives 51
        {QColor(18, 171, 205, 10), "12ABCD"},         // alpha is not written
        {QColor::fromHsvF(0, 1, 1), "FF0000"},        // converted to RGB first
        // Extended-range components are clamped, so the text stays six digits.
        {QColor::fromRgbF(1.5f, -0.25f, 0.5f), "FF0080"},
    };
    for (const auto& [color, text] : cases)
        EXPECT_EQ(hexString(color), QString(text)) << text;
}

}  // namespace
}  // namespace velvik
