// The document file's manifest and layer data entries as they are written and read.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>
#include <limits>

#include "DocumentTestUtil.h"
#include "FileioTestUtil.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "fileio/DocumentFormat.h"
#include "fileio/ManifestJson.h"
#include "fileio/SaveSnapshot.h"

namespace velvik::fileio {
namespace {

using nlohmann::ordered_json;

// Returns the names in the order the object holds them. That is the order in the text only because
// ordered_json keeps it; nlohmann's default json sorts its members and would hide a wrong order.
std::vector<std::string> keysOf(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// Gives each test a fresh GPU context, which makeSampleDocument needs to build its document. Tests
// that start from Document::createEmpty use only the encoding half.
class ManifestEncodingTest : public ::testing::Test {
protected:
    std::unique_ptr<gpu::GpuContext> context_ = testing::makeTestContext();
};

TEST_F(ManifestEncodingTest, WritesSortedPrettyJsonWithOnlyTheFieldsThatApply) {
    const DocumentPtr document = testing::makeSampleDocument(ColorMode::rgb8, *context_);
    const QByteArray text = *encodeManifest(makeManifest(*document, QDateTime::currentDateTime()));
    // Parsed keeping the members in the order they were written.
    const ordered_json root = ordered_json::parse(text.toStdString());

    EXPECT_TRUE(text.contains("\n    \""));  // one member per line, indented
    // Comparing the whole list checks three things at once: the names are sorted, none is missing
    // and none is extra.
    EXPECT_EQ(keysOf(root), (std::vector<std::string>{"document", "formatVersion", "generator",
                                                      "metadata", "nodes"}));
    EXPECT_EQ(root["formatVersion"], 3);
    EXPECT_EQ(root["generator"], "Velvik 0.1");
    EXPECT_EQ(keysOf(root["metadata"]), (std::vector<std::string>{"createdAt", "modifiedAt"}));
    EXPECT_EQ(keysOf(root["document"]),
              (std::vector<std::string>{"backgroundColor", "canvasHeight", "canvasWidth",
                                        "colorMode", "foregroundColor", "name", "selectedNodeID"}));
    // Colours are six upper-case hex digits, red first, with no leading sign and no alpha.
    EXPECT_EQ(root["document"]["foregroundColor"], "FF8000");
    EXPECT_EQ(root["document"]["backgroundColor"], "336699");
    EXPECT_EQ(root["document"]["colorMode"], 2);
    // A letter outside ASCII shows that the name survives being written as UTF-8 and parsed again.
    EXPECT_EQ(root["document"]["name"], "Sample ü");

    // A plain layer without a mask has no children, isExpanded or mask member at all; they are not
    // written as null.
    const ordered_json& paint = root["nodes"][0];
    EXPECT_EQ(keysOf(paint),
              (std::vector<std::string>{"blendMode", "hasPixelData", "id", "isLocked", "isVisible",
                                        "name", "opacity", "type"}));
    EXPECT_EQ(paint["type"], "layer");
    EXPECT_EQ(paint["blendMode"], 1);
    const ordered_json& group = root["nodes"][1];
    EXPECT_EQ(keysOf(group),
              (std::vector<std::string>{"blendMode", "children", "hasPixelData", "id", "isExpanded",
                                        "isLocked", "isVisible", "name", "opacity", "type"}));
    // A folder has no pixels of its own but still writes hasPixelData, as false.
    EXPECT_EQ(group["hasPixelData"], false);
    EXPECT_EQ(group["isExpanded"], false);
    // An empty folder keeps an empty array here, which tells it apart from a layer, where the
    // member is absent.
    EXPECT_EQ(group["children"][1]["children"], ordered_json::array());
    const ordered_json& masked = group["children"][0];
    EXPECT_EQ(keysOf(masked["mask"]), (std::vector<std::string>{"id", "isEnabled"}));
    EXPECT_EQ(root["nodes"][2]["hasPixelData"], false);  // the layer without texture
    // The mask does not depend on the pixels: a layer that has no texture still writes its mask.
    EXPECT_TRUE(root["nodes"][2].contains("mask"));
}

TEST_F(ManifestEncodingTest, WritesFloatsShortestAndIdsUpperCase) {
    const DocumentPtr document = testing::makeSampleDocument(ColorMode::rgb16, *context_);
    const QByteArray text = *encodeManifest(makeManifest(*document, QDateTime::currentDateTime()));
    // The raw text is searched because the digits matter here. A float 0.3 widened to double would
    // print as 0.30000001192092896; the comma in the pattern makes sure that the number ends after
    // the 3.
    EXPECT_TRUE(text.contains("\"opacity\": 0.3,")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"opacity\": 0.55,"));
    EXPECT_FALSE(text.contains("0.300000"));
    // Matches members named exactly id, so those of masks are checked along with those of nodes,
    // while selectedNodeID is passed over.
    const QRegularExpression id("\"id\": \"([^\"]*)\"");
    int ids = 0;
    for (const auto& match : id.globalMatch(QString::fromUtf8(text))) {
        // The form is 8, three times 4, then 12 hex digits, joined by hyphens, in upper case and
        // without braces.
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")
                        .match(match.captured(1))
                        .hasMatch())
            << match.captured(1).toStdString();
        ++ids;
    }
    // Without this check the test would pass when the pattern finds nothing.
    EXPECT_GT(ids, 0);
}

TEST_F(ManifestEncodingTest, TimesAreOneUtcReadingAndAbsentValuesAreLeftOut) {
    const DocumentPtr document = Document::createEmpty("Blank", 4, 3, ColorMode::grayscale8);
    document->setForegroundColor(QColor::fromRgbF(1.0f, 0.0f, 0.0f));
    document->setBackgroundColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    const Manifest manifest = makeManifest(*document, QDateTime::currentDateTime());
    // The clock is read in local time, yet the text must end in Z and stop at whole seconds.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(manifest.metadata.createdAt)
                    .hasMatch())
        << manifest.metadata.createdAt.toStdString();
    // Both times come from the one reading passed in, so they agree to the character.
    EXPECT_EQ(manifest.metadata.modifiedAt, manifest.metadata.createdAt);

