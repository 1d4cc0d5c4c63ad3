// Documents of every colour mode saved and loaded again, by both saves and both loads, and the
// archive they make as standard ZIP tools see it.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include "DocumentIOHelpers.h"
#include "FileioTestUtil.h"
#include "commands/LayerTreeCommands.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "fileio/DocumentFormat.h"
#include "fileio/ManifestJson.h"
#include "fileio/SaveSnapshot.h"

namespace velvik::fileio {
namespace {

using testing::flattenNodes;
using testing::textureBytes;

// Everything the file keeps must come back: every manifest field (ids, names, opacities,
// blend modes, flags, masks, colours, active node) and every pixel, bit for bit.
void expectSameDocument(const Document& loaded, const Document& original) {
    const QDateTime time = QDateTime::currentDateTime();
    EXPECT_EQ(makeManifest(loaded, time), makeManifest(original, time));
    const std::vector<LayerNode> got = flattenNodes(loaded.rootNodes());
    const std::vector<LayerNode> want = flattenNodes(original.rootNodes());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (!want[i].isLayer())
            continue;
        const Layer& a = *got[i].layer();
        const Layer& b = *want[i].layer();
        ASSERT_EQ(a.texture() != nullptr, b.texture() != nullptr) << b.name().toStdString();
        if (b.texture()) {
            EXPECT_EQ(a.texture()->pixelFormat(), b.texture()->pixelFormat());
            EXPECT_EQ(textureBytes(*a.texture()), textureBytes(*b.texture()))
                << b.name().toStdString();
        }
        ASSERT_EQ(a.mask() != nullptr, b.mask() != nullptr) << b.name().toStdString();
        if (b.mask()) {
            EXPECT_EQ(textureBytes(*a.mask()->maskTexture()->texture()),
                      textureBytes(*b.mask()->maskTexture()->texture()));
        }
    }
    EXPECT_FALSE(loaded.isDirty());
    EXPECT_TRUE(loaded.needsInitialZoom());
    EXPECT_TRUE(loaded.compositedTexture());
}

class DocumentRoundTripTest : public ::testing::TestWithParam<ColorMode> {
protected:
    std::unique_ptr<gpu::GpuContext> context_ = testing::makeTestContext();
    QTemporaryDir dir_;
    DocumentSaveQueue queue_;
};

TEST_P(DocumentRoundTripTest, BackgroundSaveAndLoadKeepEverything) {
    const DocumentPtr original = testing::makeSampleDocument(GetParam(), *context_);
    const QString path = dir_.filePath("sample.quelm");
    ASSERT_TRUE(testing::saveAndWait(queue_, *original, path, *context_));
    const IOResult<DocumentPtr> loaded = testing::loadAndWait(path, *context_);
    ASSERT_TRUE(loaded);
    expectSameDocument(**loaded, *original);
    EXPECT_EQ((*loaded)->colorMode(), GetParam());
    EXPECT_EQ((*loaded)->sourceFileURL(), QUrl::fromLocalFile(path));
    EXPECT_NE((*loaded)->id(), original->id());
    // Thumbnails are made for the layers that have pixels.
    EXPECT_TRUE(flattenNodes((*loaded)->rootNodes())[0].layer()->thumbnailImage());
}

TEST_P(DocumentRoundTripTest, SynchronousSaveAndLoadKeepEverything) {
    const DocumentPtr original = testing::makeSampleDocument(GetParam(), *context_);
    const QString path = dir_.filePath("sample.quelm");
    ASSERT_TRUE(queue_.saveSync(*original, path, *context_));
    const IOResult<DocumentPtr> loaded = loadDocumentSync(path, *context_);
    ASSERT_TRUE(loaded);
    expectSameDocument(**loaded, *original);
}

TEST_F(DocumentRoundTripTest, TheDeepestTreeTheCommandsBuildSavesAndLoadsBack) {
    QString failure;
    const DocumentPtr original =
        Document::create("Deep", 5, 4, ColorMode::rgb8, *context_, &failure);
    ASSERT_TRUE(original);
    // Each new folder goes inside the selected one, until the commands refuse.
    int folders = 0;
    while (folders <= kMaxFolderDepth && addFolder(*original, "Folder"))
        ++folders;
    EXPECT_EQ(folders, kMaxFolderDepth);
    ASSERT_TRUE(addLayer(*original, "Layer", *context_));  // a layer inside the deepest folder
    const QString path = dir_.filePath("deep.quelm");
    ASSERT_TRUE(queue_.saveSync(*original, path, *context_));
    const IOResult<DocumentPtr> loaded = loadDocumentSync(path, *context_);
    ASSERT_TRUE(loaded);
    expectSameDocument(**loaded, *original);
}

INSTANTIATE_TEST_SUITE_P(Modes, DocumentRoundTripTest,
                         ::testing::Values(ColorMode::grayscale8, ColorMode::grayscale16,
                                           ColorMode::rgb8, ColorMode::rgb16));

class DocumentArchiveLayoutTest : public ::testing::Test {
protected:
    std::unique_ptr<gpu::GpuContext> context_ = testing::makeTestContext();
    QTemporaryDir dir_;
    DocumentSaveQueue queue_;
    DocumentPtr document_ = testing::makeSampleDocument(ColorMode::rgb16, *context_);

