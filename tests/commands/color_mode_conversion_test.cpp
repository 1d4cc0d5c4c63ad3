/*
 * Checks changeColorMode, which converts a document's layer and display textures to another mode,
 * and the operation that undoes and redoes it. CanvasState captures the document at chosen points;
 * untouched is asked for where nothing may happen, samePixels where undo or redo puts content
 * back. The failure tests make a texture creation or a command buffer fail and need the document
 * to stay whole, as a half-converted one would mix formats. The later tests look at what the
 * operation holds in memory and at an operation whose document is gone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ResizeCommandsTestSupport.h"
#include "commands/ChangeColorModeOperation.h"
#include "commands/ColorModeConversion.h"

namespace velvik {
namespace {

using testing::resize::CanvasState;
using testing::resize::failEachTextureCreation;
using testing::resize::makePatternDocument;
using testing::resize::makeTestContext;
using testing::resize::samePixels;
using testing::resize::untouched;

class ColorModeConversionTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so a failure armed on this context's device cannot
    // reach another test. As a member the context also outlives the documents that are local to
    // the test bodies.
    std::unique_ptr<gpu::GpuContext> context_ = makeTestContext();
};

const char* modeName(ColorMode mode) {
    // There is no default, so a compiler that checks enum switches can point out a mode without a
    // name here. The return after the switch is for values outside the enumerators.
    switch (mode) {
        case ColorMode::grayscale8:
            return "grayscale8";
        case ColorMode::grayscale16:
            return "grayscale16";
        case ColorMode::rgb8:
            return "rgb8";
        case ColorMode::rgb16:
            return "rgb16";
    }
    return "?";
}

// Every layer texture in the mode's format at canvas size; the display textures in its
// display format.
void expectModeInvariant(const Document& document) {
    for (const LayerPtr& layer : Document::allLayers(document.rootNodes())) {
        if (!layer->texture())
            continue;
        EXPECT_EQ(layer->texture()->pixelFormat(), layerPixelFormat(document.colorMode()))
            << layer->name().toStdString();
        EXPECT_EQ(layer->texture()->width(), document.canvasWidth());
        EXPECT_EQ(layer->texture()->height(), document.canvasHeight());
    }
    EXPECT_EQ(document.compositedTexture()->pixelFormat(),
              displayPixelFormat(document.colorMode()));
    EXPECT_EQ(document.checkerboardTexture()->pixelFormat(),
              displayPixelFormat(document.colorMode()));
}

TEST_F(ColorModeConversionTest, ConvertsBetweenEveryPairAndUndoesExactly) {
    for (const ColorMode from : kAllColorModes) {
        for (const ColorMode to : kAllColorModes) {
            if (from == to)
                continue;
            SCOPED_TRACE(std::string(modeName(from)) + " -> " + modeName(to));
            auto document = makePatternDocument(5, 3, from, *context_);
            document->setSelection(Selection::create(5, 3, *context_));
            // Zoom, offset and selection get known values here and are compared after the last
            // undo: conversion, undo and redo must leave all three alone.
            document->setZoomLevelIndex(17);
            document->setViewportOffset({3, 4});
            const CanvasState before = CanvasState::of(*document);

            ASSERT_TRUE(changeColorMode(*document, to, *context_));
            EXPECT_EQ(document->colorMode(), to);
            expectModeInvariant(*document);
            EXPECT_TRUE(document->isDirty());
            EXPECT_TRUE(document->needsCompositing());
            EXPECT_EQ(document->undoStack().undoMenuTitle(), "Undo Change Color Mode");
            const CanvasState after = CanvasState::of(*document);
            for (std::size_t i = 0; i < after.layers.size(); ++i) {
                // Masks and the selection are single-channel in every mode: kept as they are.
                EXPECT_EQ(after.layers[i].maskObject, before.layers[i].maskObject);
                EXPECT_EQ(after.layers[i].texture.has_value(),
                          before.layers[i].texture.has_value());
            }
            EXPECT_EQ(after.selection, before.selection);

            // Each pixel comes from the pixel at the same place: the greys survive.
            const LayerPtr top = Document::allLayers(document->rootNodes()).back();
            for (std::int64_t y = 0; y < 3; ++y) {
                for (std::int64_t x = 0; x < 5; ++x) {
                    // The tolerance is a little over half an 8-bit step. Rounding to the nearest
                    // 255th is off by at most 0.5 / 255, and the rest leaves room for float
                    // arithmetic.
                    EXPECT_NEAR(testing::resize::readGrey(*top->texture(), x, y),
                                testing::resize::patternGrey(x, y, 3), 0.6f / 255.0f)
                        << x << "," << y;
                }
            }

            document->undo();
            expectModeInvariant(*document);
            EXPECT_TRUE(samePixels(CanvasState::of(*document), before));
            document->redo();
            expectModeInvariant(*document);
            EXPECT_TRUE(samePixels(CanvasState::of(*document), after));
            // A second undo, because the first one also captures the after side. By now both sides
            // have been restored from snapshots, and the before side has to serve twice.
            document->undo();
            EXPECT_TRUE(samePixels(CanvasState::of(*document), before));

            EXPECT_EQ(document->zoomLevelIndex(), 17);
            EXPECT_EQ(document->viewportOffset(), QPointF(3, 4));
            EXPECT_EQ(document->selection().get(), before.selection);
        }
    }
}

TEST_F(ColorModeConversionTest, SameModeChangesNothing) {
    auto document = makePatternDocument(4, 3, ColorMode::rgb8, *context_);
    const CanvasState before = CanvasState::of(*document);
    EXPECT_FALSE(changeColorMode(*document, ColorMode::rgb8, *context_));
    EXPECT_TRUE(untouched(CanvasState::of(*document), before));
    EXPECT_TRUE(document->undoStack().operations().empty());
    EXPECT_FALSE(document->isDirty());
}

// Fails the k-th texture the command (or its undo or redo) makes, for every k until the
// action gets through: each failure must leave the document exactly as it was.
TEST_F(ColorModeConversionTest, FailureAtAnyTextureLeavesTheDocumentUnchanged) {
    auto document = makePatternDocument(4, 3, ColorMode::rgb8, *context_);
    const CanvasState original = CanvasState::of(*document);
    // The callback returns true once the action got through, which ends the loop; the result
    // counts the failed rounds before that. All rounds share one document, so each failure must
    // leave it fit for the next try.
    const std::int64_t failures = failEachTextureCreation(*context_->device, [&](std::int64_t k) {
        QString message;
        if (changeColorMode(*document, ColorMode::grayscale16, *context_, &message))
            return true;
        EXPECT_FALSE(message.isEmpty()) << k;
        EXPECT_TRUE(untouched(CanvasState::of(*document), original)) << k;
        EXPECT_TRUE(document->undoStack().operations().empty());
        EXPECT_FALSE(document->isDirty());
        return false;
    });
    ASSERT_LT(failures, 64) << "the conversion never got through";
    EXPECT_GT(failures, 0);
    const CanvasState converted = CanvasState::of(*document);

    // Undo that fails part-way keeps the converted document; the history then stands
    // before the operation, so redo puts the same pixels back.
    const std::int64_t undoFailures =
        failEachTextureCreation(*context_->device, [&](std::int64_t k) {
            // Taken anew each round, as the redo that ended the last round may have built new
            // textures, and untouched has to compare with the state just before this undo.
            const CanvasState current = CanvasState::of(*document);
            document->undo();
            if (document->colorMode() == ColorMode::rgb8)
                return true;
            EXPECT_TRUE(untouched(CanvasState::of(*document), current)) << k;
            context_->device->failNextTextureCreation(-1);
            document->redo();
            EXPECT_TRUE(samePixels(CanvasState::of(*document), converted));
            return false;
        });
    ASSERT_LT(undoFailures, 64) << "undo never got through";
    EXPECT_TRUE(samePixels(CanvasState::of(*document), original));
    expectModeInvariant(*document);
}

TEST_F(ColorModeConversionTest, FailedReadBackChangesNothing) {
    auto document = makePatternDocument(4, 3, ColorMode::rgb16, *context_);
    const CanvasState before = CanvasState::of(*document);
    // Fails the GPU work rather than a texture creation, which the loop above does not cover.
    // Without the pixels read back, the conversion has to give up before it changes a layer.
    context_->device->failNextCommandBuffer();
    EXPECT_FALSE(changeColorMode(*document, ColorMode::rgb8, *context_));
    EXPECT_TRUE(untouched(CanvasState::of(*document), before));
}

TEST_F(ColorModeConversionTest, MemoryCostIsWhatTheSnapshotsHold) {
    auto document = makePatternDocument(6, 5, ColorMode::rgb8, *context_);
    ASSERT_TRUE(changeColorMode(*document, ColorMode::rgb16, *context_));
    // A cast to a reference throws if the operation is of another type, which fails the test. The
    // reference is used past the undo below, so the history has to keep the operation alive.
    const auto& operation =
        dynamic_cast<const ChangeColorModeOperation&>(*document->undoStack().operations().back());
    ASSERT_EQ(operation.beforeSnapshots().size(), 3u);  // the layer without texture has none
    // The after side is the document itself until the first undo captures it.
    EXPECT_TRUE(operation.afterSnapshots().empty());
    ASSERT_TRUE(document->undo());
    ASSERT_EQ(operation.afterSnapshots().size(), 3u);
    // Read once every compression has been swapped in, so the figures do not move underneath.
    std::int64_t uncompressed = 0;
    // At full size the three layers come to 3 x 6 x 5 x 4 = 360 bytes in rgb8 and twice that in
    // rgb16, 1080 together. The reported cost must be the exact sum of what the snapshots hold,
    // not this upper bound.
    std::int64_t held = 0;
    for (const auto* list : {&operation.beforeSnapshots(), &operation.afterSnapshots()}) {
        for (const LayerSnapshot& entry : *list) {
            entry.snapshot->waitUntilCompressed();
            uncompressed += entry.snapshot->uncompressedSize();
            held += entry.snapshot->memorySize();
        }
    }
    EXPECT_EQ(operation.memoryCost(), held);
    EXPECT_LE(operation.memoryCost(), uncompressed);  // compression never grows a snapshot

    // A document without layer textures records empty lists.
    auto bare = Document::createEmpty("Bare", 3, 2, ColorMode::rgb8);
    // With no texture there is nothing to snapshot, so the cost is 0. The display textures still
    // have to change format, which is why they are created first.
    bare->setRootNodes({std::make_shared<Layer>(QUuid::createUuid(), "Empty")});
    ASSERT_TRUE(bare->createDisplayTextures(*context_));
    ASSERT_TRUE(changeColorMode(*bare, ColorMode::grayscale8, *context_));
    EXPECT_EQ(bare->undoStack().operations().back()->memoryCost(), 0);
    EXPECT_EQ(bare->compositedTexture()->pixelFormat(), displayPixelFormat(ColorMode::grayscale8));
}

TEST_F(ColorModeConversionTest, OperationOfAClosedDocumentDoesNothing) {
    auto document = makePatternDocument(3, 2, ColorMode::rgb8, *context_);
    ASSERT_TRUE(changeColorMode(*document, ColorMode::grayscale8, *context_));
    // Built by hand so that the test owns it and it can outlive the document. After reset() there
    // is nothing left to act on: undo and redo must simply return, and the name must still be
    // available.
    std::unique_ptr<UndoableOperation> operation = std::make_unique<ChangeColorModeOperation>(
        document, ColorMode::rgb8, ColorMode::grayscale8, 3, 2, LayerSnapshotList{}, *context_);
    document.reset();
    operation->undo();
    operation->redo();
    EXPECT_EQ(operation->actionName(), "Change Color Mode");
}

}  // namespace
}  // namespace velvik
