// Saving: the queue of background saves, the moment a file records, the close-time save, and
// failures that must leave the user's file as it was.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include "DocumentIOHelpers.h"
#include "FileioTestUtil.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/TextureSnapshot.h"
#include "fileio/DocumentFormat.h"
#include "fileio/DocumentWriter.h"
#include "fileio/ManifestJson.h"
#include "gpu/Device.h"

namespace velvik::fileio {
namespace {

using testing::flattenNodes;
using testing::textureBytes;

// Sends documents through a DocumentSaveQueue into a new temporary folder, then judges the result
// by loading the file back, reading its archive entries or listing the folder. A background save
// reports to a callback, so the tests process events until it has run before they look at the
// result, while saveSync returns its status directly. The tests share one GPU context, whose
// device can be told to fail its next texture or command buffer; a test arms that just before the
// step meant to hit it. The parametrised fixtures below reuse these members for edits made during
// a save and for failures.
class DocumentSaveTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }
    // A file that does not load gives a marker text instead of a name, so the caller's comparison
    // fails with a readable value rather than dereferencing a missing document.
    QString savedName(const QString& file) const {
        const IOResult<DocumentPtr> loaded = loadDocumentSync(file, *context_);
        return loaded ? (*loaded)->name() : QStringLiteral("<unloadable>");
    }
    // The folder holds exactly these files (no temporary left behind).
    void expectFolderHolds(const QStringList& names) const {
        // Hidden files are listed too, so a temporary whose name starts with a dot would show up.
        // Subfolders are not listed, and the names must be given in sorted order.
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
    }

    // Members are destroyed in reverse order, so the queue goes before the folder it writes to and
    // the context its saves use. Keep the queue last.
    std::unique_ptr<gpu::GpuContext> context_ = testing::makeTestContext();
    QTemporaryDir dir_;
    DocumentSaveQueue queue_;
};

TEST_F(DocumentSaveTest, SavesAskedForWhileOneRunsAreQueuedAndEachReports) {
    const DocumentPtr first = testing::makeSampleDocument(ColorMode::rgb8, *context_);
    const DocumentPtr second = testing::makeSampleDocument(ColorMode::grayscale16, *context_);
    std::vector<int> order;
    std::vector<bool> succeeded;
    // The returned callback runs after note() has returned, so it holds its own copy of the
    // number; the two vectors are reached by reference and outlive the wait below.
    const auto note = [&](int which) {
        return [&, which](IOStatus status) {
            order.push_back(which);
            succeeded.push_back(status.ok());
        };
    };
    // The same document goes to a.quelm twice under different names, with another document
    // between. The file must end as "First, late", which also fails if the third save overtakes
    // the first.
    first->setName("First, early");
    queue_.save(*first, path("a.quelm"), *context_, note(0));
    queue_.save(*second, path("b.quelm"), *context_, note(1));
    first->setName("First, late");
    queue_.save(*first, path("a.quelm"), *context_, note(2));
    EXPECT_TRUE(queue_.isSaving());
    ASSERT_TRUE(testing::processEventsUntil([&] { return order.size() == 3; }));

    // Callbacks must come in the order of the requests, even though the second save is of another
    // document and another path.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(succeeded, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(queue_.isSaving());
    EXPECT_EQ(savedName(path("a.quelm")), "First, late");
    EXPECT_EQ(savedName(path("b.quelm")), "Sample ü");
}

// The ways an edit reaches a layer's pixels after a save was asked for: written in place by
// device work (a kernel, a blit, an undo restoring a snapshot, the CPU), or given a new texture
// while the old one is written afterwards (as an undone step's texture may be).
enum class LaterEdit {
    kernelInPlace,
    blitInPlace,
    snapshotRestored,
    writtenInPlace,
    replacedThenOldWritten
};

// DocumentSaveTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DocumentSaveMomentTest : public DocumentSaveTest,
                               public ::testing::WithParamInterface<LaterEdit> {};

