// Loading: what a load makes of unusual but readable files, and hostile files that must fail
// cleanly.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <set>

#include "DocumentIOHelpers.h"
#include "FileioTestUtil.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/MaskTexture.h"
#include "fileio/DocumentFormat.h"
#include "fileio/ManifestJson.h"
#include "gpu/AddressSpaceLimit.h"
#include "gpu/Device.h"
#include "gpu/Library.h"

namespace velvik::fileio {
namespace {

using nlohmann::json;
using testing::flattenNodes;
using testing::layerdataEntry;
using testing::textureBytes;

// Ids are stored bare and dashed, without braces:
// RecordsWithBadIdsOrTypesAreSkippedWithTheirSubtree wraps kFolder in braces and loses the folder
// for it. Every value differs from its first digit on, so an id showing up in the wrong place is
// easy to spot.
constexpr char kLayerA[] = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr char kLayerB[] = "BBBBBBBB-0000-4000-8000-000000000002";
constexpr char kFolder[] = "CCCCCCCC-0000-4000-8000-000000000003";
constexpr char kMask[] = "DDDDDDDD-0000-4000-8000-000000000004";

// Tests start from this full record and then erase or overwrite single keys. The keys are not
// equal: erasing isLocked makes the manifest unreadable, while hasPixelData may be missing and
// then counts as true.
json layerRecord(const char* id, const char* name) {
    return {{"type", "layer"}, {"id", id},          {"name", name},      {"opacity", 1.0},
            {"blendMode", 0},  {"isVisible", true}, {"isLocked", false}, {"hasPixelData", true}};
}

// A 4 x 3 rgb8 document: layer A at the bottom, then a folder holding layer B.
json baseManifest() {
    // Tests reach B as nodes[1].children[0] in the JSON but as index 2 after flattenNodes, which
    // lists A, the folder, then the folder's child. Changing this shape shifts those indices in
    // nearly every test here.
    json folder = {{"type", "folder"},    {"id", kFolder},
                   {"name", "F"},         {"opacity", 1.0},
                   {"blendMode", 0},      {"isVisible", true},
                   {"isLocked", false},   {"hasPixelData", false},
                   {"isExpanded", false}, {"children", json::array({layerRecord(kLayerB, "B")})}};
    // colorMode 2 is rgb8 and matches the format number 2 in rgb8Entry; the two must change
    // together, since an entry of another format fails the load. There is no selectedNodeID, so a
    // plain load falls back to the bottom node.
    return {{"formatVersion", 3},
            {"generator", "Velvik 0.1"},
            {"metadata", {{"createdAt", "2024-01-01T00:00:00Z"}, {"modifiedAt", "x"}}},
            {"document",
             {{"name", "Doc"},
              {"canvasWidth", 4},
              {"canvasHeight", 3},
              {"colorMode", 2},
              {"foregroundColor", "102030"},
              {"backgroundColor", "405060"}}},
            {"nodes", json::array({layerRecord(kLayerA, "A"), folder})}};
}

// nlohmann::json keeps object keys sorted, so equal manifests give equal bytes. The case with the
// understated manifest size relies on this when it calls text(baseManifest()) a second time to
// learn the stored length.
QByteArray text(const json& manifest) {
    return QByteArray::fromStdString(manifest.dump());
}

// Byte i is i * 13 + seed, cut to 8 bits: seed 1 gives 1, 14, 27, and byte 20 is 261, stored as 5.
// Since 13 is odd the pattern repeats only after 256 bytes, so shifted rows show up, and two small
// seeds differ in every byte.
QByteArray pixelsOf(int seed, std::size_t bytes) {
    QByteArray out(static_cast<qsizetype>(bytes), '\0');
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(i * 13 + seed);
    return out;
}

// The arguments are format 2, width 4, height 3 and 4 bytes per pixel, followed by 48 pixel bytes.
// They have to agree with the canvas and colour mode of baseManifest.
QByteArray rgb8Entry(int seed) {
    return layerdataEntry(2, 4, 3, 4, pixelsOf(seed, 4 * 3 * 4));
}

// Format 4 has one 2-byte channel per pixel, so the 4 x 3 canvas takes 24 bytes. The fixed seed 7
// is what the mask tests compare against.
QByteArray maskEntry() {
    return layerdataEntry(4, 4, 3, 2, pixelsOf(7, 4 * 3 * 2));
}

// pixelsOf as the bytes textureBytes reads back.
std::vector<std::uint8_t> pixelVector(int seed, std::size_t bytes) {
    const QByteArray pixels = pixelsOf(seed, bytes);
    return std::vector<std::uint8_t>(pixels.begin(), pixels.end());
}

QString entryName(const char* layerID) {
    return layerEntryName(layerID);
}

// GoogleTest constructs the fixture anew for each test, so makeTestContext runs once per test.
// Tests that lower the working set limit or make a texture creation fail do so through this
// context_.
class DocumentLoadTest : public ::testing::Test {
protected:
    IOResult<DocumentPtr> load(const json& manifest,
                               std::vector<std::pair<QString, QByteArray>> entries = {}) {
        // The vector is taken by value, so this changes only the local copy. The manifest becomes
        // the first entry of the archive and the given entries follow in their order.
        entries.insert(entries.begin(), {"manifest.json", text(manifest)});
        return loadBytes(testing::makeArchive(entries));
    }
    IOResult<DocumentPtr> loadBytes(const QByteArray& bytes) {
        // The loader takes shared ownership of constant bytes. Copying a QByteArray shares its
        // buffer, so wrapping even the large archives here does not duplicate them.
        return loadDocumentSync(std::make_shared<const QByteArray>(bytes), *context_);
    }
    std::unique_ptr<gpu::GpuContext> context_ = testing::makeTestContext();
};

// Covers the whole path for an ordinary document: manifest values, tree order, fallback selection
// and pixels. Layer B is checked rather than A because it sits inside the folder, which shows that
// entries are matched to nested layers too.
TEST_F(DocumentLoadTest, BuildsTheTreeFillsThePixelsAndSelectsTheBottomNode) {
    const IOResult<DocumentPtr> loaded = load(
        baseManifest(), {{entryName(kLayerA), rgb8Entry(1)}, {entryName(kLayerB), rgb8Entry(2)}});
    ASSERT_TRUE(loaded);
    const Document& document = **loaded;
    EXPECT_EQ(document.name(), "Doc");
    EXPECT_EQ(document.colorMode(), ColorMode::rgb8);
    EXPECT_EQ(document.foregroundColor(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(document.backgroundColor(), QColor(0x40, 0x50, 0x60));
    // Loaded from bytes in memory, the document has no file to name as its source.
    EXPECT_FALSE(document.sourceFileURL());
    const std::vector<LayerNode> nodes = flattenNodes(document.rootNodes());
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(document.selectedNodeID(), QUuid::fromString(QString(kLayerA)));
    EXPECT_FALSE(nodes[1].folder()->isExpanded());
    // 48 bytes are the 4 x 3 canvas at 4 bytes per pixel, from seed 2, the one given to B's entry
    // above.
    const QByteArray b = pixelsOf(2, 48);
    EXPECT_EQ(textureBytes(*nodes[2].layer()->texture()),
              std::vector<std::uint8_t>(b.begin(), b.end()));
}

// Each changed value is one the loader replaces or clamps instead of refusing the file. No pixel
// entries are supplied, so the layers also show what texture the fallback colour mode leads to.
TEST_F(DocumentLoadTest, OddValuesTakeTheirDefaults) {
    json manifest = baseManifest();
    // An unknown colour mode falls back to rgb16, and the layer textures follow it as RGBA16Float.
    manifest["document"]["colorMode"] = 7;
    manifest["document"]["foregroundColor"] = "ff8000";
    manifest["document"]["backgroundColor"] = "GG8000";
    manifest["document"]["selectedNodeID"] = "not an id";
    json& a = manifest["nodes"][0];
    a["blendMode"] = 9;
    a["opacity"] = 1e300;  // beyond a float: not a finite opacity
    json& folder = manifest["nodes"][1];
    folder.erase("isExpanded");
    folder.erase("children");
    folder["blendMode"] = -1;
    // A finite opacity outside the range is clamped, so -0.25 becomes 0. This differs from 1e300
    // above, which has no finite float value and takes the default 1.
    folder["opacity"] = -0.25;
    const IOResult<DocumentPtr> loaded = load(manifest);
    ASSERT_TRUE(loaded);
    const Document& document = **loaded;
    EXPECT_EQ(document.colorMode(), ColorMode::rgb16);
    EXPECT_EQ(document.rootNodes()[0].layer()->texture()->pixelFormat(),
              gpu::PixelFormat::RGBA16Float);
    EXPECT_EQ(document.foregroundColor(), QColor(255, 128, 0));
    EXPECT_EQ(document.backgroundColor(), QColor(255, 255, 255));
    // Text that is present but is no id leaves nothing selected. Only a missing or null
    // selectedNodeID falls back to the bottom node.
    EXPECT_FALSE(document.selectedNodeID());
    EXPECT_EQ(document.rootNodes()[0].layer()->blendMode(), BlendMode::normal);
    EXPECT_EQ(document.rootNodes()[0].layer()->opacity(), 1.0f);
    const LayerFolder& loadedFolder = *document.rootNodes()[1].folder();
    EXPECT_TRUE(loadedFolder.isExpanded());
    EXPECT_TRUE(loadedFolder.children().empty());
    EXPECT_EQ(loadedFolder.blendMode(), BlendMode::normal);
    EXPECT_EQ(loadedFolder.opacity(), 0.0f);
}

TEST_F(DocumentLoadTest, ColourTextsMustBeSixHexDigits) {
    // The text must have six characters and is read as one hexadecimal number, where a sign may
    // take the first place: "+F8000" is 0x0F8000, so red 15, green 128, blue 0. "-00001" is
    // negative and is refused, as are a 0x prefix and a leading space.
    const std::pair<const char*, std::optional<QColor>> cases[] = {
        {"FF8000", QColor(255, 128, 0)},   {"ff8000", QColor(255, 128, 0)},
        {"+F8000", QColor(0x0F, 0x80, 0)}, {"-00000", QColor(0, 0, 0)},
        {"FF800", std::nullopt},           {"GG8000", std::nullopt},
        {"-00001", std::nullopt},          {"0x8000", std::nullopt},
        {" F8000", std::nullopt},          {"FF80000", std::nullopt}};
    for (const auto& [colour, expected] : cases) {
        json manifest = baseManifest();
        manifest["document"]["foregroundColor"] = colour;
        // Without the key, the background must be white in every round, whatever the foreground
        // text was.
        manifest["document"].erase("backgroundColor");
        const IOResult<DocumentPtr> loaded = load(manifest);
        ASSERT_TRUE(loaded) << colour;
        // A refused foreground becomes black. "-00000" expects black as well, so that case comes
        // out the same whether the text is read as zero or refused.
        EXPECT_EQ((*loaded)->foregroundColor(), expected.value_or(QColor(0, 0, 0))) << colour;
        EXPECT_EQ((*loaded)->backgroundColor(), QColor(255, 255, 255));
    }
}

TEST_F(DocumentLoadTest, RecordsWithBadIdsOrTypesAreSkippedWithTheirSubtree) {
    json manifest = baseManifest();
    // Braces alone make the id invalid. The folder is dropped and takes B with it, although B's
    // own record is valid and its pixel entry is in the archive.
    manifest["nodes"][1]["id"] = std::string("{").append(kFolder).append("}");
    manifest["nodes"].push_back(layerRecord("BBBBBBBB-0000-4000-8000-00000000000F", "X"));
    // Index 2 is the record just appended. Its id is well formed, so the unknown type is the only
    // ground for skipping it.
    manifest["nodes"][2]["type"] = "adjustment";
    const IOResult<DocumentPtr> loaded = load(manifest, {{entryName(kLayerB), rgb8Entry(2)}});
    ASSERT_TRUE(loaded);
    // Skipped records do not fail the load; A is the one node left, and the entry for B simply
    // goes unused.
    ASSERT_EQ(flattenNodes((*loaded)->rootNodes()).size(), 1u);
    EXPECT_EQ((*loaded)->rootNodes()[0].layer()->name(), "A");
}

TEST_F(DocumentLoadTest, PixelEntriesFollowHasPixelData) {
    json manifest = baseManifest();
    manifest["nodes"][0]["hasPixelData"] = false;               // entry present but not used
    manifest["nodes"][1]["children"][0].erase("hasPixelData");  // absent: a texture
    const IOResult<DocumentPtr> loaded = load(manifest, {{entryName(kLayerA), rgb8Entry(1)}});
    ASSERT_TRUE(loaded);
    const std::vector<LayerNode> nodes = flattenNodes((*loaded)->rootNodes());
    // A false hasPixelData gives a layer with no texture at all, which is not the same as the
    // transparent texture a layer gets when its entry is missing.
    EXPECT_FALSE(nodes[0].layer()->texture());
    // No entry for B: a transparent layer.
    ASSERT_TRUE(nodes[2].layer()->texture());
    EXPECT_EQ(textureBytes(*nodes[2].layer()->texture()), std::vector<std::uint8_t>(48, 0));
}

// A mask needs three things together: a record on the layer, a valid id in it, and an entry in the
// archive. Each layer or folder here has a different one missing, apart from A, which has them
// all.
TEST_F(DocumentLoadTest, MasksNeedARecordWithAValidIdAndAnEntry) {
    json manifest = baseManifest();
    manifest["nodes"][0]["mask"] = {{"id", kMask}, {"isEnabled", false}};
    // An invalid mask id costs the layer its mask but not its place in the tree: B is still at
    // index 2 below.
    manifest["nodes"][1]["children"][0]["mask"] = {{"id", "bad"}, {"isEnabled", true}};
    const IOResult<DocumentPtr> loaded =
        load(manifest, {{maskEntryName(kLayerA), maskEntry()},
                        {maskEntryName(kLayerB), maskEntry()},
                        {maskEntryName(kFolder), maskEntry()}});  // no record: ignored
    ASSERT_TRUE(loaded);
    const std::vector<LayerNode> nodes = flattenNodes((*loaded)->rootNodes());
    const LayerMaskPtr& mask = nodes[0].layer()->mask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->id(), QUuid::fromString(QString(kMask)));
    EXPECT_FALSE(mask->isEnabled());
    EXPECT_EQ(mask->maskTexture()->texture()->pixelFormat(), gpu::PixelFormat::R16Float);
    const QByteArray bytes = pixelsOf(7, 24);
    EXPECT_EQ(textureBytes(*mask->maskTexture()->texture()),
              std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_FALSE(nodes[2].layer()->mask());

    // A mask record without its entry: no mask.
    manifest["nodes"][1]["children"][0]["mask"]["id"] = kMask;
    const IOResult<DocumentPtr> again = load(manifest, {{maskEntryName(kLayerA), maskEntry()}});
    ASSERT_TRUE(again);
    EXPECT_FALSE(flattenNodes((*again)->rootNodes())[2].layer()->mask());
}

TEST_F(DocumentLoadTest, ActiveNodeComesFromTheRecordOrIsTheBottomNode) {
    json manifest = baseManifest();
    manifest["document"]["selectedNodeID"] = kLayerB;
    // The loaded document is a temporary that lives until the end of this statement, so the id has
    // to be compared in the same expression.
    EXPECT_EQ((*load(manifest))->selectedNodeID(), QUuid::fromString(QString(kLayerB)));
    // A valid id that names no node is kept as it is.
    manifest["document"]["selectedNodeID"] = kMask;
    EXPECT_EQ((*load(manifest))->selectedNodeID(), QUuid::fromString(QString(kMask)));
    // A null id is treated like an absent one, so the bottom node A is selected.
    manifest["document"]["selectedNodeID"] = nullptr;
    EXPECT_EQ((*load(manifest))->selectedNodeID(), QUuid::fromString(QString(kLayerA)));
    // With no nodes there is no bottom node to fall back to, and the selection stays empty without
    // failing the load.
    manifest["nodes"] = json::array();
    EXPECT_FALSE((*load(manifest))->selectedNodeID());
}

// Pixel entries are named after the stored id, but nodes are looked up by their id in the
// document. The loader must therefore read the pixels by the stored id even for a node it gives a
// fresh one.
TEST_F(DocumentLoadTest, RepeatedIdsGetFreshOnesSoEveryNodeCanBeFound) {
    json manifest = baseManifest();
    manifest["nodes"][1]["children"][0]["id"] = kFolder;  // child repeats its folder's id
    // After flattening, the order is A, the folder, its child, then this copy of A, at indices 0
    // to 3.
    manifest["nodes"].push_back(layerRecord(kLayerA, "A again"));
    const IOResult<DocumentPtr> loaded =
        load(manifest, {{entryName(kLayerA), rgb8Entry(1)}, {entryName(kFolder), rgb8Entry(3)}});
    ASSERT_TRUE(loaded);
    const std::vector<LayerNode> nodes = flattenNodes((*loaded)->rootNodes());
    std::set<QUuid> ids;
    for (const LayerNode& node : nodes)
        ids.insert(node.id());
    // A set drops duplicates, so equal sizes mean that all four nodes ended up with different ids.
    EXPECT_EQ(ids.size(), nodes.size());
    // The first of each keeps the stored id; every copy still gets its stored pixels.
    EXPECT_EQ(nodes[0].id(), QUuid::fromString(QString(kLayerA)));
    EXPECT_EQ(nodes[1].id(), QUuid::fromString(QString(kFolder)));
    EXPECT_EQ(textureBytes(*nodes[3].layer()->texture()),
              textureBytes(*nodes[0].layer()->texture()));
    const QByteArray three = pixelsOf(3, 48);
    EXPECT_EQ(textureBytes(*nodes[2].layer()->texture()),
              std::vector<std::uint8_t>(three.begin(), three.end()));
}

// A ZIP archive may hold two entries of one name. Here both manifests are valid and differ only in
// the document name, so the name shows which one was read; the older must come first in the list
// for this to mean anything.
TEST_F(DocumentLoadTest, LaterManifestOfTheSameNameWins) {
    json older = baseManifest();
    older["document"]["name"] = "Older";
    const IOResult<DocumentPtr> loaded = loadBytes(testing::makeArchive(
        {{"manifest.json", text(older)}, {"manifest.json", text(baseManifest())}}));
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)->name(), "Doc");
}

TEST_F(DocumentLoadTest, BackgroundLoadFailsLikeTheSynchronousOne) {
    QTemporaryDir dir;
    // The file exists and can be opened but is no archive, so the failure has to travel from the
    // background work back to the waiting caller with the same error code.
    const QString path = testing::writeFixture(dir, "broken.quelm", "not a zip");
    const IOResult<DocumentPtr> loaded = testing::loadAndWait(path, *context_);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), DocumentIOError::loadFailed);
    EXPECT_FALSE(testing::loadAndWait(dir.filePath("missing.quelm"), *context_));
}