    const ordered_json root = ordered_json::parse(encodeManifest(manifest)->toStdString());
    // A new document has no selection, and an absent value drops its member altogether.
    EXPECT_FALSE(root["document"].contains("selectedNodeID"));
    EXPECT_EQ(root["document"]["foregroundColor"], "FF0000");
    // Half intensity is 127.5 of 255 and is expected rounded up: 128, hex 80.
    EXPECT_EQ(root["document"]["backgroundColor"], "808080");
    // A document without nodes still writes the array, since decoding insists on nodes being one.
    EXPECT_EQ(root["nodes"], ordered_json::array());
}

TEST_F(ManifestEncodingTest, NonFiniteOpacityIsWrittenAsOne) {
    const DocumentPtr document = Document::createEmpty("Odd", 4, 3, ColorMode::rgb8);
    // JSON has no NaN, and nlohmann would write null in its place, so the encoder has to put a
    // number there: a layer with an unusable opacity becomes fully opaque.
    document->setRootNodes({std::make_shared<Layer>(QUuid::createUuid(), "NaN", nullptr,
                                                    std::numeric_limits<float>::quiet_NaN())});
    const IOResult<QByteArray> text =
        encodeManifest(makeManifest(*document, QDateTime::currentDateTime()));
    ASSERT_TRUE(text);
    EXPECT_EQ(ordered_json::parse(text->toStdString())["nodes"][0]["opacity"], 1.0);
}

TEST(ManifestDecodingTest, RoundTripsEveryField) {
    Manifest manifest;
    manifest.metadata = {"2024-05-01T09:30:00Z", "2024-05-01T09:30:00Z"};
    // The manifest structs are filled by position, so a member added or moved in one of them
    // shifts the values here. Numbers such as 7, 9 and 1 differ so that swapped fields show up in
    // the comparison.
    manifest.document = {"Doc", 7, 9, 1, "A", "010203", std::nullopt};
    // The child has a mask and lacks the two folder members; the folder around it is the reverse,
    // and its three flags are the opposite of the child's. Together they take each optional member
    // of a node through both states.
    NodeManifest child{
        "layer",      "C",         "Child", 0.1f, 5, false, true, true, MaskManifest{"M", false},
        std::nullopt, std::nullopt};
    NodeManifest folder{"folder",
                        "F",
                        "Folder",
                        0.7f,
                        2,
                        true,
                        false,
                        false,
                        std::nullopt,
                        true,
                        std::vector<NodeManifest>{child}};
    manifest.nodes = {folder};
    const IOResult<Manifest> decoded = decodeManifest(*encodeManifest(manifest));
    ASSERT_TRUE(decoded);
    // Equality covers the floats too: 0.1f and 0.7f must come back as the same values, so their
    // short text has to be enough to restore them.
    EXPECT_EQ(*decoded, manifest);
}