    // The entry names of the sample document, in the order they must appear.
    std::vector<QString> expectedNames() const {
        const std::vector<LayerNode> nodes = flattenNodes(document_->rootNodes());
        const auto id = [&](int i) { return idText(nodes[static_cast<std::size_t>(i)].id()); };
        // nodes: Paint, Group, Masked, Empty, Veiled, Bare
        return {"manifest.json",       "preview.png",        layerEntryName(id(0)),
                layerEntryName(id(2)), maskEntryName(id(2)), layerEntryName(id(4)),
                maskEntryName(id(4)),  maskEntryName(id(5))};
    }
};

TEST_F(DocumentArchiveLayoutTest, EntriesComeInOrderWithTheirMethods) {
    const QString path = dir_.filePath("layout.quelm");
    ASSERT_TRUE(testing::saveAndWait(queue_, *document_, path, *context_));
    const std::vector<testing::ArchiveEntry> entries =
        testing::readArchive(testing::readFile(path));
    std::vector<QString> names;
    for (const testing::ArchiveEntry& entry : entries) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.method, entry.name == "preview.png" ? 0 : 8) << entry.name.toStdString();
    }
    EXPECT_EQ(names, expectedNames());
    const QImage preview = QImage::fromData(entries[1].data, "PNG");
    EXPECT_EQ(preview.size(), QSize(17, 5));
    // 17 x 5 RGBA16Float: header and rows; the masks are 17 x 5 R16Float.
    EXPECT_EQ(entries[2].data.size(), 24 + 17 * 5 * 8);
    EXPECT_EQ(entries[4].data.size(), 24 + 17 * 5 * 2);
}

// What a program printed on its standard output, and how it ended.
struct ToolRun {
    int exitCode = -1;  // -1 when it could not be started or did not exit
    QString output;
};

// Runs a program through popen rather than QProcess: Qt starts its children in the parent's
// memory (vfork), where a child's calls would change ThreadSanitizer's view of the parent (the
// descriptors the child closes would count as closed in the parent too, losing the order they
// give, and later tests of the program would see races that are not there); the file tests
// also run in that tree.
ToolRun runTool(const QString& program, const QStringList& arguments) {
    const auto quoted = [](QString word) { return "'" + word.replace("'", "'\\''") + "'"; };
    QString command = quoted(program);
    for (const QString& argument : arguments)
        command += ' ' + quoted(argument);
    FILE* pipe = ::popen(QFile::encodeName(command).constData(), "r");
    ToolRun run;
    if (pipe == nullptr)
        return run;
    QByteArray output;
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, static_cast<qsizetype>(read));
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.output = QString::fromLocal8Bit(output);
    return run;
}

TEST_F(DocumentArchiveLayoutTest, StandardUnzipListsAndTestsTheArchive) {
    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (unzip.isEmpty())
        GTEST_SKIP() << "unzip is not installed";
    const QString path = dir_.filePath("layout.quelm");
    ASSERT_TRUE(queue_.saveSync(*document_, path, *context_));

    const ToolRun test = runTool(unzip, {"-t", path});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();

    // zipinfo lines: permissions, version, system, size, type, method, date, time, name.
    const ToolRun list = runTool(unzip, {"-Z", "-s", path});
    ASSERT_EQ(list.exitCode, 0);
    const QStringList lines = list.output.split('\n');
    std::vector<QString> names;
    for (const QString& line : lines) {
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() < 9 || !fields[0].startsWith("-"))
            continue;
        EXPECT_EQ(fields[0], "-rw-r--r--") << line.toStdString();
        EXPECT_EQ(fields[2], "unx");
        EXPECT_EQ(fields[5].left(3), fields[8] == "preview.png" ? "sto" : "def")
            << line.toStdString();
        names.push_back(fields[8]);
    }
    EXPECT_EQ(names, expectedNames());
}

