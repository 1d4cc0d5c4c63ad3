/*
 * Turns a Manifest into JSON text and back with nlohmann::json. Encoding builds a tree of json
 * values, recursing through folder children, and prints it at the end. Decoding scans the bracket
 * depth, parses without exceptions, then fills the records through small readers that return false
 * on a missing or mistyped member; one false travels up through the callers and becomes
 * loadFailed. The two decoding entry points share no state and each parses the text for itself, so
 * neither relies on the other having run.
 */
#include "fileio/ManifestJson.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace velvik::fileio {
namespace {

using nlohmann::json;

// Objects and arrays a manifest may nest: the root, "document" or "nodes", and per folder
// level its record and its "children", then a layer's record and its "mask".
constexpr int kMaxJsonDepth = 2 * kMaxFolderDepth + 8;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// A float written as its shortest round-trip decimal: the double nearest that text prints
// the same way, so the file says 0.3 rather than 0.30000001192092896.
double shortestDouble(float value) {
    // JSON has no infinity or NaN: the library would print null, which readFloat refuses as not a
    // number.
    if (!std::isfinite(value))
        value = 1.0f;
    // The shortest form of a float needs far fewer than 32 characters (-1.17549435e-38 has 15), so
    // to_chars cannot run out of room. It writes no terminator; end marks where the text stops.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double result = 0;
    std::from_chars(text, end, result);
    return result;
}

json encodeNode(const NodeManifest& node) {
    json out = json::object();
    out["type"] = utf8(node.type);
    out["id"] = utf8(node.id);
    out["name"] = utf8(node.name);
    out["opacity"] = shortestDouble(node.opacity);
    out["blendMode"] = node.blendMode;
    out["isVisible"] = node.isVisible;
    out["isLocked"] = node.isLocked;
    if (node.hasPixelData)
        out["hasPixelData"] = *node.hasPixelData;
    // A braced list whose elements are all pairs starting with a string becomes a JSON object,
    // here with the members id and isEnabled.
    if (node.mask)
        out["mask"] = json{{"id", utf8(node.mask->id)}, {"isEnabled", node.mask->isEnabled}};
    if (node.isExpanded)
        out["isExpanded"] = *node.isExpanded;
    // An empty list is still written, as [], so a folder without children stays distinct from a
    // node that has no children list.
    if (node.children) {
        // Explicitly an array: a default json is null, and with no children to push it would stay
        // null, which decodeNode reads as no list.
        json children = json::array();
        for (const NodeManifest& child : *node.children)
            children.push_back(encodeNode(child));
        out["children"] = std::move(children);
    }
    return out;
}

// Deepest nesting of objects and arrays in text, counting only brackets outside strings;
// stops counting once past limit. Run before parsing so hostile nesting costs nothing.
bool nestingWithin(const QByteArray& text, int limit) {
    // Bracket kinds are not matched here, and a surplus closing bracket takes depth below zero.
    // That does no harm, since the parser stops with an error at that same bracket and never
    // reaches what nests behind it.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // In {"a":"[["} the two inner brackets are text, so the depth reached is 1. Bytes of
        // multi-byte UTF-8 characters are all above 127 and cannot be mistaken for a quote,
        // backslash or bracket.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<json> parseObject(const QByteArray& text) {
    if (!nestingWithin(text, kMaxJsonDepth))
        return std::nullopt;
    // The last argument turns exceptions off, so malformed or empty text gives a discarded value,
    // tested next.
    json parsed = json::parse(text.cbegin(), text.cend(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// Strict readers of one member. Each returns false when the member is missing (or, for the
// optional ones, present with a value of the wrong type).
const json* member(const json& object, const char* key) {
    // The pointer refers into object and is valid only while the parsed root lives. Of a key
    // repeated in the text, the parser keeps the last value.
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool readInt(const json& object, const char* key, std::int64_t& out) {
    const json* value = member(object, key);
    if (!value)
        return false;
    // Tested first because is_number_integer is true for unsigned values too. The parser stores
    // non-negative integers as unsigned, so 9223372036854775808 (2^63) arrives here and is refused
    // instead of wrapping to a negative number; -5 takes the branch below, and 3.0 neither.
    if (value->is_number_unsigned()) {
        const auto raw = value->get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(raw);
        return true;
    }
    if (!value->is_number_integer())
        return false;
    out = value->get<std::int64_t>();
    return true;
}

bool readString(const json& object, const char* key, QString& out) {
    const json* value = member(object, key);
    if (!value || !value->is_string())
        return false;
    out = QString::fromStdString(value->get_ref<const std::string&>());
    return true;
}

bool readBool(const json& object, const char* key, bool& out) {
    const json* value = member(object, key);
    if (!value || !value->is_boolean())
        return false;
    out = value->get<bool>();
    return true;
}

bool readFloat(const json& object, const char* key, float& out) {
    const json* value = member(object, key);
    if (!value || !value->is_number())
        return false;
    // Integers count as numbers here, so an opacity of 1 reads like 1.0. A value such as 1e39 is a
    // finite double but exceeds the largest float, about 3.4e38, and becomes infinity below.
    const double number = value->get<double>();
    // Out of float range: kept as an infinity of its sign (the load turns it into 1) rather
    // than converted with undefined behaviour.
    if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max())
        out = number < 0 ? -std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::infinity();
    else
        out = static_cast<float>(number);
    return true;
}

// Optional members: absent or null is no value; any other type is an error.
bool isAbsent(const json* value) {
    return !value || value->is_null();
}

// True means acceptable, not found: with no value out is left untouched, so it must come in empty.
bool readOptionalString(const json& object, const char* key, std::optional<QString>& out) {
    if (isAbsent(member(object, key)))
        return true;
    QString text;
    if (!readString(object, key, text))
        return false;
    out = text;
    return true;
}

bool readOptionalBool(const json& object, const char* key, std::optional<bool>& out) {
    if (isAbsent(member(object, key)))
        return true;
    bool flag = false;
    if (!readBool(object, key, flag))
        return false;
    out = flag;
    return true;
}

// Declared ahead because decodeNode and decodeNodes call each other, once per folder level. depth
// is the level of the array's own nodes, 0 for the top list.
bool decodeNodes(const json& array, int depth, std::vector<NodeManifest>& out);

// On false the node may be partly filled, and the caller drops it. The type string is not compared
// with the optional members present.
bool decodeNode(const json& object, int depth, NodeManifest& node) {
    if (!object.is_object())
        return false;
    if (!readString(object, "type", node.type) || !readString(object, "id", node.id) ||
        !readString(object, "name", node.name) || !readFloat(object, "opacity", node.opacity) ||
        !readInt(object, "blendMode", node.blendMode) ||
        !readBool(object, "isVisible", node.isVisible) ||
        !readBool(object, "isLocked", node.isLocked) ||
        !readOptionalBool(object, "hasPixelData", node.hasPixelData) ||
        !readOptionalBool(object, "isExpanded", node.isExpanded)) {
        return false;
    }
    if (const json* mask = member(object, "mask"); !isAbsent(mask)) {
        MaskManifest record;
        if (!mask->is_object() || !readString(*mask, "id", record.id) ||
            !readBool(*mask, "isEnabled", record.isEnabled)) {
            return false;
        }
        node.mask = record;
    }
    if (const json* children = member(object, "children"); !isAbsent(children)) {
        std::vector<NodeManifest> records;
        // The depth is checked on entering the list, so with a limit of 2, lists at depths 0, 1
        // and 2 pass, and a node at depth 2 may not carry a children list, even an empty one.
        if (!decodeNodes(*children, depth + 1, records))
            return false;
        node.children = std::move(records);
    }
    return true;
}

bool decodeNodes(const json& array, int depth, std::vector<NodeManifest>& out) {
    if (!array.is_array() || depth > kMaxFolderDepth)
        return false;
    out.reserve(array.size());
    for (const json& element : array) {
        NodeManifest node;
        if (!decodeNode(element, depth, node))
            return false;
        out.push_back(std::move(node));
    }
    return true;
}

// The chain stops at the first member that fails, leaving the later ones unread. Only types are
// checked: a negative canvasWidth passes.
bool decodeDocument(const json& object, DocumentManifest& document) {
    return object.is_object() && readString(object, "name", document.name) &&
           readInt(object, "canvasWidth", document.canvasWidth) &&
           readInt(object, "canvasHeight", document.canvasHeight) &&
           readInt(object, "colorMode", document.colorMode) &&
           readOptionalString(object, "selectedNodeID", document.selectedNodeID) &&
           readOptionalString(object, "foregroundColor", document.foregroundColor) &&
           readOptionalString(object, "backgroundColor", document.backgroundColor);
}

}  // namespace

IOResult<QByteArray> encodeManifest(const Manifest& manifest) {
    json document = json::object();
    document["name"] = utf8(manifest.document.name);
    document["canvasWidth"] = manifest.document.canvasWidth;
    document["canvasHeight"] = manifest.document.canvasHeight;
    document["colorMode"] = manifest.document.colorMode;
    if (manifest.document.selectedNodeID)
        document["selectedNodeID"] = utf8(*manifest.document.selectedNodeID);
    if (manifest.document.foregroundColor)
        document["foregroundColor"] = utf8(*manifest.document.foregroundColor);
    if (manifest.document.backgroundColor)
        document["backgroundColor"] = utf8(*manifest.document.backgroundColor);

    // As an array from the start, a document without nodes is written as [], which decodeNodes
    // accepts; it would refuse null.
    json nodes = json::array();
    for (const NodeManifest& node : manifest.nodes)
        nodes.push_back(encodeNode(node));

    // nlohmann::json keeps object members in a std::map, so every object is written in
    // ascending key order.
    json root = json::object();
    root["formatVersion"] = manifest.formatVersion;
    root["generator"] = utf8(manifest.generator);
    root["metadata"] = json{{"createdAt", utf8(manifest.metadata.createdAt)},
                            {"modifiedAt", utf8(manifest.metadata.modifiedAt)}};
    root["document"] = std::move(document);
    root["nodes"] = std::move(nodes);
    // dump throws when a string is not valid UTF-8; this is where that becomes an error value.
    try {
        const std::string text = root.dump(2);
        // Copies the bytes, as text ends with this scope.
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    } catch (const json::exception&) {
        return DocumentIOError::saveFailed;
    }
}

// The whole text is parsed to reach this one member, so a syntax error anywhere in it fails here
// too. The number itself is not judged.
IOResult<std::int64_t> decodeFormatVersion(const QByteArray& text) {
    const std::optional<json> root = parseObject(text);
    std::int64_t version = 0;
    if (!root || !readInt(*root, "formatVersion", version))
        return DocumentIOError::loadFailed;
    return version;
}

IOResult<Manifest> decodeManifest(const QByteArray& text) {
    const std::optional<json> root = parseObject(text);
    if (!root)
        return DocumentIOError::loadFailed;
    Manifest manifest;
    const json* metadata = member(*root, "metadata");
    const json* document = member(*root, "document");
    const json* nodes = member(*root, "nodes");
    // The order of the tests matters: each of the three pointers is checked for null before it is
    // dereferenced, and metadata also for being an object before its members are read.
    if (!readInt(*root, "formatVersion", manifest.formatVersion) ||
        !readString(*root, "generator", manifest.generator) || !metadata ||
        !metadata->is_object() ||
        !readString(*metadata, "createdAt", manifest.metadata.createdAt) ||
        !readString(*metadata, "modifiedAt", manifest.metadata.modifiedAt) || !document ||
        !decodeDocument(*document, manifest.document) || !nodes ||
        !decodeNodes(*nodes, 0, manifest.nodes)) {
        return DocumentIOError::loadFailed;
    }
    return manifest;
}

}  // namespace velvik::fileio
