// oneTBB before Qt: Qt's emit macro would break oneTBB's headers.
#include "engine/BackgroundCompressor.h"

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <functional>

#include "PixelCommandTestSupport.h"
#include "commands/CanvasSizeCommands.h"
#include "commands/PixelCommands.h"
#include "commands/PixelOperations.h"
#include "commands/SelectionCommands.h"

namespace velvik {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::maskValuesOf;
using testing::pixelAt;

constexpr std::int64_t kWidth = 17;
constexpr std::int64_t kHeight = 5;

bool inRect(std::int64_t x, std::int64_t y, std::int64_t rx, std::int64_t ry, std::int64_t rw,
            std::int64_t rh) {
    return x >= rx && x < rx + rw && y >= ry && y < ry + rh;
}

// The edits that write every pixel of a layer, with or without a selection.
struct WholeLayerEdit {
    const char* name;
    bool withSelection;
    std::function<void(Document&, const gpu::GpuContext&)> command;
};
std::vector<WholeLayerEdit> wholeLayerEdits() {
    return {
        {"fill", false,
         [](Document& d, const gpu::GpuContext& c) {
             fill(d, {0, 0, 1, 1}, {}, c);
         }},
        {"clear", false, [](Document& d, const gpu::GpuContext& c) { clear(d, c); }},
        {"fill selection", true,
         [](Document& d, const gpu::GpuContext& c) {
             fill(d, {0, 1, 0, 1}, {}, c);
         }},
        {"invert", false, [](Document& d, const gpu::GpuContext& c) { invert(d, c); }},
        {"invert selection", true, [](Document& d, const gpu::GpuContext& c) { invert(d, c); }},
    };
}

class PixelCommandsTest : public testing::PixelDocumentTest {
protected:
    const UndoableOperation* lastOperation(const Document& document) const {
        const auto& operations = document.undoStack().operations();
        return operations.empty() ? nullptr : operations.back().get();
    }
};

TEST_F(PixelCommandsTest, MaskFillWritesTheColoursGreyValue) {
    struct Case {
        gpu::Rgba color;
        float grey;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, 1.0f},
        {{0, 0, 0, 1}, 0.0f},
        {{1, 0, 0, 1}, gpu::halfToFloat(gpu::floatToHalf(0.299f))},
        {{0.2f, 0.9f, 0.4f, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        auto document = makeDocument(kWidth, kHeight, ColorMode::rgb8);
        auto layer = layerOf(*document);
        const Bytes pixels = bytesOf(*layer->texture());
        auto mask = addMask(*document, *layer, 0.5f, /*select=*/true);

        fill(*document, c.color, std::nullopt, *context);

        for (float value : maskValuesOf(*mask->maskTexture()->texture()))
            ASSERT_EQ(value, c.grey) << c.color.r << " " << c.color.g << " " << c.color.a;
        EXPECT_TEXTURE_BYTES(*layer->texture(), pixels);  // the layer itself is left alone
        auto* operation = dynamic_cast<const FillLayerOperation*>(lastOperation(*document));
        ASSERT_NE(operation, nullptr);
        EXPECT_TRUE(operation->useMask());
        EXPECT_EQ(operation->actionName(), "Fill");
    }
}

TEST_F(PixelCommandsTest, GreyValueFollowsTheWeightsAndAlpha) {
    EXPECT_FLOAT_EQ(maskGreyValue({0, 1, 0, 1}), 0.587f);
    EXPECT_FLOAT_EQ(maskGreyValue({0, 0, 1, 0.5f}), 0.057f);
    EXPECT_EQ(maskGreyValue({1, 1, 1, 1}), 1.0f);
}

TEST_F(PixelCommandsTest, FillWithoutSelectionPaintsTheWholeLayer) {
    // A selection object that selects nothing counts as no selection.
    for (bool emptySelectionObject : {false, true}) {
        auto document = makeDocument(kWidth, kHeight, ColorMode::rgb8);
        if (emptySelectionObject)
            document->setSelection(Selection::create(kWidth, kHeight, *context));
        auto layer = layerOf(*document);

        fill(*document, {1, 0, 0, 1}, QStringLiteral("Fill with Foreground"), *context);

        for (std::int64_t y = 0; y < kHeight; ++y) {
            for (std::int64_t x = 0; x < kWidth; ++x)
                ASSERT_EQ(pixelAt(*layer->texture(), x, y), (std::vector<float>{1, 0, 0, 1}));
        }
        auto* operation = dynamic_cast<const FillLayerOperation*>(lastOperation(*document));
        ASSERT_NE(operation, nullptr);
        EXPECT_EQ(operation->actionName(), "Fill with Foreground");
        EXPECT_FALSE(operation->useMask());
        EXPECT_TRUE(document->isDirty());
        EXPECT_TRUE(document->needsCompositing());
        EXPECT_TRUE(document->thumbnailManager().dirtyLayerIDs().contains(layer->id()));
    }
}

TEST_F(PixelCommandsTest, FillWithSelectionChangesOnlySelectedPixels) {
    // A full selection takes the same path as a partial one.
    struct Case {
        std::int64_t x, y, width, height;
    };
    for (const Case& r : {Case{3, 1, 6, 3}, Case{0, 0, kWidth, kHeight}}) {
        auto document = makeDocument(kWidth, kHeight, ColorMode::rgb8);
        auto layer = layerOf(*document);
        auto original = layer->texture();
        const Bytes before = bytesOf(*original);
        selectRect(*document, r.x, r.y, r.width, r.height);

        fill(*document, {0, 0, 1, 1}, std::nullopt, *context);

        for (std::int64_t y = 0; y < kHeight; ++y) {
            for (std::int64_t x = 0; x < kWidth; ++x) {
                const std::size_t at = static_cast<std::size_t>(y * kWidth + x) * 4;
                const std::vector<float> expected =
                    inRect(x, y, r.x, r.y, r.width, r.height)
                        ? std::vector<float>{0, 0, 1, 1}
                        : std::vector<float>{before[at] / 255.0f, before[at + 1] / 255.0f,
                                             before[at + 2] / 255.0f, before[at + 3] / 255.0f};
                ASSERT_EQ(pixelAt(*layer->texture(), x, y), expected) << x << "," << y;
            }
        }
        auto* operation = dynamic_cast<const FillSelectionOperation*>(lastOperation(*document));
        ASSERT_NE(operation, nullptr);
        EXPECT_EQ(operation->actionName(), "Fill");
        EXPECT_EQ(operation->snapshotAfter(), nullptr);  // read back on the first undo only
        EXPECT_TRUE(document->isDirty());
        EXPECT_TRUE(document->needsCompositing());
        EXPECT_TRUE(document->thumbnailManager().dirtyLayerIDs().contains(layer->id()));
    }
}

TEST_F(PixelCommandsTest, ClearRevealsAMaskAndEmptiesALayer) {
    for (bool onMask : {true, false}) {
        auto document = makeDocument(kWidth, kHeight, ColorMode::rgb16);
        auto layer = layerOf(*document);
        auto mask = addMask(*document, *layer, 0.0f, onMask);
        selectRect(*document, 2, 1, 4, 2);

        clear(*document, *context);

        gpu::Texture& target = onMask ? *mask->maskTexture()->texture() : *layer->texture();
        for (std::int64_t y = 0; y < kHeight; ++y) {
            for (std::int64_t x = 0; x < kWidth; ++x) {
                if (!inRect(x, y, 2, 1, 4, 2))
                    continue;
                const std::vector<float> expected =
                    onMask ? std::vector<float>{1} : std::vector<float>{0, 0, 0, 0};
                ASSERT_EQ(pixelAt(target, x, y), expected) << onMask << " " << x << "," << y;
            }
        }
        EXPECT_EQ(document->undoStack().undoMenuTitle(), "Undo Clear");
    }
}

TEST_F(PixelCommandsTest, ClearWithoutSelectionClearsTheWholeLayer) {
    auto document = makeDocument(kWidth, kHeight, ColorMode::grayscale8);
    auto layer = layerOf(*document);
    clear(*document, *context);
    EXPECT_TEXTURE_BYTES(*layer->texture(), Bytes(layer->texture()->byteSize(), 0));
    EXPECT_NE(dynamic_cast<const FillLayerOperation*>(lastOperation(*document)), nullptr);
    EXPECT_EQ(document->undoStack().undoActionName(), "Clear");
}

TEST_F(PixelCommandsTest, InvertWithAndWithoutSelection) {
    for (bool withSelection : {false, true}) {
        auto document = makeDocument(kWidth, kHeight, ColorMode::rgb8);
        auto layer = layerOf(*document);
        const Bytes before = bytesOf(*layer->texture());
        if (withSelection)
            selectRect(*document, 5, 0, 7, 4);

        invert(*document, *context);

        Bytes expected = before;
        for (std::int64_t y = 0; y < kHeight; ++y) {
            for (std::int64_t x = 0; x < kWidth; ++x) {
                if (withSelection && !inRect(x, y, 5, 0, 7, 4))
                    continue;
                const std::size_t at = static_cast<std::size_t>(y * kWidth + x) * 4;
                for (std::size_t c = 0; c < 3; ++c)  // opaque: colour v becomes 255 - v
                    expected[at + c] = static_cast<std::uint8_t>(255 - before[at + c]);
            }
        }
        EXPECT_TEXTURE_BYTES(*layer->texture(), expected);
        auto* operation = dynamic_cast<const InvertLayerOperation*>(lastOperation(*document));
        ASSERT_NE(operation, nullptr);
        EXPECT_EQ(operation->actionName(), "Invert");
        // The selection is kept as it is now, for redo.
        const TextureSnapshotPtr& selection = operation->selectionSnapshot();
        ASSERT_EQ(selection != nullptr, withSelection);
        if (withSelection) {
            const std::vector<std::byte> kept = selection->pixelData();
            EXPECT_EQ(Bytes(reinterpret_cast<const std::uint8_t*>(kept.data()),
                            reinterpret_cast<const std::uint8_t*>(kept.data()) + kept.size()),
                      bytesOf(*document->selection()->maskTexture()->texture()));
        }
        EXPECT_TRUE(document->isDirty());
        EXPECT_TRUE(document->needsCompositing());
        EXPECT_TRUE(document->thumbnailManager().dirtyLayerIDs().contains(layer->id()));
    }
}

TEST_F(PixelCommandsTest, InvertOfASelectedMaskIgnoresTheSelection) {
    auto document = makeDocument(kWidth, kHeight, ColorMode::rgb8);
    auto layer = layerOf(*document);
    const Bytes pixels = bytesOf(*layer->texture());
    auto mask = addMask(*document, *layer, 0.25f, /*select=*/true);
    selectRect(*document, 1, 1, 2, 2);

    invert(*document, *context);

    for (float value : maskValuesOf(*mask->maskTexture()->texture()))
        ASSERT_EQ(value, 0.75f);
    EXPECT_TEXTURE_BYTES(*layer->texture(), pixels);
    auto* operation = dynamic_cast<const InvertLayerOperation*>(lastOperation(*document));
    ASSERT_NE(operation, nullptr);
    EXPECT_TRUE(operation->useMask());
    EXPECT_EQ(operation->selectionSnapshot(), nullptr);
}

// A canvas size step gives the document a new selection, and the selection steps undone below
// it restore into that one: the mask an inversion was limited to is left as the later steps
// made it. Redone, the inversion still gives the pixels it gave.
TEST_F(PixelCommandsTest, RedoneInversionKeepsItsSelectionAcrossCanvasSizeSteps) {
    auto document = makeDocument(kWidth, kHeight, ColorMode::rgb8);
    auto layer = layerOf(*document);
    selectRect(*document, 1, 1, 2, 2);
    const Bytes before = bytesOf(*layer->texture());
    invert(*document, *context);
    const Bytes inverted = bytesOf(*layer->texture());
    selectAll(*document, *context);  // rewrites the same mask
    ASSERT_TRUE(resizeCanvas(*document, kWidth + 2, kHeight, -1, -1, *context));

    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE(document->undo().ok());
    EXPECT_TEXTURE_BYTES(*layer->texture(), before);
    ASSERT_TRUE(document->redo().ok());
    EXPECT_TEXTURE_BYTES(*layer->texture(), inverted);
}

TEST_F(PixelCommandsTest, LockedAndHiddenLayersAreChangedLikeAnyOther) {
    auto document = makeDocument(kWidth, kHeight, ColorMode::rgb8);
    auto layer = layerOf(*document);
    layer->setIsLocked(true);
    layer->setIsVisible(false);
    fill(*document, {0, 0, 0, 1}, std::nullopt, *context);
    EXPECT_EQ(pixelAt(*layer->texture(), 0, 0), (std::vector<float>{0, 0, 0, 1}));
}

// A layer large enough that the kernels cut it into several bands of rows, each row into
// several chunks, with a soft-edged selection whose edges fall inside chunks: the undo record
// must hold the layer's exact bytes from before, whether it is still raw or compressed, and
// undo and redo must give back exactly the pixels before and after.
TEST_F(PixelCommandsTest, FillAndInvertOfABandedLayerUndoAndRedoExactly) {
    struct Case {
        const char* name;
        ColorMode mode;
        bool withSelection;
        bool doInvert;
        bool waitForCompression;
    };
    const Case cases[] = {
        {"fill rgb8", ColorMode::rgb8, true, false, false},
        {"fill rgb16 compressed", ColorMode::rgb16, true, false, true},
        {"fill grey8", ColorMode::grayscale8, true, false, false},
        {"invert selected rgb16", ColorMode::rgb16, true, true, false},
        {"invert all rgb8 compressed", ColorMode::rgb8, false, true, true},
        {"invert all grey16", ColorMode::grayscale16, false, true, false},
    };
    constexpr std::int64_t kBandedWidth = 530;
    constexpr std::int64_t kBandedHeight = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = makeDocument(kBandedWidth, kBandedHeight, c.mode);
        auto layer = layerOf(*document);
        if (c.withSelection) {
            auto selection = Selection::create(kBandedWidth, kBandedHeight, *context);
            ASSERT_TRUE(selection->selectRect(201, 17, 100, 30, 3, *context));
            document->setSelection(selection);
        }
        const Bytes original = bytesOf(*layer->texture());
        const testing::DocumentState before = testing::captureState(*document);

        if (c.doInvert)
            invert(*document, *context);
        else
            fill(*document, {0.2f, 0.7f, 0.4f, 1}, std::nullopt, *context);

        ASSERT_NE(bytesOf(*layer->texture()), original);
        auto* operation = dynamic_cast<const PixelOperation*>(lastOperation(*document));
        ASSERT_NE(operation, nullptr);
        if (c.waitForCompression) {
            operation->snapshotBefore()->waitUntilCompressed();
            EXPECT_TRUE(operation->snapshotBefore()->isCompressed());
        }
        const std::vector<std::byte> saved = operation->snapshotBefore()->pixelData();
        EXPECT_TRUE(Bytes(reinterpret_cast<const std::uint8_t*>(saved.data()),
                          reinterpret_cast<const std::uint8_t*>(saved.data()) + saved.size()) ==
                    original);
        testing::expectUndoRedoRoundTrip(*document, before);
    }
}

// A fill or invert of a layer writes into a new texture and keeps the layer's old one as its
// snapshot, uncopied; once that snapshot is compressed the old texture's memory goes back to
// the device, and the next such edit takes it instead of fresh pages. Where no new texture can
// be had, the edit is made in place, just as exactly.
TEST_F(PixelCommandsTest, WholeLayerEditsKeepTheOldTextureAndReuseTheDevicesMemory) {
    const std::vector<WholeLayerEdit> cases = wholeLayerEdits();
    // Keeps every released texture and buffer, small as they are here.
    context = testing::makeTestContext(std::size_t{256} << 20,
                                       gpu::MemoryKeeping{1, std::chrono::milliseconds{60'000}});
    const gpu::DeviceMemoryPool& pool = context->device->memoryPool();
    constexpr std::int64_t kSide = 64;
    for (const auto& c : cases) {
        for (bool textureFails : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (textureFails ? ", in place" : ""));
            auto document = makeDocument(kSide, kSide, ColorMode::rgb16);
            auto layer = layerOf(*document);
            if (c.withSelection)
                selectRect(*document, 5, 7, 30, 20);
            const std::size_t layerBytes = layer->texture()->byteSize();
            for (int gesture = 0; gesture < 2; ++gesture) {
                SCOPED_TRACE(::testing::Message() << "gesture " << gesture);
                const gpu::Texture* old = layer->texture().get();
                const testing::DocumentState before = testing::captureState(*document);
                const gpu::DeviceMemoryPool::Counters counted = pool.counters();
                if (textureFails)
                    context->device->failNextTextureCreation();
                {
                    // The snapshot is looked at before its compression can let the texture go.
                    const BackgroundCompressor::Hold hold(BackgroundCompressor::shared());
                    c.command(*document, *context);
                    auto* operation = dynamic_cast<const PixelOperation*>(lastOperation(*document));
                    ASSERT_NE(operation, nullptr);
                    EXPECT_EQ(layer->texture().get() != old, !textureFails);
                    EXPECT_EQ(operation->snapshotBefore()->holdsAdoptedTexture(), !textureFails);
                }
                BackgroundCompressor::shared().waitUntilIdle();
                if (!textureFails && gesture == 1) {
                    // Everything the edit took, the last one's texture and snapshot let go.
                    EXPECT_EQ(pool.counters().freshBytes, counted.freshBytes);
                    EXPECT_GE(pool.counters().reusedBytes, counted.reusedBytes + layerBytes);
                }
                testing::expectUndoRedoRoundTrip(*document, before);
            }
        }
    }
}

// An edit made after an undo keeps the undone step until the edit is pushed; the step's memory
// then serves the next edit instead of fresh pages.
TEST_F(PixelCommandsTest, TheUndoneStepsMemoryServesTheNextEdit) {
    const std::vector<WholeLayerEdit> cases = wholeLayerEdits();
    context = testing::makeTestContext(std::size_t{256} << 20,
                                       gpu::MemoryKeeping{1, std::chrono::milliseconds{60'000}});
    const gpu::DeviceMemoryPool& pool = context->device->memoryPool();
    for (const auto& c : cases) {
        if (c.withSelection)
            continue;
        SCOPED_TRACE(c.name);
        auto document = makeDocument(64, 64, ColorMode::rgb16);
        std::optional<testing::DocumentState> before;
        {
            // Uncompressed, as a photograph's snapshots stay: the undone step holds the old
            // texture itself.
            const BackgroundCompressor::Hold hold(BackgroundCompressor::shared());
            c.command(*document, *context);
            ASSERT_TRUE(document->undo().ok());
            c.command(*document, *context);
            EXPECT_EQ(document->undoStack().operations().size(), 1u);
            before = testing::captureState(*document);
            const gpu::DeviceMemoryPool::Counters counted = pool.counters();
            c.command(*document, *context);
            EXPECT_EQ(pool.counters().freshBytes, counted.freshBytes);
            EXPECT_EQ(document->undoStack().operations().size(), 2u);
        }
        BackgroundCompressor::shared().waitUntilIdle();
        testing::expectUndoRedoRoundTrip(*document, *before);
    }
}

// An edit that fails after it started, at any of its device steps, leaves the undone steps
// where they were: both can still be redone.
TEST_F(PixelCommandsTest, AFailedEditAfterUndoKeepsTheRedoSteps) {
    const std::vector<WholeLayerEdit> cases = wholeLayerEdits();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = makeDocument(kWidth, kHeight, ColorMode::rgb8);
        if (c.withSelection)
            selectRect(*document, 2, 1, 9, 3);
        const testing::DocumentState original = testing::captureState(*document);
        fill(*document, {1, 0, 0, 1}, {}, *context);
        const testing::DocumentState filled = testing::captureState(*document);
        invert(*document, *context);
        const testing::DocumentState inverted = testing::captureState(*document);
        ASSERT_TRUE(document->undo().ok());
        ASSERT_TRUE(document->undo().ok());
        UndoStack& stack = document->undoStack();
        bool edited = false;
        for (std::int64_t k = 0; k < 16 && !edited; ++k) {
            SCOPED_TRACE(::testing::Message() << "command buffer " << k << " fails");
            context->device->failNextCommandBuffer(k);
            c.command(*document, *context);
            context->device->failNextCommandBuffer(-1);
            edited = stack.currentIndex() == 0;
            if (edited)
                break;
            EXPECT_EQ(testing::captureState(*document), original);
            ASSERT_EQ(stack.operations().size(), 2u);
            ASSERT_EQ(stack.currentIndex(), -1);
            ASSERT_TRUE(document->redo().ok());
            EXPECT_EQ(testing::captureState(*document), filled);
            ASSERT_TRUE(document->redo().ok());
            EXPECT_EQ(testing::captureState(*document), inverted);
            ASSERT_TRUE(document->undo().ok());
            ASSERT_TRUE(document->undo().ok());
        }
        EXPECT_TRUE(edited);
        EXPECT_EQ(stack.operations().size(), 1u);
    }
}

// Where the device has no room for the new texture while the undone steps hold theirs, the edit
// lets them go and still runs, as the push that follows would have dropped them anyway.
TEST_F(PixelCommandsTest, AnEditShortOfMemoryTakesTheUndoneStepsMemory) {
    const std::vector<WholeLayerEdit> cases = wholeLayerEdits();
    for (const auto& c : cases) {
        if (c.withSelection)
            continue;
        SCOPED_TRACE(c.name);
        context = testing::makeTestContext();
        auto document = makeDocument(64, 64, ColorMode::rgb16);
        auto layer = layerOf(*document);
        const BackgroundCompressor::Hold hold(BackgroundCompressor::shared());
        c.command(*document, *context);
        ASSERT_TRUE(document->undo().ok());
        const gpu::Texture* old = layer->texture().get();
        gpu::Device& device = *context->device;
        const std::size_t limit = device.workingSetLimit();
        device.setWorkingSetLimit(device.allocatedSize() + layer->texture()->byteSize() / 2);
        c.command(*document, *context);
        device.setWorkingSetLimit(limit);
        EXPECT_NE(layer->texture().get(), old);
        EXPECT_EQ(document->undoStack().operations().size(), 1u);
        EXPECT_EQ(document->undoStack().currentIndex(), 0);
    }
}

// Nothing selected, a folder selected, a layer without pixels, or a snapshot that cannot be
// taken: no pixel, flag, thumbnail mark or undo record changes.
// A large layer's snapshot is raw while it compresses: counted at that size, each edit would
// push every older step out of the budget, although the compressed history fits easily.
TEST_F(PixelCommandsTest, SnapshotsStillCompressingKeepTheOlderSteps) {
    auto document = makeDocument(64, 64, ColorMode::rgb8);
    auto layer = layerOf(*document);
    const Bytes original = bytesOf(*layer->texture());
    UndoStack& stack = document->undoStack();
    stack.setMemoryBudget(64 * 64 * 4 * 3 / 2);  // one raw snapshot and a half
    {
        const BackgroundCompressor::Hold hold(BackgroundCompressor::shared());
        fill(*document, gpu::Rgba{0.2f, 0.4f, 0.6f, 1.0f}, std::nullopt, *context);
        invert(*document, *context);
        clear(*document, *context);
        EXPECT_EQ(stack.operations().size(), 3u);
        EXPECT_TRUE(stack.waitsForSettledCosts());
    }
    BackgroundCompressor::shared().waitUntilIdle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stack.waitsForSettledCosts(); }));
    EXPECT_EQ(stack.operations().size(), 3u);  // the compressed snapshots fit
    EXPECT_LE(stack.totalMemoryCost(), stack.memoryBudget());
    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE(document->undo().ok());
    EXPECT_TEXTURE_BYTES(*layer->texture(), original);
}

TEST_F(PixelCommandsTest, RefusedCommandsChangeNothing) {
    using Command = std::function<void(Document&, gpu::GpuContext&)>;
    const Command commands[] = {
        [](Document& d, gpu::GpuContext& c) {
            fill(d, {1, 0, 0, 1}, std::nullopt, c);
        },
        [](Document& d, gpu::GpuContext& c) { clear(d, c); },
        [](Document& d, gpu::GpuContext& c) { invert(d, c); },
    };
    enum Refusal { nothingSelected, folderSelected, layerWithoutTexture, snapshotFails, workFails };
    for (bool withSelection : {false, true}) {
        for (Refusal refusal :
             {nothingSelected, folderSelected, layerWithoutTexture, snapshotFails, workFails}) {
            for (std::size_t k = 0; k < std::size(commands); ++k) {
                SCOPED_TRACE(::testing::Message() << "refusal " << refusal << " command " << k
                                                  << " selection " << withSelection);
                auto document = makeDocument(kWidth, kHeight, ColorMode::rgb8);
                auto layer = layerOf(*document);
                if (withSelection)
                    selectRect(*document, 1, 1, 3, 3);
                const Bytes before = bytesOf(*layer->texture());
                switch (refusal) {
                    case nothingSelected:
                        document->setSelectedNodeID(std::nullopt);
                        break;
                    case folderSelected:
                        selectNewFolder(*document);
                        break;
                    case layerWithoutTexture: {
                        auto bare = std::make_shared<Layer>(QUuid::createUuid(), "Bare");
                        addMask(*document, *bare, 0.5f, /*select=*/true);
                        std::vector<LayerNode> roots = document->rootNodes();
                        roots.push_back(LayerNode(bare));
                        document->setRootNodes(roots);
                        document->setSelectedNodeID(bare->id());
                        break;
                    }
                    case snapshotFails:
                        context->device->failNextCommandBuffer();
                        break;
                    case workFails:  // the snapshot is taken, the kernel cannot run
                        // A layer is saved by the kernel's own dispatch, the first, or its
                        // texture is kept as the snapshot as it is, with no dispatch at all.
                        context->device->failNextCommandBuffer(0);
                        break;
                }
                document->thumbnailManager().setDirtyLayerIDs({});

                commands[k](*document, *context);

                EXPECT_TEXTURE_BYTES(*layer->texture(), before);
                EXPECT_TRUE(document->undoStack().operations().empty());
                EXPECT_FALSE(document->isDirty());
                EXPECT_FALSE(document->needsCompositing());
                EXPECT_TRUE(document->thumbnailManager().dirtyLayerIDs().empty());
            }
        }
    }
}

}  // namespace
}  // namespace velvik