// The missing file goes through both the synchronous and the background load, which must report
// the same reason rather than a general archive error.
TEST_F(DocumentLoadTest, FilesThatCannotBeReadSaySoAndEveryReasonHasItsOwnText) {
    QTemporaryDir dir;
    const IOResult<DocumentPtr> missing =
        loadDocumentSync(dir.filePath("missing.quelm"), *context_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failureReason(), LoadFailureReason::unreadableFile);
    const IOResult<DocumentPtr> background =
        testing::loadAndWait(dir.filePath("missing.quelm"), *context_);
    ASSERT_FALSE(background);
    EXPECT_EQ(background.failureReason(), LoadFailureReason::unreadableFile);

    // Two reasons sharing a text would collapse into one element here and bring the count below 9.
    // A new LoadFailureReason has to be added to the list and the count raised with it.
    std::set<QString> texts;
    for (const LoadFailureReason reason :
         {LoadFailureReason::unreadableFile, LoadFailureReason::damagedArchive,
          LoadFailureReason::notADocument, LoadFailureReason::newerVersion,
          LoadFailureReason::unsupportedVersion, LoadFailureReason::unreadableManifest,
          LoadFailureReason::tooLarge, LoadFailureReason::notAnImage,
          LoadFailureReason::truncatedImage}) {
        EXPECT_FALSE(loadFailureText(reason).isEmpty());
        texts.insert(loadFailureText(reason));
    }
    EXPECT_EQ(texts.size(), 9u);
    // A failure without a reason (a save, say) falls back to its error code.
    EXPECT_EQ(IOStatus(DocumentIOError::saveFailed).failureDescription(),
              QStringLiteral("The operation couldn\u2019t be completed. (Velvik.DocumentIOError "
                             "error 2.)"));
}