// Each case is a valid manifest with one change; strict decoding refuses every one.
struct StrictCase {
    const char* what;
    const char* pointer;  // JSON pointer of the member to change
    ordered_json value;   // its new value (discarded: remove the member)
};

class ManifestStrictnessTest : public ::testing::TestWithParam<StrictCase> {};

// The smallest base for the strictness cases, and it must itself stay valid: if it were refused,
// each of those cases would pass for the wrong reason. Optional members such as the colours,
// hasPixelData and children are left out. The texts "x" for times and the mask's id are accepted,
// so decoding checks their type and not their form. An opacity written as the integer 1 is fine as
// well.
ordered_json validManifest() {
    return ordered_json::parse(R"({
        "document": {"canvasHeight": 3, "canvasWidth": 4, "colorMode": 2, "name": "D"},
        "formatVersion": 3, "generator": "Velvik 0.1",
        "metadata": {"createdAt": "x", "modifiedAt": "x"},
        "nodes": [{"blendMode": 0, "id": "11111111-2222-3333-4444-555555555555",
                   "isLocked": false, "isVisible": true, "name": "L", "opacity": 1,
                   "type": "layer", "mask": {"id": "x", "isEnabled": true}}]})");
}

TEST_P(ManifestStrictnessTest, RefusesTheManifest) {
    ordered_json manifest = validManifest();
    const ordered_json::json_pointer pointer(GetParam().pointer);
    // Removal goes through the parent: for /nodes/0/mask/isEnabled the object at /nodes/0/mask
    // loses its isEnabled. Assigning through the pointer also creates a member the base lacks,
    // which the hasPixelData, children and foregroundColor cases rely on.
    if (GetParam().value.is_discarded())
        manifest[pointer.parent_pointer()].erase(pointer.back());
    else
        manifest[pointer] = GetParam().value;
    // The change passes through text, so the decoder sees what a file would hold. The dump writes
    // 4.0 with its decimal point, which keeps it distinct from the integer 4.
    const QByteArray text = QByteArray::fromStdString(manifest.dump());
    EXPECT_FALSE(decodeManifest(text)) << GetParam().what;
}

// Discarded is the type nlohmann gives to a failed parse, so it cannot be mistaken for a value
// that a case wants to set, null included.
const ordered_json kRemove = ordered_json(ordered_json::value_t::discarded);

// The cases cover required members gone or of the wrong type, and optional ones of the wrong type,
// which are refused rather than treated as absent. 18446744073709551615 is 2^64 - 1: it fits an
// unsigned 64-bit integer but not a signed one, and must not wrap to -1. The colour case gives as
// a number what should be hex text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestStrictnessTest,
    ::testing::Values(StrictCase{"integer written as float", "/document/canvasWidth", 4.0},
                      StrictCase{"integer as text", "/document/canvasHeight", "3"},
                      StrictCase{"integer beyond 64 bits", "/document/colorMode",
                                 ordered_json::parse("18446744073709551615")},
                      StrictCase{"missing name", "/document/name", kRemove},
                      StrictCase{"missing generator", "/generator", kRemove},
                      StrictCase{"metadata time not text", "/metadata/createdAt", 5},
                      StrictCase{"missing metadata", "/metadata", kRemove},
                      StrictCase{"nodes not an array", "/nodes", ordered_json::object()},
                      StrictCase{"boolean as number", "/nodes/0/isVisible", 1},
                      StrictCase{"opacity as text", "/nodes/0/opacity", "1"},
                      StrictCase{"optional of the wrong type", "/nodes/0/hasPixelData", "yes"},
                      StrictCase{"mask without isEnabled", "/nodes/0/mask/isEnabled", kRemove},
                      StrictCase{"mask not an object", "/nodes/0/mask", 3},
                      StrictCase{"children not an array", "/nodes/0/children", "none"},
                      StrictCase{"colour not text", "/document/foregroundColor", 0xFF8000}));

TEST(ManifestDecodingTest, AcceptsNullOptionalsAndUnknownMembers) {
    ordered_json manifest = validManifest();
    // For an optional member null means the same as leaving it out, unlike a wrong type, which is
    // refused.
    manifest["document"]["selectedNodeID"] = nullptr;
    manifest["nodes"][0]["mask"] = nullptr;
    manifest["nodes"][0]["children"] = nullptr;
    // Unknown members are skipped, so a manifest with additional fields still opens.
    manifest["futureField"] = {{"anything", 1}};
    const IOResult<Manifest> decoded = decodeManifest(QByteArray::fromStdString(manifest.dump()));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->document.selectedNodeID);
    EXPECT_FALSE(decoded->nodes[0].mask);
}

