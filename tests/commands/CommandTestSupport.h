#pragma once

// Shared fixtures of the command tests: a document on a device of its own (so that failures can
// be injected), pixel helpers, and a record of everything an undo step must put back, compared
// whole after undo, redo and undo again.

#include <gtest/gtest.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "engine/Document.h"
#include "engine/DocumentTestSupport.h"
#include "engine/EngineTestContext.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/NodeCapture.h"
#include "gpu/TextureTestUtil.h"

// QString is printed as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace velvik::testing {

using gpu::testing::halfBytes;
using gpu::testing::maskValues;

// The tree depth-first (index 0 first), the selected node and the selection.
struct DocumentState {
    std::vector<NodeState> nodes;
    std::optional<QUuid> selectedNodeID;
    std::optional<Selection::Flags> selectionFlags;
    std::vector<std::uint8_t> selectionPixels;
    friend bool operator==(const DocumentState&, const DocumentState&) = default;
};

inline void PrintTo(const DocumentState& state, std::ostream* out) {
    for (const NodeState& node : state.nodes) {
        *out << "\n  " << std::string(2 * node.depth, ' ') << node.name.toStdString()
             << (node.isFolder ? " (folder)" : "") << " opacity " << node.opacity
             << (node.isVisible ? "" : " hidden") << (node.isLocked ? " locked" : "")
             << (node.maskID ? " masked" : "") << " pixel bytes " << node.pixels.size();
    }
    *out << "\n  selected: "
         << (state.selectedNodeID ? state.selectedNodeID->toString().toStdString() : "none");
    if (state.selectionFlags) {
        *out << "\n  selection: has " << state.selectionFlags->hasSelection << " full "
             << state.selectionFlags->isFullSelection;
    }
}

inline DocumentState captureState(const Document& document) {
    DocumentState state;
    captureNodes(document.rootNodes(), 0, state.nodes);
    state.selectedNodeID = document.selectedNodeID();
    if (const SelectionPtr& selection = document.selection()) {
        state.selectionFlags = selection->flags();
        state.selectionPixels = storedBytes(*selection->maskTexture()->texture());
    }
    return state;
}

// Undo, redo and undo again through the document's own entry: each must give back exactly the
// state before (or after) the command, pixels included. Call right after the command.
inline void expectUndoRedoRoundTrip(Document& document, const DocumentState& before) {
    const DocumentState after = captureState(document);
    document.undo();
    EXPECT_EQ(captureState(document), before) << "after undo";
    document.redo();
    EXPECT_EQ(captureState(document), after) << "after redo";
    document.undo();
    EXPECT_EQ(captureState(document), before) << "after the second undo";
}

// Writes bytes (tightly packed rows) into a texture of any storage mode, as device work would.
inline void writeBytes(gpu::Texture& texture, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(bytes.size(), texture.byteSize());
    std::memcpy(texture.deviceData(), bytes.data(), bytes.size());
}

inline void writeMask(const MaskTexture& mask, const std::vector<float>& values) {
    writeBytes(*mask.texture(), halfBytes(values));
}

// A layer of the document's canvas size and layer format holding pattern bytes.
inline std::shared_ptr<Layer> patternLayer(const Document& document, const QString& name,
                                           const gpu::GpuContext& context, std::uint8_t seed) {
    gpu::TexturePtr texture = context.device->makeTexture(
        {layerPixelFormat(document.colorMode()), document.canvasWidth(), document.canvasHeight(),
         gpu::StorageMode::Private, gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite});
    if (texture)
        std::memcpy(texture->deviceData(), patternBytes(texture->byteSize(), seed).data(),
                    texture->byteSize());
    return makeLayer(name, std::move(texture));
}

// A layer mask of the given size holding values.
inline std::shared_ptr<LayerMask> maskWith(std::int64_t width, std::int64_t height,
                                           const std::vector<float>& values,
                                           const gpu::GpuContext& context) {
    MaskTexturePtr texture = MaskTexture::create(width, height, context);
    if (!texture)
        return nullptr;
    writeMask(*texture, values);
    return std::make_shared<LayerMask>(std::move(texture));
}

// Fixture: a 4 x 3 RGB 8-bit document ("Background", white, selected) on its own device.
class CommandTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kWidth = 4;
    static constexpr std::int64_t kHeight = 3;

    void SetUp() override {
        document = Document::create("Doc", kWidth, kHeight, ColorMode::rgb8, *context);
        ASSERT_NE(document, nullptr);
        background = document->rootNodes().front().layer();
    }

    std::vector<QString> rootNames() const {
        std::vector<QString> names;
        for (const LayerNode& node : document->rootNodes())
            names.push_back(node.isLayer() ? node.layer()->name() : node.folder()->name());
        return names;
    }

    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    std::shared_ptr<Document> document;
    std::shared_ptr<Layer> background;
};

}  // namespace velvik::testing