TEST_P(DocumentSaveMomentTest, FileRecordsTheMomentOfTheSaveWhateverIsEditedAfter) {
    const DocumentPtr document = testing::makeSampleDocument(ColorMode::rgb16, *context_);
    Layer& layer = *document->rootNodes()[0].layer();
    // This shared pointer keeps the layer's first texture alive after setTexture replaces it, so
    // that case can still write to it.
    const gpu::TexturePtr texture = layer.texture();
    // Read before the save is asked for: these bytes are what the file must hold, whichever edit
    // follows.
    const std::vector<std::uint8_t> before = textureBytes(*texture);
    // Stays empty until the callback runs, which tells a save that has not reported yet from one
    // that reported a failure.
    std::optional<IOStatus> result;
    queue_.save(*document, path("moment.quelm"), *context_,
                [&](IOStatus status) { result = status; });
    // Edits right after asking, while the file is being written.
    switch (GetParam()) {
        case LaterEdit::kernelInPlace:
            ASSERT_TRUE(context_->invertColors(*texture, ColorMode::rgb16, nullptr));
            break;
        // The source has the same format and size as the layer's texture but other pixels, so a
        // save that read the layer too late would differ from the bytes kept above.
        case LaterEdit::blitInPlace: {
            const gpu::TexturePtr other = context_->device->makeTexture(
                {texture->pixelFormat(), texture->width(), texture->height()});
            testing::fillPattern(*other, 77);
            ASSERT_TRUE(context_->copyTexture(*other, *texture));
            break;
        }
        case LaterEdit::snapshotRestored: {
            const gpu::TexturePtr other = context_->device->makeTexture(
                {texture->pixelFormat(), texture->width(), texture->height()});
            testing::fillPattern(*other, 78);
            // The snapshot is taken of the other texture and restored into the layer's, so the
            // restore really changes the pixels, as an undo would.
            const TextureSnapshotPtr snapshot =
                TextureSnapshot::create(*other, std::nullopt, *context_);
            ASSERT_TRUE(snapshot && snapshot->restore(*texture, *context_));
            break;
        }
        case LaterEdit::writtenInPlace:
            testing::fillPattern(*texture, 1234);
            break;
        // After the swap the document no longer refers to the old texture, yet the save still has
        // to record it. Watching just the layer's current texture would miss this write.
        case LaterEdit::replacedThenOldWritten:
            layer.setTexture(context_->device->makeTexture(
                {texture->pixelFormat(), texture->width(), texture->height()}));
            testing::fillPattern(*texture, 1234);
            break;
    }
    testing::fillPattern(*document->compositedTexture(), 5);
    // The rename comes after the request and before the wait, so the file must still say "Paint":
    // the moment of the save covers names as well as pixels.
    layer.setName("Renamed after");
    ASSERT_TRUE(testing::processEventsUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);

    const IOResult<DocumentPtr> loaded = loadDocumentSync(path("moment.quelm"), *context_);
    ASSERT_TRUE(loaded);
    const Layer& saved = *(*loaded)->rootNodes()[0].layer();
    EXPECT_EQ(textureBytes(*saved.texture()), before);
    EXPECT_EQ(saved.name(), "Paint");
}

INSTANTIATE_TEST_SUITE_P(Edits, DocumentSaveMomentTest,
                         ::testing::Values(LaterEdit::kernelInPlace, LaterEdit::blitInPlace,
                                           LaterEdit::snapshotRestored, LaterEdit::writtenInPlace,
                                           LaterEdit::replacedThenOldWritten));