TEST_F(DocumentArchiveLayoutTest, BothSavesWriteTheSameEntriesAndLayerData) {
    const QString background = dir_.filePath("background.quelm");
    const QString synchronous = dir_.filePath("synchronous.quelm");
    ASSERT_TRUE(testing::saveAndWait(queue_, *document_, background, *context_));
    ASSERT_TRUE(queue_.saveSync(*document_, synchronous, *context_));
    const auto a = testing::readArchive(testing::readFile(background));
    const auto b = testing::readArchive(testing::readFile(synchronous));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        if (a[i].name != "manifest.json") {
            EXPECT_EQ(a[i].data, b[i].data) << a[i].name.toStdString();
        }
    }
}

TEST_F(DocumentArchiveLayoutTest, TwoSavesDifferOnlyInTheirTimes) {
    const QString first = dir_.filePath("first.quelm");
    const QString second = dir_.filePath("second.quelm");
    ASSERT_TRUE(queue_.saveSync(*document_, first, *context_));
    ASSERT_TRUE(queue_.saveSync(*document_, second, *context_));
    const auto manifestOf = [](const QString& path) {
        Manifest manifest = *decodeManifest(testing::readArchive(testing::readFile(path))[0].data);
        manifest.metadata = {};
        return manifest;
    };
    EXPECT_EQ(manifestOf(first), manifestOf(second));
}

// Layer data headers as each colour mode writes them, for a 10 x 5 canvas.
struct HeaderCase {
    ColorMode mode;
    std::uint16_t code;
    std::uint32_t bytesPerRow;
};

class LayerdataEntryTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(LayerdataEntryTest, HeaderAndSizeFollowTheTextureFormat) {
    const auto context = testing::makeTestContext();
    QTemporaryDir dir;
    DocumentSaveQueue queue;
    const DocumentPtr document = Document::create("Ten", 10, 5, GetParam().mode, *context);
    auto& layer = *document->rootNodes()[0].layer();
    layer.setMask(std::make_shared<LayerMask>(MaskTexture::create(10, 5, *context)));
    const QString path = dir.filePath("ten.quelm");
    ASSERT_TRUE(queue.saveSync(*document, path, *context));
    const auto entries = testing::readArchive(testing::readFile(path));
    const testing::ArchiveEntry& pixels = entries[entries.size() - 2];
    const testing::ArchiveEntry& mask = entries.back();

    const IOResult<LayerdataHeader> header =
        parseLayerdataHeader(std::as_bytes(std::span(pixels.data.constData(), 24)));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pixelFormat, GetParam().code);
    EXPECT_EQ(header->width, 10u);
    EXPECT_EQ(header->height, 5u);
    EXPECT_EQ(header->bytesPerRow, GetParam().bytesPerRow);
    EXPECT_EQ(header->flags, 0u);
    EXPECT_EQ(header->headerVersion, 1u);
    EXPECT_EQ(pixels.data.size(), 24 + GetParam().bytesPerRow * 5);

    const IOResult<LayerdataHeader> maskHeader =
        parseLayerdataHeader(std::as_bytes(std::span(mask.data.constData(), 24)));
    ASSERT_TRUE(maskHeader);
    EXPECT_EQ(maskHeader->pixelFormat, 4u);
    EXPECT_EQ(maskHeader->bytesPerRow, 20u);
    EXPECT_EQ(mask.data.size(), 124);
}

INSTANTIATE_TEST_SUITE_P(Modes, LayerdataEntryTest,
                         ::testing::Values(HeaderCase{ColorMode::grayscale8, 0, 20},
                                           HeaderCase{ColorMode::grayscale16, 1, 40},
                                           HeaderCase{ColorMode::rgb8, 2, 40},
                                           HeaderCase{ColorMode::rgb16, 3, 80}));

}  // namespace
}  // namespace velvik::fileio
