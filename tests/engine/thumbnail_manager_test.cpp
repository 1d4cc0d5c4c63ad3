/*
 * Checks when thumbnails are refreshed, not what they look like in detail. Marking a layer or
 * scheduling the composite only records a request; after a quiet period the refresh runs, the
 * images are stored on the layer or document, and one notification is posted. Composite requests
 * made during a continuous edit are held until the last edit ends. The tests replace the waiting
 * with an explicit flush, then wait for the thread pool and process events, in that order, before
 * looking at results.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <chrono>

#include "DocumentTestSupport.h"
#include "EngineTestContext.h"
#include "engine/Document.h"
#include "engine/LayerMask.h"
#include "engine/Notifications.h"
#include "engine/ThumbnailManager.h"

namespace velvik {
namespace {

using testing::PostCounter;
using testing::SignalCounter;

// Gives each test an 8 x 6 RGB document with one layer and a quiet period far longer than the
// test. Counters are created inside the tests, after any setup whose signals should not be
// counted.
class ThumbnailManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = Document::create("t", 8, 6, ColorMode::rgb8, *context);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null document.
        ASSERT_NE(document, nullptr);
        // The quiet periods never end on their own here: the tests end them with a flush, so
        // that a slow machine cannot change what they see.
        manager().setDebounceInterval(std::chrono::hours(1));
        background = document->rootNodes()[0].layer();
    }

    // Goes through the document, so it must not be called once a test has reset that pointer.
    ThumbnailManager& manager() { return document->thumbnailManager(); }

    // Works on a copy of the root list and sets it back whole; the new layer goes at the end, so
    // rootNodes()[0] is still the background.
    std::shared_ptr<Layer> addLayer(const QString& name) {
        auto layer = testing::makeLayer(
            name,
            context->device->makeTexture({gpu::PixelFormat::RGBA8Unorm, 8, 6,
                                          gpu::StorageMode::Private, gpu::TextureUsageShaderRead}));
        std::vector<LayerNode> nodes = document->rootNodes();
        nodes.emplace_back(layer);
        document->setRootNodes(std::move(nodes));
        return layer;
    }

    // Ends the waiting quiet periods at once, then lets the background renders they started
    // finish and their results arrive.
    void flushRefreshes() {
        manager().flushPendingRefreshes();
        finishBackgroundRenders();
    }

    // The order matters: waiting for the pool lets the renders finish but runs no events on this
    // thread, and processing events afterwards delivers what they queued. It does not end quiet
    // periods. Being static and free of the manager, it can also be used after the document is
    // gone.
    static void finishBackgroundRenders() {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Declared first so that it is destroyed last, after the document and layer that were made
    // with it.
    std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
    DocumentPtr document;
    std::shared_ptr<Layer> background;
};

TEST_F(ThumbnailManagerTest, SeveralMarksGiveOneRefresh) {
    PostCounter updated(notifications::thumbnailsDidUpdate);
    // Cleared before the signal counter exists, so that the one change counted below is the
    // refresh storing its new image.
    background->setThumbnailImage(std::nullopt);
    SignalCounter rendered(background.get(), &Layer::thumbnailImageChanged);

    for (int mark = 0; mark < 3; ++mark)
        manager().markLayerDirty(background->id(), *document);
    // A mark shows up in two places, the layer's own flag and the manager's set of ids, and the
    // refresh has to clear both.
    EXPECT_TRUE(background->thumbnailDirty());
    EXPECT_EQ(manager().dirtyLayerIDs(), std::set<QUuid>{background->id()});
    EXPECT_TRUE(manager().isLayerRefreshPending());
    EXPECT_EQ(updated.count(), 0) << "nothing before the quiet period";

    flushRefreshes();
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(rendered.count(), 1);
    EXPECT_TRUE(background->thumbnailImage().has_value());
    EXPECT_FALSE(background->thumbnailDirty());
    EXPECT_TRUE(manager().dirtyLayerIDs().empty());
    EXPECT_FALSE(manager().isLayerRefreshPending());
    flushRefreshes();
    EXPECT_EQ(updated.count(), 1) << "a flushed refresh does not run again";
}

// The one test that lets the debounce timers run: with no quiet period they fire on the event
// loop's next turn.
TEST_F(ThumbnailManagerTest, TheDebounceTimersRunTheRefreshesFromTheEventLoop) {
    // Replaces the hour set in SetUp; without this the waits below would time out.
    manager().setDebounceInterval(std::chrono::milliseconds(0));
    PostCounter updated(notifications::thumbnailsDidUpdate);
    manager().markLayerDirty(background->id(), *document);
    // qWaitFor keeps processing events until the condition holds or its time limit passes, which
    // is what lets the timer fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return updated.count() == 1; }));
    EXPECT_FALSE(background->thumbnailDirty());

    manager().scheduleCompositeUpdate(*document);
    // Each poll first waits for the pool, so a render started by the timer is complete, and the
    // event processing between polls then delivers it. The count reaches 2 because the layer
    // refresh above already posted once.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QThreadPool::globalInstance()->waitForDone();
        return updated.count() == 2;
    }));
    EXPECT_TRUE(document->compositeThumbnailImage().has_value());
}

TEST_F(ThumbnailManagerTest, MarksOfTwoLayersAreRenderedByOneRefresh) {
    const auto second = addLayer("second");
    PostCounter updated(notifications::thumbnailsDidUpdate);
    manager().markLayerDirty(background->id(), *document);
    manager().markLayerDirty(second->id(), *document);
    EXPECT_TRUE(second->thumbnailDirty());
    flushRefreshes();
    EXPECT_EQ(updated.count(), 1);
    for (const auto& layer : {background, second}) {
        EXPECT_FALSE(layer->thumbnailDirty());
        EXPECT_FALSE(layer->channelThumbnailsDirty());
        // Three images for the red, green and blue of an rgb8 document.
        EXPECT_EQ(layer->channelThumbnails().size(), 3u);
        EXPECT_TRUE(layer->thumbnailImage().has_value());
    }
}

TEST_F(ThumbnailManagerTest, FolderAndUnknownIdsRenderNothingButStillNotify) {
    auto folder = testing::makeFolder("folder");
    document->setRootNodes({document->rootNodes()[0], LayerNode(folder)});
    PostCounter updated(notifications::thumbnailsDidUpdate);
    SignalCounter rendered(background.get(), &Layer::thumbnailImageChanged);
    // Ids are recorded without checking what they refer to, so both enter the set. The refresh
    // then finds no layer to render for them but still empties the set and posts once.
    manager().markLayerDirty(folder->id(), *document);
    manager().markLayerDirty(QUuid::createUuid(), *document);
    EXPECT_EQ(manager().dirtyLayerIDs().size(), 2u);
    flushRefreshes();
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(rendered.count(), 0);
    EXPECT_TRUE(manager().dirtyLayerIDs().empty());
}

TEST_F(ThumbnailManagerTest, MaskThumbnailIsRenderedOnlyForALayerWithAMask) {
    const auto plain = addLayer("plain");
    // Sets up a stale state on a layer without a mask: the flag is raised and an old image is
    // present. The refresh must leave both as they are.
    plain->setMaskThumbnailDirty(true);
    // A single red pixel cannot be mistaken for a rendered mask thumbnail, which would be grey and
    // 128 x 96.
    QImage oldMaskImage(1, 1, QImage::Format_RGBA8888);
    oldMaskImage.fill(Qt::red);
    plain->setMaskThumbnailImage(oldMaskImage);
    background->setMask(std::make_shared<LayerMask>(MaskTexture::create(8, 6, *context)));

    PostCounter updated(notifications::thumbnailsDidUpdate);
    manager().markLayerDirty(plain->id(), *document);
    manager().markLayerDirty(background->id(), *document);
    flushRefreshes();
    EXPECT_TRUE(plain->maskThumbnailDirty()) << "no mask: kept";
    EXPECT_EQ(plain->maskThumbnailImage(), oldMaskImage);
    EXPECT_FALSE(background->thumbnailDirty());
    EXPECT_FALSE(background->maskThumbnailDirty());
    EXPECT_FALSE(background->channelThumbnailsDirty());
    ASSERT_TRUE(background->maskThumbnailImage().has_value());
    // The 8 x 6 mask grows by 16, the smaller of 192 / 8 = 24 and 96 / 6 = 16, which gives 128 x
    // 96.
    EXPECT_EQ(background->maskThumbnailImage()->size(), QSize(128, 96));
}

TEST_F(ThumbnailManagerTest, CompositeRefreshIsDebouncedAndStoredOnTheDocument) {
    PostCounter updated(notifications::thumbnailsDidUpdate);
    // Counts how often the image is stored, apart from the notification, so that a second render
    // hidden behind a single post would show.
    SignalCounter stored(document.get(), &Document::compositeThumbnailImageChanged);
    for (int frame = 0; frame < 3; ++frame)
        manager().scheduleCompositeUpdate(*document);
    EXPECT_TRUE(manager().isCompositeRefreshPending());
    EXPECT_EQ(updated.count(), 0);
    flushRefreshes();
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(stored.count(), 1);
    ASSERT_TRUE(document->compositeThumbnailImage().has_value());
    EXPECT_EQ(document->compositeThumbnailImage()->size(), QSize(128, 96));
    EXPECT_EQ(document->compositeChannelThumbnails().size(), 3u);
}

TEST_F(ThumbnailManagerTest, AGreyDocumentsCompositeHasOneChannelThumbnail) {
    const DocumentPtr grey = Document::create("g", 8, 6, ColorMode::grayscale16, *context);
    ASSERT_NE(grey, nullptr);
    PostCounter updated(notifications::thumbnailsDidUpdate);
    // Calls the render directly, with no quiet period to flush, so waiting for the background work
    // is enough. This document has its own manager, which the fixture's interval does not touch.
    grey->thumbnailManager().updateCompositeThumbnails(*grey);
    finishBackgroundRenders();
    EXPECT_TRUE(grey->compositeThumbnailImage().has_value());
    EXPECT_EQ(grey->compositeChannelThumbnails().size(), 1u);
}

TEST_F(ThumbnailManagerTest, ContinuousEditHoldsTheCompositeBackUntilTheLastEnd) {
    PostCounter updated(notifications::thumbnailsDidUpdate);
    SignalCounter pending(&manager(), &ThumbnailManager::pendingCompositeDocumentChanged);
    // Edits nest by counting, so two begins need two ends before the composite is rendered.
    manager().beginContinuousEditing();
    manager().beginContinuousEditing();
    EXPECT_EQ(manager().continuousEditingCount(), 2);
    for (int frame = 0; frame < 3; ++frame)
        manager().scheduleCompositeUpdate(*document);
    // During an edit a request starts no quiet period; the document is only remembered. The signal
    // still fires for each of the three requests although the document stays the same.
    EXPECT_FALSE(manager().isCompositeRefreshPending());
    EXPECT_EQ(manager().pendingCompositeDocument(), document);
    EXPECT_EQ(pending.count(), 3);

    manager().endContinuousEditing(*document);
    EXPECT_EQ(manager().continuousEditingCount(), 1);
    // The flush cannot get around the hold, because a held request is not a waiting quiet period.
    flushRefreshes();
    EXPECT_EQ(updated.count(), 0) << "one edit is still going on";

    manager().endContinuousEditing(*document);
    EXPECT_EQ(manager().continuousEditingCount(), 0);
    // The last end clears the remembered document and starts the render itself, so the flush that
    // follows only has to collect its result.
    EXPECT_EQ(manager().pendingCompositeDocument(), nullptr);
    EXPECT_FALSE(manager().isCompositeRefreshPending()) << "rendered at once, not debounced";
    flushRefreshes();
    EXPECT_EQ(updated.count(), 1);
    EXPECT_TRUE(document->compositeThumbnailImage().has_value());
}

TEST_F(ThumbnailManagerTest, AnEndWithoutABeginStaysAtZeroAndStillRenders) {
    PostCounter updated(notifications::thumbnailsDidUpdate);
    // An end renders the composite even though no request was held back, and the count does not
    // drop below zero. Setting the count directly obeys the same lower bound: -4 becomes 0.
    manager().endContinuousEditing(*document);
    EXPECT_EQ(manager().continuousEditingCount(), 0);
    flushRefreshes();
    EXPECT_EQ(updated.count(), 1);
    manager().setContinuousEditingCount(-4);
    EXPECT_EQ(manager().continuousEditingCount(), 0);
}

TEST_F(ThumbnailManagerTest, ARequestMadeBeforeAnEditStartsStillRendersDuringIt) {
    PostCounter updated(notifications::thumbnailsDidUpdate);
    // The order of these two calls is the point: the hold applies to requests made while an edit
    // is running, so a quiet period that began earlier carries on and renders with the count still
    // at 1.
    manager().scheduleCompositeUpdate(*document);
    manager().beginContinuousEditing();
    flushRefreshes();
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(manager().continuousEditingCount(), 1);
}

TEST_F(ThumbnailManagerTest, ADocumentWithoutCompositedTextureGetsNoCompositeRender) {
    // Made without a GPU context. Both ways of rendering at once, the direct call and the end of
    // an edit, must then store nothing and post nothing.
    const DocumentPtr empty = Document::createEmpty("e", 8, 6, ColorMode::rgb8);
    PostCounter updated(notifications::thumbnailsDidUpdate);
    empty->thumbnailManager().updateCompositeThumbnails(*empty);
    empty->thumbnailManager().endContinuousEditing(*empty);
    finishBackgroundRenders();
    EXPECT_EQ(updated.count(), 0);
    EXPECT_FALSE(empty->compositeThumbnailImage().has_value());
}

TEST_F(ThumbnailManagerTest, ClosingADocumentDropsItsPendingAndRunningRefreshes) {
    PostCounter updated(notifications::thumbnailsDidUpdate);
    // Leaves three kinds of work open at once: a waiting layer refresh, a waiting composite
    // refresh and a composite render already started.
    manager().markLayerDirty(background->id(), *document);
    manager().scheduleCompositeUpdate(*document);
    manager().updateCompositeThumbnails(*document);  // a render under way
    const std::weak_ptr<Document> weak = document;
    document.reset();
    background.reset();
    // Checked before the background work is collected, so neither the waiting requests nor the
    // render may hold a strong reference to the document. The result that arrives later has to be
    // dropped without a post.
    EXPECT_TRUE(weak.expired());
    finishBackgroundRenders();
    EXPECT_EQ(updated.count(), 0);
}

TEST_F(ThumbnailManagerTest, GenerateAllRendersEveryLayerAtOnceAndPostsNothing) {
    const auto inner = addLayer("inner");
    // Moves the layer into a folder, so that rendering it requires a walk below the root nodes.
    document->setRootNodes(
        {document->rootNodes()[0], LayerNode(testing::makeFolder("f", {LayerNode(inner)}))});
    PostCounter updated(notifications::thumbnailsDidUpdate);
    manager().markLayerDirty(inner->id(), *document);
    manager().generateAllThumbnails(*document);
    // Checked with no flush or wait in between: the images must be in place when
    // generateAllThumbnails returns.
    EXPECT_FALSE(inner->thumbnailDirty());
    EXPECT_TRUE(inner->thumbnailImage().has_value());
    EXPECT_EQ(updated.count(), 0);
    // The layer's own flag is already cleared, but the manager's set and the waiting refresh are
    // separate from it. The later flush therefore renders the layer again and posts the one
    // notification.
    EXPECT_EQ(manager().dirtyLayerIDs(), std::set<QUuid>{inner->id()}) << "left alone";
    flushRefreshes();
    EXPECT_EQ(updated.count(), 1) << "the pending refresh still runs";
}

}  // namespace
}  // namespace velvik