TEST_F(DocumentSaveTest, ADocumentLeftAloneIsSavedWithoutACopyOfItsPixels) {
    const DocumentPtr document = testing::makeSampleDocument(ColorMode::rgb16, *context_);
    // Without a composite the save has no preview to make, so the failure armed below is left for
    // a copy of layer pixels.
    document->setCompositedTexture(nullptr);
    const gpu::Texture& texture = *document->rootNodes()[0].layer()->texture();
    const std::vector<std::uint8_t> before = textureBytes(texture);
    // Armed for the first texture made: a copy would take it (and fail the save).
    context_->device->failNextTextureCreation();
    ASSERT_TRUE(testing::saveAndWait(queue_, *document, path("kept.quelm"), *context_));
    // This creation must fail, which proves that the armed failure was still unused and that the
    // save made no texture. It also uses the failure up, so the load below can create its
    // textures.
    EXPECT_FALSE(context_->device->makeTexture({texture.pixelFormat(), 1, 1}));

    const IOResult<DocumentPtr> loaded = loadDocumentSync(path("kept.quelm"), *context_);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(textureBytes(*(*loaded)->rootNodes()[0].layer()->texture()), before);
}

TEST_F(DocumentSaveTest, CloseTimeSaveWaitsForQueuedSavesOfTheSameFile) {
    const DocumentPtr document = testing::makeSampleDocument(ColorMode::rgb8, *context_);
    document->setName("Older");
    bool olderDone = false;
    queue_.save(*document, path("close.quelm"), *context_, [&](IOStatus) { olderDone = true; });
    document->setName("Newer");
    // The older save may still be queued or running here. The synchronous save has to land after
    // it, since both write the same path.
    ASSERT_TRUE(queue_.saveSync(*document, path("close.quelm"), *context_));
    // Had the background save landed after the close-time save, the older state would win.
    queue_.waitForIdle();
    // Idle does not mean reported: the callback may still wait for event processing. It writes to
    // a local of this test, so it has to run before the test ends.
    ASSERT_TRUE(testing::processEventsUntil([&] { return olderDone; }));
    EXPECT_EQ(savedName(path("close.quelm")), "Newer");
    expectFolderHolds({"close.quelm"});
}

TEST_F(DocumentSaveTest, SavingOverAFileReplacesItAndLeavesNoTemporary) {
    const DocumentPtr document = testing::makeSampleDocument(ColorMode::grayscale8, *context_);
    ASSERT_TRUE(testing::saveAndWait(queue_, *document, path("doc.quelm"), *context_));
    document->setName("Second");
    ASSERT_TRUE(testing::saveAndWait(queue_, *document, path("doc.quelm"), *context_));
    EXPECT_EQ(savedName(path("doc.quelm")), "Second");
    expectFolderHolds({"doc.quelm"});
}

// Each failure reports saveFailed and leaves an existing file exactly as it was, with no
// temporary file left in its folder.
enum class Failure { copyForALaterEdit, readWhileWriting, missingFolder, destinationIsFolder };

class DocumentSaveFailureTest : public DocumentSaveTest,
                                public ::testing::WithParamInterface<Failure> {};