TEST(ManifestDecodingTest, RefusesHostileNestingBeforeParsing) {
    // The brackets balance, 1048576 on each side, so the text is well formed and its depth is what
    // stands out. Both entry points have to refuse it, since the format version can be read
    // without decoding the manifest.
    const QByteArray deep = QByteArray(1 << 20, '[') + QByteArray(1 << 20, ']');
    EXPECT_FALSE(decodeFormatVersion(deep));
    EXPECT_FALSE(decodeManifest(deep));
    // Brackets inside strings are text, not nesting.
    ordered_json manifest = validManifest();
    // Ten thousand opening brackets with none closed: a depth count that did not keep track of
    // strings would refuse this valid name.
    manifest["nodes"][0]["name"] = std::string(10000, '[');
    EXPECT_TRUE(decodeManifest(QByteArray::fromStdString(manifest.dump())));
}

TEST(ManifestDecodingTest, FolderNestingHasALimit) {
    // Builds a manifest whose only root node is a chain of folders, depth counting the folders
    // from the outermost to the innermost. The chain begins as one empty folder and is wrapped
    // depth - 1 times, so a depth of 1 gives a single folder.
    const auto nested = [](int depth) {
        ordered_json node = {{"type", "folder"},  {"id", "x"},
                             {"name", "f"},       {"opacity", 1},
                             {"blendMode", 0},    {"isVisible", true},
                             {"isLocked", false}, {"children", ordered_json::array()}};
        ordered_json root = validManifest();
        ordered_json chain = node;
        for (int i = 1; i < depth; ++i) {
            ordered_json outer = node;
            outer["children"].push_back(chain);
            chain = outer;
        }
        root["nodes"] = ordered_json::array({chain});
        return QByteArray::fromStdString(root.dump());
    };
    // The limit is inclusive: a chain of exactly kMaxFolderDepth folders opens and one more is
    // refused.
    EXPECT_TRUE(decodeManifest(nested(kMaxFolderDepth)));
    EXPECT_FALSE(decodeManifest(nested(kMaxFolderDepth + 1)));
}

TEST(LayerdataHeaderTest, EncodesLittleEndianAndParsesBack) {
    const LayerdataHeader header =
        LayerdataHeader::make(LayerdataFormat::rgba16Float, gpu::PixelFormat::RGBA16Float, 10, 5);
    const auto bytes = header.encode();
    // Numbers are stored with their lowest byte first, whatever the machine's own order. The 80 is
    // the length of a row: 10 pixels of four 16-bit floats, 8 bytes each. Any change to these 24
    // bytes breaks files already written.
    const std::uint8_t expected[24] = {'X', 'P', 'Q', 'M', 1,  0, 3, 0, 10, 0, 0, 0,
                                       5,   0,   0,   0,   80, 0, 0, 0, 0,  0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 24), 0);
    const IOResult<LayerdataHeader> parsed = parseLayerdataHeader(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, header);
}

TEST(LayerdataHeaderTest, RefusesShortEntriesAndWrongMagic) {
    auto bytes =
        LayerdataHeader::make(LayerdataFormat::r16Float, gpu::PixelFormat::R16Float, 1, 1).encode();
    // One byte short of the 24-byte header. The bytes are still unaltered here, so the length
    // alone causes the refusal.
    EXPECT_FALSE(parseLayerdataHeader(std::span<const std::byte>(bytes).first(23)));
    // Turns the fourth letter of the magic from M to N and leaves the rest valid, so the magic
    // alone is at fault.
    bytes[3] = std::byte{'N'};
    EXPECT_FALSE(parseLayerdataHeader(bytes));
}

TEST(IdTextTest, AcceptsOnlyTheCanonicalForm) {
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(parseIDText(idText(id)), id);
    // Ids are written in upper case, but lower case is read as the same id.
    EXPECT_EQ(parseIDText(idText(id).toLower()), id);
    EXPECT_FALSE(parseIDText(id.toString()));  // braces
    // Drops all four hyphens, leaving 32 hex digits that are still unambiguous but not in the
    // accepted form.
    EXPECT_FALSE(parseIDText(idText(id).remove('-')));
    // Swaps the first digit for a letter outside hex. Length and hyphens stay right, so a check of
    // the shape alone would let it through.
    EXPECT_FALSE(parseIDText("G" + idText(id).mid(1)));
    EXPECT_FALSE(parseIDText(""));
}

}  // namespace
}  // namespace velvik::fileio
