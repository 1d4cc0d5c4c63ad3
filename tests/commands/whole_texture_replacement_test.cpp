// The transfers of a whole-texture replacement run side by side: each new texture must still be
// filled from the one it replaces, and a transfer that fails on any layer or mask must fail the
// whole preparation with the document untouched.

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "ResizeCommandsTestSupport.h"
#include "commands/WholeTextureReplacement.h"

namespace velvik {
namespace {

using testing::resize::CanvasState;
using testing::resize::hasEmptySelection;
using testing::resize::makePatternDocument;
using testing::resize::ResizeCommandsTest;
using testing::resize::samePixels;
using testing::resize::untouched;

// The pointers this fixture lists are borrowed from the document. They name the textures to be
// replaced only until the swap is applied, because the document then holds the new ones.
class WholeTextureReplacementTest : public ResizeCommandsTest {
protected:
    // Every layer texture and mask of the document, in walk order.
    static std::vector<const gpu::Texture*> sourcesOf(const Document& document) {
        std::vector<const gpu::Texture*> sources;
        for (const LayerPtr& layer : Document::allLayers(document.rootNodes())) {
            // A layer without a texture adds no entry, so the list holds no null pointer. A null
            // entry would match no source in the failure test, and that round would have no
            // transfer to fail.
            if (layer->texture())
                sources.push_back(layer->texture().get());
            if (layer->mask())
                sources.push_back(layer->mask()->maskTexture()->texture().get());
        }
        return sources;
    }
};

// Size and colour mode stay at 9 by 7 and rgb8 and the transfer is a plain copy, so the pixels
// must come out equal, and a texture filled from the wrong source shows as a difference.
TEST_F(WholeTextureReplacementTest, EachNewTextureIsFilledFromTheOneItReplaces) {
    auto document = makePatternDocument(9, 7, ColorMode::rgb8, *context_);
    const CanvasState before = CanvasState::of(*document);
    std::mutex mutex;
    std::set<const gpu::Texture*> transferred;
    const TextureTransfer copy = [&](gpu::Texture& source, gpu::Texture& destination) {
        {
            // Transfers can call this at the same time and std::set does not allow concurrent
            // inserts. The lock ends before the copy, so the copies themselves can still overlap.
            const std::lock_guard lock(mutex);
            transferred.insert(&source);
        }
        return context_->copyTexture(source, destination);
    };
    std::optional<WholeTextureReplacement> prepared = prepareWholeTextureReplacement(
        *document, 9, 7, ColorMode::rgb8, copy, TransferCoverage::whole, &copy,
        SelectionAfterReplacement::kept, *context_);
    ASSERT_TRUE(prepared);
    // Collected before apply, while the document still holds the textures that were read.
    // Comparing sets leaves out the order in which the transfers happened to run.
    const std::vector<const gpu::Texture*> sources = sourcesOf(*document);
    EXPECT_EQ(transferred, std::set<const gpu::Texture*>(sources.begin(), sources.end()));

    ASSERT_TRUE(prepared->swap.apply(*document, *context_, nullptr));
    startCompression(prepared->before, *context_);
    const CanvasState after = CanvasState::of(*document);
    EXPECT_TRUE(samePixels(after, before));
    // Equal pixels would also result if nothing had been replaced, so each layer texture must be a
    // different object as well.
    for (std::size_t i = 0; i < after.layers.size(); ++i) {
        if (after.layers[i].texture) {
            EXPECT_NE(after.layers[i].texture->object, before.layers[i].texture->object) << i;
        }
    }
}

// Each round lets exactly one source fail while the others are really copied. One document serves
// all rounds, since a failed preparation must leave it, and so the listed pointers, as they were.
TEST_F(WholeTextureReplacementTest, AFailedTransferOfAnyLayerOrMaskFailsThemAll) {
    auto document = makePatternDocument(9, 7, ColorMode::rgb8, *context_);
    const CanvasState original = CanvasState::of(*document);
    const std::vector<const gpu::Texture*> sources = sourcesOf(*document);
    for (const gpu::Texture* failing : sources) {
        const TextureTransfer copyUnlessFailing = [&](gpu::Texture& source,
                                                      gpu::Texture& destination) {
            // For the failing source the && stops before the copy and reports false.
            return &source != failing && context_->copyTexture(source, destination);
        };
        EXPECT_FALSE(prepareWholeTextureReplacement(
            *document, 9, 7, ColorMode::rgb8, copyUnlessFailing, TransferCoverage::whole,
            &copyUnlessFailing, SelectionAfterReplacement::emptied, *context_));
        EXPECT_TRUE(untouched(CanvasState::of(*document), original));
    }
}

// The display textures and the empty selection are made beside the transfers; apply installs
// them as it would have made them itself.
TEST_F(WholeTextureReplacementTest, TheCanvasTexturesAreMadeWithTheTransfers) {
    const TextureTransfer copy = [&](gpu::Texture& source, gpu::Texture& destination) {
        return context_->copyTexture(source, destination);
    };
    for (const auto selection :
         {SelectionAfterReplacement::kept, SelectionAfterReplacement::emptied}) {
        // Each case needs its own document, because apply changes it.
        auto document = makePatternDocument(9, 7, ColorMode::rgb8, *context_);
        document->setSelection(Selection::create(9, 7, *context_));
        // Everything is selected first, so that the zero mask expected in the emptied case cannot
        // be left over from a selection that was already empty.
        ASSERT_TRUE(document->selection()->selectAll(*context_));
        const CanvasState before = CanvasState::of(*document);
        std::optional<WholeTextureReplacement> prepared =
            prepareWholeTextureReplacement(*document, 9, 7, ColorMode::rgb8, copy,
                                           TransferCoverage::whole, &copy, selection, *context_);
        ASSERT_TRUE(prepared);
        // Preparation alone must not show in the document; the new textures and selection arrive
        // with apply.
        EXPECT_TRUE(untouched(CanvasState::of(*document), before));
        ASSERT_TRUE(prepared->swap.apply(*document, *context_, nullptr));
        startCompression(prepared->before, *context_);

        // These references are taken after apply, since earlier ones would name the display
        // textures being replaced.
        const gpu::Texture& composited = *document->compositedTexture();
        const gpu::Texture& checkerboard = *document->checkerboardTexture();
        EXPECT_NE(&composited, before.composited);
        EXPECT_EQ(composited.pixelFormat(), displayPixelFormat(ColorMode::rgb8));
        EXPECT_EQ(checkerboard.width(), 9);
        EXPECT_EQ(checkerboard.height(), 7);
        const std::vector<std::uint8_t> transparent(composited.byteSize(), 0);
        EXPECT_EQ(testing::resize::bytesOf(composited), transparent);
        EXPECT_NE(testing::resize::bytesOf(checkerboard), transparent) << "checkerboard drawn";
        // Kept means the very same selection object, not an equal copy. Its mask is still fully
        // selected, so the checks for an empty one below are skipped.
        if (selection == SelectionAfterReplacement::kept) {
            EXPECT_EQ(document->selection().get(), before.selection);
            continue;
        }
        EXPECT_NE(document->selection().get(), before.selection);
        ASSERT_TRUE(hasEmptySelection(*document));
        const gpu::Texture& mask = *document->selection()->maskTexture()->texture();
        EXPECT_EQ(testing::resize::bytesOf(mask), std::vector<std::uint8_t>(mask.byteSize(), 0));
    }
}

}  // namespace
}  // namespace velvik