TEST_P(DocumentSaveFailureTest, ReportsAndLeavesTheFileAsItWas) {
    const DocumentPtr document = testing::makeSampleDocument(ColorMode::rgb8, *context_);
    const QString file = path("keep.quelm");
    ASSERT_TRUE(queue_.saveSync(*document, file, *context_));
    const QByteArray before = testing::readFile(file);
    document->setName("Must not land");

    // Starts as a success, so a case that did not set it would fail the check after the switch.
    IOStatus status = Done{};
    switch (GetParam()) {
        case Failure::copyForALaterEdit: {
            // An edit in place before the writer starts: its copy of the layer's pixels is
            // the first texture made.
            std::atomic<bool> go = false;
            // Holding the writer back fixes the order: the save is queued, the failure is armed,
            // the edit needs a copy of the old pixels and does not get its texture, and then the
            // writer goes on. The flag is atomic because the writer may wait on it from another
            // thread.
            queue_.setFileWriter([&](const SaveSnapshot& snapshot, const QString& to,
                                     const gpu::GpuContext& context) -> IOStatus {
                while (!go)
                    std::this_thread::yield();
                return writeSnapshot(snapshot, to, context);
            });
            std::optional<IOStatus> result;
            queue_.save(*document, file, *context_, [&](IOStatus done) { result = done; });
            context_->device->failNextTextureCreation();
            testing::fillPattern(*document->rootNodes()[0].layer()->texture(), 3);
            go = true;
            ASSERT_TRUE(testing::processEventsUntil([&] { return result.has_value(); }));
            // The writer refers to the local flag, so it must be removed before this block ends.
            // The last save of the test also needs the usual writer back.
            queue_.setFileWriter({});
            status = *result;
            break;
        }
        case Failure::readWhileWriting:
            // Without a composite the first command buffer is the device work that writes
            // the first layer, run after the archive has been started.
            document->setCompositedTexture(nullptr);
            context_->device->failNextCommandBuffer();
            status = queue_.saveSync(*document, file, *context_);
            break;
        // This case and the next aim at other paths, so for them the checks below show that
        // keep.quelm was untouched and that nothing was left beside it.
        case Failure::missingFolder:
            status = queue_.saveSync(*document, path("no/such/folder.quelm"), *context_);
            break;
        case Failure::destinationIsFolder:
            // A folder already holds the destination's name, so the finished file cannot take it.
            ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.quelm"));
            status = testing::saveAndWait(queue_, *document, path("folder.quelm"), *context_);
            QDir(dir_.path()).rmdir("folder.quelm");
            break;
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), DocumentIOError::saveFailed);
    EXPECT_EQ(testing::readFile(file), before);
    expectFolderHolds({"keep.quelm"});

    // The next save runs normally.
    ASSERT_TRUE(testing::saveAndWait(queue_, *document, file, *context_));
    // The name kept out by the failed save lands now, so one failure neither blocks the queue nor
    // carries over to the next save.
    EXPECT_EQ(savedName(file), "Must not land");
}

INSTANTIATE_TEST_SUITE_P(Failures, DocumentSaveFailureTest,
                         ::testing::Values(Failure::copyForALaterEdit, Failure::readWhileWriting,
                                           Failure::missingFolder, Failure::destinationIsFolder));

TEST_F(DocumentSaveTest, DocumentsWithoutLayersOrCompositeHoldOnlyWhatTheyHave) {
    const DocumentPtr document = Document::createEmpty("Nothing", 4, 3, ColorMode::rgb8);
    ASSERT_TRUE(testing::saveAndWait(queue_, *document, path("none.quelm"), *context_));
    auto entries = testing::readArchive(testing::readFile(path("none.quelm")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "manifest.json");

    // This gives the document a composite while it still has no layers, so the second archive
    // gains a preview and nothing else.
    ASSERT_TRUE(document->createDisplayTextures(*context_));
    ASSERT_TRUE(queue_.saveSync(*document, path("preview.quelm"), *context_));
    entries = testing::readArchive(testing::readFile(path("preview.quelm")));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "preview.png");

    const IOResult<DocumentPtr> loaded = loadDocumentSync(path("preview.quelm"), *context_);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE((*loaded)->rootNodes().empty());
    EXPECT_FALSE((*loaded)->selectedNodeID());
}