TEST_F(DocumentLoadTest, TexturesThatCannotBeMadeFailTheLoad) {
    // 4 * 3 * 4 * 3 is 144 bytes, three times the 48 bytes of one rgb8 texture of this canvas.
    // Running into the limit must come back as tooLarge and not as a damaged file.
    context_->device->setWorkingSetLimit(4 * 3 * 4 * 3);  // the display textures and no more
    const IOResult<DocumentPtr> loaded = load(baseManifest());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.failureReason(), LoadFailureReason::tooLarge);
    // Back to 256 MiB, so that the next load can fail only because of the texture creation that is
    // made to fail below.
    context_->device->setWorkingSetLimit(std::size_t{256} << 20);
    json manifest = baseManifest();
    manifest["nodes"][0]["mask"] = {{"id", kMask}, {"isEnabled", true}};
    context_->device->failNextTextureCreation();  // the composite
    EXPECT_FALSE(load(manifest, {{maskEntryName(kLayerA), maskEntry()}}));
}

// Memory runs out midway through a load (as under `ulimit -v`): a layer's texture cannot be
// made, and no thread can be started either. The textures made so far go as the load unwinds;
// letting them go must need no thread (starting one would throw out of a destructor and end
// the program), and the load fails with its reason.
TEST_F(DocumentLoadTest, ALoadThatRunsOutOfMemoryFailsWithItsReason) {
    // A fresh process: no thread stacks left over from other tests to reuse.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Built ahead of the exit test so that, once address space is short, the child only loads and
    // does not have to build an archive.
    const QByteArray archive = testing::makeArchive({{"manifest.json", text(baseManifest())}});
    // The same file loads where memory suffices; this also starts the kernels' threads.
    ASSERT_TRUE(loadBytes(archive));
    // A device that keeps released memory of any size, as others keep that of large layers.
    auto device = std::make_shared<gpu::Device>(
        std::size_t{256} << 20, gpu::MemoryKeeping{1, std::chrono::milliseconds{60'000}});
    const auto context =
        gpu::GpuContext::create(device, device->makeCommandQueue(), gpu::Library::makeDefault());
    // In the threadsafe style the child runs this test again from its start, so the load that
    // starts the threads happens there too before the limit is set. Exit code 0 means failure with
    // tooLarge, 1 any other outcome, and 2 that the limit could not be set up. _Exit ends the
    // child at once, without running exit handlers or static destructors under the limit.
    EXPECT_EXIT(
        {
            if (!gpu::testing::limitAddressSpaceBelowANewThread())
                std::_Exit(2);
            device->failNextTextureCreation(3);  // the two display textures and A, not B
            const IOResult<DocumentPtr> loaded =
                loadDocumentSync(std::make_shared<const QByteArray>(archive), *context);
            std::_Exit(!loaded && loaded.failureReason() == LoadFailureReason::tooLarge ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- hostile files: every one fails with loadFailed and the reason an alert names, in
// bounded memory, without crashing ----

struct HostileCase {
    const char* what;
    LoadFailureReason reason;  // what the alert will name
    // A function rather than the bytes themselves: hostileCases is called once to count the cases
    // and again by every test, and only the case under test should build its archive, some of
    // which are large.
    std::function<QByteArray()> bytes;
};

// Does for the cases what load does in the fixture, but hands back the bytes so that a case can
// patch or cut them before loading.
QByteArray archiveWith(const json& manifest,
                       std::vector<std::pair<QString, QByteArray>> entries = {}) {
    entries.insert(entries.begin(), {"manifest.json", text(manifest)});
    return testing::makeArchive(entries);
}

// 64-bit sizes let a case write 2^40 into the manifest, a value that a loader narrowing to 32 bits
// too early would turn into 0.
json withCanvas(std::int64_t width, std::int64_t height) {
    json manifest = baseManifest();
    manifest["document"]["canvasWidth"] = width;
    manifest["document"]["canvasHeight"] = height;
    return manifest;
}

// Takes any JSON value, so the version can be the number 2 or the text "3".
json withVersion(json version) {
    json manifest = baseManifest();
    manifest["formatVersion"] = std::move(version);
    return manifest;
}

// Adds only the record. Without an entry of the matching name the layer loads with no mask, so
// each case supplies the entry it wants examined.
json withMask() {
    json manifest = baseManifest();
    manifest["nodes"][0]["mask"] = {{"id", kMask}, {"isEnabled", true}};
    return manifest;
}

// The offset of the first byte of an entry's data in an archive of stored entries.
qsizetype storedDataOffset(const QByteArray& archive, const QString& name) {
    // The first occurrence of the name is in the entry's local header, and the data follows the
    // name directly as long as the header has no extra field. The name must be in the archive and
    // must not occur earlier, for instance in the text of the manifest.
    return archive.indexOf(name.toUtf8()) + name.toUtf8().size();
}

// Patches 4 little-endian bytes.
void put32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
    // The lowest byte goes first, as ZIP headers store it: 0xFFFFFFF0 is written as F0 FF FF FF.
    // All four positions must lie within the array.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The archive with the named entry's declared size (uncompressed, and with stored also the
// stored size) replaced, in its local and central headers.
QByteArray withEntryClaiming(QByteArray archive, const QString& name, std::uint32_t size,
                             bool stored = false) {
    // The name follows 30 fixed bytes in a local header and 46 in a central one. The central
    // directory comes after all entry data, so the first match of the name is the local header and
    // the last match the central one.
    const qsizetype local = archive.indexOf(name.toUtf8()) - 30;
    const qsizetype central = archive.lastIndexOf(name.toUtf8()) - 46;
    put32(archive, local + 22, size);
    put32(archive, central + 24, size);
    // A stored entry has equal compressed and uncompressed sizes. Both are raised so that the
    // headers agree with each other and only the data is too short for the claim.
    if (stored) {
        put32(archive, local + 18, size);
        put32(archive, central + 20, size);
    }
    return archive;
}

// A 16384-pixel square canvas whose layer A (or its mask) has an entry of a few bytes that
// claims every row.
QByteArray hugeCanvasWithTinyEntry(bool mask, bool stored) {
    // 16384 is the widest canvas accepted, as the case of 16385 shows, so the load gets past the
    // canvas check and has to deal with the entry itself.
    constexpr std::uint32_t kSide = 16384;
    json manifest = mask ? withMask() : baseManifest();
    manifest["document"]["canvasWidth"] = kSide;
    manifest["document"]["canvasHeight"] = kSide;
    const QString name = mask ? maskEntryName(kLayerA) : entryName(kLayerA);
    const std::uint32_t bytesPerPixel = mask ? 2 : 4;
    QByteArray entry =
        layerdataEntry(mask ? 4 : 2, kSide, kSide, bytesPerPixel, QByteArray(64, '\0'));
    QByteArray archive =
        testing::makeArchive({{"manifest.json", text(manifest)}, {name, entry}}, !stored);
    // For a layer this is 2^28 pixels at 4 bytes, 2^30 bytes plus the header, and half as many
    // pixel bytes for a mask. Both fit the 32-bit size field. The layerdata header makes the same
    // claim, while only 64 pixel bytes are present.
    return withEntryClaiming(archive, name, LayerdataHeader::kSize + kSide * kSide * bytesPerPixel,
                             stored);
}

std::vector<HostileCase> hostileCases() {
    // The lambdas run after this function has returned, so they capture the name by value.
    const QString entryA = entryName(kLayerA);
    return {
        {"empty file", LoadFailureReason::notADocument, [] { return QByteArray(); }},
        {"not an archive", LoadFailureReason::notADocument, [] { return QByteArray(4096, 'x'); }},
        {"no manifest", LoadFailureReason::notADocument,
         [=] {
             return testing::makeArchive({{entryA, rgb8Entry(1)}});
         }},
        {"empty manifest", LoadFailureReason::notADocument,
         [] {
             // An entry of the right name but without content counts as no manifest, hence
             // notADocument and not unreadableManifest.
             return testing::makeArchive({{"manifest.json", {}}});
         }},
        {"manifest not JSON", LoadFailureReason::unreadableManifest,
         [] {
             return testing::makeArchive({{"manifest.json", "{]"}});
         }},
        {"manifest an array", LoadFailureReason::unreadableManifest,
         [] {
             // Valid JSON, but the top level has to be an object.
             return testing::makeArchive({{"manifest.json", "[3]"}});
         }},
        {"version 2", LoadFailureReason::unsupportedVersion,
         [] { return archiveWith(withVersion(2)); }},
        {"version 4", LoadFailureReason::newerVersion, [] { return archiveWith(withVersion(4)); }},
        {"version as text", LoadFailureReason::unreadableManifest,
         [] { return archiveWith(withVersion("3")); }},
        {"version missing", LoadFailureReason::unreadableManifest,
         [] {
             json manifest = baseManifest();
             manifest.erase("formatVersion");
             return archiveWith(manifest);
         }},
        {"required key missing", LoadFailureReason::unreadableManifest,
         [] {
             json manifest = baseManifest();
             manifest["nodes"][0].erase("isLocked");
             return archiveWith(manifest);
         }},
        {"canvas width 0", LoadFailureReason::unreadableManifest,
         [] { return archiveWith(withCanvas(0, 3)); }},
        {"canvas height negative", LoadFailureReason::unreadableManifest,
         [] { return archiveWith(withCanvas(4, -3)); }},
        {"canvas wider than 16384", LoadFailureReason::tooLarge,
         [] { return archiveWith(withCanvas(16385, 1)); }},
        {"canvas of 2^40", LoadFailureReason::tooLarge,
         [] { return archiveWith(withCanvas(std::int64_t{1} << 40, 1)); }},
        {"layer entry of 23 bytes", LoadFailureReason::damagedArchive,
         [=] {
             // Too short even for the layerdata header, so the length must be checked before any
             // header field is read.
             return archiveWith(baseManifest(), {{entryA, rgb8Entry(1).left(23)}});
         }},
        {"layer entry with wrong magic", LoadFailureReason::damagedArchive,
         [=] {
             return archiveWith(baseManifest(), {{entryA, layerdataEntry(2, 4, 3, 4, {}, "XPQN")}});
         }},
        {"layer entry of another size", LoadFailureReason::damagedArchive,
         [=] {
             // The header says 5 x 3 on a canvas 4 wide. A layer entry must have exactly the size
             // of the canvas.
             return archiveWith(baseManifest(), {{entryA, layerdataEntry(2, 5, 3, 4)}});
         }},
        {"layer entry of another format", LoadFailureReason::damagedArchive,
         [=] {
             // Format 3 with 8 bytes per pixel in an rgb8 document: the format must match the
             // colour mode, and pixels are not converted.
             return archiveWith(baseManifest(), {{entryA, layerdataEntry(3, 4, 3, 8)}});
         }},
        {"layer entry with rows missing", LoadFailureReason::damagedArchive,
         [=] {
             // Leaves 47 of the 48 pixel bytes behind an intact header. The next case has 49, so
             // the length must match exactly and not merely suffice.
             return archiveWith(baseManifest(), {{entryA, rgb8Entry(1).chopped(1)}});
         }},
        {"layer entry with bytes to spare", LoadFailureReason::damagedArchive,
         [=] {
             return archiveWith(baseManifest(), {{entryA, rgb8Entry(1) + "x"}});
         }},
        {"manifest declaring 4 GiB", LoadFailureReason::unreadableManifest,
         [] {
             QByteArray archive = testing::makeArchive({{"manifest.json", text(baseManifest())}});
             // The manifest is the only entry, so its local header starts at byte 0 with the
             // uncompressed size at 22, and the last central signature is its own. 0xFFFFFFF0
             // stays below 0xFFFFFFFF, which would mark a ZIP64 size instead of giving one.
             const qsizetype central = archive.lastIndexOf("PK\x01\x02");
             put32(archive, 22, 0xFFFFFFF0u);
             put32(archive, central + 24, 0xFFFFFFF0u);
             return archive;
         }},
        {"mask entry of a layer format", LoadFailureReason::damagedArchive,
         [] {
             // An rgb8 entry has the right width and height for the canvas, so only its format
             // rules it out as a mask.
             return archiveWith(withMask(), {{maskEntryName(kLayerA), rgb8Entry(1)}});
         }},
        {"mask entry of another size", LoadFailureReason::damagedArchive,
         [] {
             return archiveWith(withMask(), {{maskEntryName(kLayerA), layerdataEntry(4, 3, 3, 2)}});
         }},
        {"folders nested too deep", LoadFailureReason::unreadableManifest,
         [] {
             json node = layerRecord(kLayerA, "leaf");
             // Counting from 0 up to and including kMaxFolderDepth wraps the leaf in one folder
             // more than the limit. All of them share kFolder, which is no obstacle in itself,
             // since repeated ids are replaced.
             for (int i = 0; i <= kMaxFolderDepth; ++i) {
                 node = {{"type", "folder"},  {"id", kFolder},
                         {"name", "f"},       {"opacity", 1},
                         {"blendMode", 0},    {"isVisible", true},
                         {"isLocked", false}, {"children", json::array({node})}};
             }
             json manifest = baseManifest();
             manifest["nodes"] = json::array({node});
             return archiveWith(manifest);
         }},
        {"JSON nested a million deep", LoadFailureReason::unreadableManifest,
         [] {
             // 1,048,576 opening brackets and as many closing ones: balanced, so the depth is the
             // difficulty. A parser that recursed for each level could exhaust the stack.
             return testing::makeArchive(
                 {{"manifest.json", QByteArray(1 << 20, '[') + QByteArray(1 << 20, ']')}});
         }},
        {"manifest over the size limit (a zip bomb of spaces)",
         LoadFailureReason::unreadableManifest,
         [] {
             QByteArray manifest = text(baseManifest());
             // JSON allows trailing spaces, so nothing but the length is wrong: kMaxManifestBytes
             // of padding plus the manifest itself is over the limit whatever the manifest's own
             // size.
             manifest.append(QByteArray(kMaxManifestBytes, ' '));
             return testing::makeArchive({{"manifest.json", manifest}});
         }},
        {"pixels whose CRC does not match", LoadFailureReason::damagedArchive,
         [=] {
             QByteArray archive = testing::makeArchive(
                 {{"manifest.json", text(baseManifest())}, {entryA, rgb8Entry(1)}}, false);
             // The entry is stored, so a changed byte alters one pixel value and no length. The
             // offset of 30 must lie beyond LayerdataHeader::kSize; otherwise the header check
             // could fail first and the checksum would not be tested.
             const qsizetype at = storedDataOffset(archive, entryA) + 30;
             archive[at] = static_cast<char>(archive[at] ^ 0x40);
             return archive;
         }},
        {"mask pixels whose CRC does not match", LoadFailureReason::damagedArchive,
         [] {
             const QString entry = maskEntryName(kLayerA);
             QByteArray archive = testing::makeArchive(
                 {{"manifest.json", text(withMask())}, {entry, maskEntry()}}, false);
             // As for the layer, the offset must land in the mask's 24 pixel bytes, after the
             // header.
             const qsizetype at = storedDataOffset(archive, entry) + 30;
             archive[at] = static_cast<char>(archive[at] ^ 0x40);
             return archive;
         }},
        {"directory declares a smaller manifest than its data", LoadFailureReason::damagedArchive,
         [] {
             QByteArray archive =
                 testing::makeArchive({{"manifest.json", text(baseManifest())}}, false);
             // Uncompressed and compressed sizes in the local and the central headers.
             const qsizetype central = archive.lastIndexOf("PK\x01\x02");
             // The manifest is stored uncompressed, so its text length is the size in the headers.
             // All four fields are set 10 bytes lower and agree with each other, while the data
             // and its checksum still belong to the full text.
             const std::uint32_t size = static_cast<std::uint32_t>(text(baseManifest()).size());
             for (qsizetype at : {qsizetype{18}, qsizetype{22}, central + 20, central + 24})
                 put32(archive, at, size - 10);
             return archive;
         }},
        {"huge canvas, its layer entry a few deflated bytes", LoadFailureReason::damagedArchive,
         [] { return hugeCanvasWithTinyEntry(false, false); }},
        {"huge canvas, its mask entry a few deflated bytes", LoadFailureReason::damagedArchive,
         [] { return hugeCanvasWithTinyEntry(true, false); }},
        {"huge canvas, its layer entry a few stored bytes", LoadFailureReason::damagedArchive,
         [] { return hugeCanvasWithTinyEntry(false, true); }},
        {"archive cut in half", LoadFailureReason::damagedArchive,
         [=] {
             const QByteArray whole = archiveWith(baseManifest(), {{entryA, rgb8Entry(1)}});
             // Cutting at the middle removes the end of the archive, where the ZIP directory is
             // found. The start still looks like an archive, which is why the reason is
             // damagedArchive and not notADocument.
             return whole.left(whole.size() / 2);
         }},
        {"central directory cut off", LoadFailureReason::damagedArchive,
         [=] {
             const QByteArray whole = archiveWith(baseManifest(), {{entryA, rgb8Entry(1)}});
             // With two entries the last match is the central record of the second one, so the cut
             // drops that record and the end record but leaves the first entry's central record in
             // place.
             return whole.left(whole.lastIndexOf("PK\x01\x02"));
         }},
    };
}

// The parameter is an index into hostileCases, so a test's number is the position of its case;
// inserting a case in the middle renumbers those after it.
class HostileDocumentTest : public DocumentLoadTest,
                            public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HostileDocumentTest, FailsCleanly) {
    // The list is built again for each test, which costs little because the archives are made only
    // when bytes is called on the next line.
    const HostileCase hostile = hostileCases()[GetParam()];
    const IOResult<DocumentPtr> loaded = loadBytes(hostile.bytes());
    ASSERT_FALSE(loaded) << hostile.what;
    EXPECT_EQ(loaded.error(), DocumentIOError::loadFailed) << hostile.what;
    EXPECT_EQ(loaded.failureReason(), hostile.reason) << hostile.what;
    EXPECT_EQ(loaded.failureDescription(), loadFailureText(hostile.reason)) << hostile.what;
}

// Range leaves out its end, so the indices run from 0 to size - 1 and a case added to the list
// gets its test without a change here.
INSTANTIATE_TEST_SUITE_P(Corpus, HostileDocumentTest,
                         ::testing::Range(std::size_t{0}, hostileCases().size()));

// Textures whose every texel the file gives may take memory the device kept from released
// textures and buffers; the others must still start transparent.
TEST_F(DocumentLoadTest, PixelsComeFromTheFileWhateverMemoryTheDeviceKept) {
    auto device = std::make_shared<gpu::Device>(
        std::size_t{256} << 20, gpu::MemoryKeeping{1, std::chrono::milliseconds{60'000}});
    const auto context =
        gpu::GpuContext::create(device, device->makeCommandQueue(), gpu::Library::makeDefault());
    // Released memory of a layer's and of a mask's byte size, more than the load can take.
    for (const std::size_t bytes : {std::size_t{4 * 3 * 4}, std::size_t{4 * 3 * 2}}) {
        // All eight buffers are held at once, so they are eight separate blocks filled with 0xA5.
        // They are released together when the vector goes out of scope at the end of each round,
        // which leaves the device old memory of 48 and then of 24 bytes.
        std::vector<gpu::BufferPtr> released;
        for (int i = 0; i < 8; ++i) {
            released.push_back(device->makeBuffer(bytes));
            std::memset(released.back()->contents(), 0xA5, bytes);
        }
    }
    // A has both a pixel entry and a mask entry, and B has neither, so one load covers textures
    // that are filled completely and one that must be cleared.
    json manifest = withMask();
    const IOResult<DocumentPtr> loaded = loadDocumentSync(
        std::make_shared<const QByteArray>(archiveWith(
            manifest, {{entryName(kLayerA), rgb8Entry(1)}, {maskEntryName(kLayerA), maskEntry()}})),
        *context);
    ASSERT_TRUE(loaded);
    const std::vector<LayerNode> nodes = flattenNodes((*loaded)->rootNodes());
    EXPECT_EQ(textureBytes(*nodes[0].layer()->texture()), pixelVector(1, 4 * 3 * 4));
    EXPECT_EQ(textureBytes(*nodes[0].layer()->mask()->maskTexture()->texture()),
              pixelVector(7, 4 * 3 * 2));
    // No entry for B: transparent, not whatever the kept memory held.
    EXPECT_EQ(textureBytes(*nodes[2].layer()->texture()), std::vector<std::uint8_t>(48, 0));
}

// ---- loads that race other programs, memory and the receiver ----

TEST_F(DocumentLoadTest, AFileReplacedWhileItLoadsGivesItsOwnPixelsOrFails) {
    // Another program saves atomically between the manifest and the pixels: same names and
    // sizes, other pixels.
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.quelm");
    // Gives A the seed and B the seed + 1, so the two files expect different bytes for each layer:
    // 1 and 2 against 50 and 51.
    const auto write = [&](const QString& to, int seed) {
        testing::writeFixture(
            dir, to,
            archiveWith(baseManifest(), {{entryName(kLayerA), rgb8Entry(seed)},
                                         {entryName(kLayerB), rgb8Entry(seed + 1)}}));
    };
    write("doc.quelm", 1);
    write("other.quelm", 50);
    // The steps of a load are called one by one here, so that the file can be exchanged after the
    // manifest has been read and the tree built but before any pixels are uploaded.
    const IOResult<ExtractedZIPData> extracted = extractZIP(path);
    ASSERT_TRUE(extracted);
    IOResult<BuiltDocument> built = buildDocument(*extracted, path, *context_);
    ASSERT_TRUE(built);
    // POSIX rename replaces the target in one step. A handle opened earlier still reads the old
    // file, while opening the path again finds the new one.
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("other.quelm")).constData(),
                       QFile::encodeName(path).constData()),
              0);

    // Either outcome is accepted, the first file's pixels in both layers or a failure as
    // damagedArchive. Pixels of the second file under the first file's manifest are not.
    const IOStatus uploaded = uploadTextures(built->requests, *built->archive, *context_);
    if (uploaded) {
        const std::vector<LayerNode> nodes = flattenNodes(built->document->rootNodes());
        EXPECT_EQ(textureBytes(*nodes[0].layer()->texture()), pixelVector(1, 4 * 3 * 4));
        EXPECT_EQ(textureBytes(*nodes[2].layer()->texture()), pixelVector(2, 4 * 3 * 4));
    } else {
        EXPECT_EQ(uploaded.failureReason(), LoadFailureReason::damagedArchive);
    }
}

// Two rgb8 layers of the canvas size: A with pixelsOf(seed), B with pixelsOf(seed + 1).
QByteArray twoLayerArchive(std::uint32_t width, std::uint32_t height, int seed) {
    // Widening the first factor makes the whole product std::size_t, so large canvases do not
    // overflow 32 bits.
    const std::size_t layerBytes = std::size_t{width} * height * 4;
    return archiveWith(
        withCanvas(width, height),
        {{entryName(kLayerA), layerdataEntry(2, width, height, 4, pixelsOf(seed, layerBytes))},
         {entryName(kLayerB),
          layerdataEntry(2, width, height, 4, pixelsOf(seed + 1, layerBytes))}});
}

void expectTwoLayerPixels(const DocumentPtr& document, std::size_t layerBytes, int seed) {
    // Index 1 is the folder, so the two layers are at 0 and 2.
    const std::vector<LayerNode> nodes = flattenNodes(document->rootNodes());
    EXPECT_EQ(textureBytes(*nodes[0].layer()->texture()), pixelVector(seed, layerBytes));
    EXPECT_EQ(textureBytes(*nodes[2].layer()->texture()), pixelVector(seed + 1, layerBytes));
}

TEST_F(DocumentLoadTest, ADocumentThatFitsOpensWithoutRoomForAnotherCopyOfItsPixels) {
    // 200 * 150 * 4 is 120,000 bytes per layer, so the limit set below leaves 239,999 bytes beyond
    // the loaded document, one short of a second copy of both layers.
    constexpr std::size_t kLayerBytes = std::size_t{200} * 150 * 4;
    const QByteArray archive = twoLayerArchive(200, 150, 1);
    std::size_t resident = 0;
    {
        // The size is read while the document is alive, and the scope then releases it. Otherwise
        // the first document would still take up the room the second load needs.
        const IOResult<DocumentPtr> loaded = loadBytes(archive);
        ASSERT_TRUE(loaded);
        resident = context_->device->allocatedSize();
    }
    // Room for the document and less than a copy of its pixels: they are inflated straight
    // into the textures.
    context_->device->setWorkingSetLimit(resident + 2 * kLayerBytes - 1);
    const IOResult<DocumentPtr> loaded = loadBytes(archive);
    ASSERT_TRUE(loaded);
    expectTwoLayerPixels(*loaded, kLayerBytes, 1);
}

// Layers this large are cut into pieces inflated on every core: the same pixels, and a
// changed byte anywhere in their data still fails the load.
TEST_F(DocumentLoadTest, LargeLayersInflatedInPiecesGiveTheirPixelsOrFail) {
    // Each layer is 2048 * 1024 * 4 bytes, 8 MiB before compression.
    const QByteArray archive = twoLayerArchive(2048, 1024, 3);
    const IOResult<DocumentPtr> loaded = loadBytes(archive);
    ASSERT_TRUE(loaded);
    expectTwoLayerPixels(*loaded, std::size_t{2048} * 1024 * 4, 3);

    // A whole byte changed: one bit may only swap a match for an equivalent one in periodic
    // pixels, which leaves the data as it was.
    for (const qsizetype at : {archive.size() / 5, archive.size() / 2}) {
        // Each round damages its own copy; writing to it detaches it from the shared buffer and
        // leaves the archive whole for the next position.
        QByteArray damaged = archive;
        damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
        const IOResult<DocumentPtr> broken = loadBytes(damaged);
        ASSERT_FALSE(broken) << "byte " << at;
        EXPECT_EQ(broken.failureReason(), LoadFailureReason::damagedArchive) << "byte " << at;
    }
}

// The load alternates between the pool and the main thread: the file is opened on a worker, the
// build runs from the event queue, and the upload goes back to the pool. The test stops it between
// build and upload, destroys the receiver there, and then lets the upload finish.
TEST_F(DocumentLoadTest, AnAbandonedLoadReleasesItsDocumentOnTheMainThread) {
    QTemporaryDir dir;
    const QString path = testing::writeFixture(
        dir, "doc.quelm", archiveWith(baseManifest(), {{entryName(kLayerA), rgb8Entry(1)}}));
    QThreadPool& pool = *QThreadPool::globalInstance();
    // The global pool is shared by the whole process, so its thread count is kept and put back at
    // the end.
    const int threads = pool.maxThreadCount();
    auto receiver = std::make_unique<QObject>();
    bool completed = false;
    loadDocument(path, *context_, receiver.get(), [&](IOResult<DocumentPtr>) { completed = true; });
    pool.waitForDone();  // the archive is open; the build waits in the event queue

    // Hold the pool so that the upload queued by the build cannot start, then let the build
    // run and drop the receiver while the document waits for its pixels.
    pool.setMaxThreadCount(1);
    QSemaphore release;
    // started tells the main thread that the blocking task has taken the pool's only thread;
    // release later lets that task end.
    QSemaphore started;
    pool.start([&] {
        started.release();
        release.acquire();
    });
    // Without this wait the build could queue its upload before the blocking task was running, and
    // the upload might get the thread first.
    started.acquire();
    // Handling events runs the waiting build. Allocated device memory is the sign that the
    // document's textures exist, while their upload is still stuck behind the blocking task.
    ASSERT_TRUE(testing::processEventsUntil([&] { return context_->device->allocatedSize() > 0; }));
    receiver.reset();  // the document, if anything still held it, must go here

    release.release();
    pool.waitForDone();  // the upload finishes on a worker with no one to hand the result to
    // processEvents does not deliver every deferred deletion when no event loop is running, so
    // these are sent explicitly before the memory is measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    pool.setMaxThreadCount(threads);
    // The callback must not run once its receiver is gone, even though the upload itself went
    // through to its end.
    EXPECT_FALSE(completed);
    EXPECT_EQ(context_->device->allocatedSize(), 0u);  // nothing of the document is left
}

}  // namespace
}  // namespace velvik::fileio