// Where the caller composites, the preview comes from its bands of rows, not from the
// composited texture, which may be out of date.
TEST_F(DocumentSaveTest, ThePreviewIsCompositedBandByBandWhereTheCallerComposites) {
    const DocumentPtr document = testing::makeSampleDocument(ColorMode::rgb8, *context_);
    // The composited texture gets pixels unlike the green of the callback, so the colour of the
    // preview shows which of the two it came from.
    testing::fillPattern(*document->compositedTexture(), 5);
    std::vector<std::int64_t> tops;
    const CompositeRows compositeRows = [&](const Document& target, gpu::Texture& band,
                                            std::int64_t top) {
        EXPECT_EQ(&target, document.get());
        EXPECT_EQ(band.width(), document->canvasWidth());
        tops.push_back(top);
        return context_->clear(band, ColorMode::rgb8, {0.0f, 1.0f, 0.0f, 1.0f});
    };
    ASSERT_TRUE(queue_.saveSync(*document, path("bands.quelm"), *context_, compositeRows));
    // The sample canvas is 17 x 5, small enough for a single band, so the callback runs once with
    // its top at row 0.
    EXPECT_EQ(tops, std::vector<std::int64_t>{0});
    const auto entries = testing::readArchive(testing::readFile(path("bands.quelm")));
    // The size is tested before indexing: an archive with just a manifest compares an empty name
    // and stops the test here, before entries[1] is read.
    ASSERT_EQ(entries.size() > 1 ? entries[1].name : QString(), "preview.png");
    const QImage preview = QImage::fromData(entries[1].data, "PNG");
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview.pixel(0, 0), qRgb(0, 255, 0));

    // A band that cannot be composited leaves the file without a preview, not the save undone.
    const CompositeRows failing = [](const Document&, gpu::Texture&, std::int64_t) {
        return false;
    };
    ASSERT_TRUE(queue_.saveSync(*document, path("nopreview.quelm"), *context_, failing));
    for (const auto& entry : testing::readArchive(testing::readFile(path("nopreview.quelm"))))
        EXPECT_NE(entry.name, "preview.png");
}

TEST_F(DocumentSaveTest, FoldersDeeperThanALoadAcceptsAreRefused) {
    // Builds from the inside out: each pass wraps the nodes so far in a new folder. A depth of 2
    // gives an empty folder first, then a folder holding it; a depth of 0 gives no nodes.
    const auto chain = [](int depth) {
        std::vector<LayerNode> nodes;
        for (int i = 0; i < depth; ++i) {
            nodes = {std::make_shared<LayerFolder>(QUuid::createUuid(), "Level", std::move(nodes))};
        }
        return nodes;
    };
    const DocumentPtr document = Document::createEmpty("Deep", 4, 3, ColorMode::rgb8);
    document->setRootNodes(chain(kMaxFolderDepth));
    ASSERT_TRUE(queue_.saveSync(*document, path("deep.quelm"), *context_));
    const IOResult<DocumentPtr> loaded = loadDocumentSync(path("deep.quelm"), *context_);
    ASSERT_TRUE(loaded);
    // Each level holds one folder, so the flattened count equals the depth.
    EXPECT_EQ(flattenNodes((*loaded)->rootNodes()).size(), std::size_t{kMaxFolderDepth});

    // One level past the limit is refused when saving, so no file is made that could not be opened
    // again.
    document->setRootNodes(chain(kMaxFolderDepth + 1));
    const IOStatus status = queue_.saveSync(*document, path("deeper.quelm"), *context_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), DocumentIOError::saveFailed);
    EXPECT_FALSE(QFile::exists(path("deeper.quelm")));
}

TEST_F(DocumentSaveTest, TexturesALoadWouldRefuseFailTheSave) {
    const DocumentPtr document = testing::makeSampleDocument(ColorMode::rgb8, *context_);
    Layer& layer = *document->rootNodes()[0].layer();
    const gpu::TexturePtr good = layer.texture();
    // Each descriptor is wrong in one way for this 17 x 5 rgb8 document: the first is 16 wide, the
    // second has the right size but 16-bit float channels.
    for (const gpu::TextureDescriptor& odd :
         {gpu::TextureDescriptor{gpu::PixelFormat::RGBA8Unorm, 16, 5},
          gpu::TextureDescriptor{gpu::PixelFormat::RGBA16Float, 17, 5}}) {
        layer.setTexture(context_->device->makeTexture(odd));
        const IOStatus status = queue_.saveSync(*document, path("odd.quelm"), *context_);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), DocumentIOError::saveFailed);
        EXPECT_FALSE(QFile::exists(path("odd.quelm")));
    }
    // With its own texture back, the same document saves to the same path, so the refusals came
    // from the textures and left nothing in the way.
    layer.setTexture(good);
    EXPECT_TRUE(queue_.saveSync(*document, path("odd.quelm"), *context_));
}

}  // namespace
}  // namespace velvik::fileio
