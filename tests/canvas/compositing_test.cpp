/*
 * Compares what CanvasRenderer draws for small layer trees with a reference worked out for single
 * pixels by kernelBlend. A test first calls useDocument, which sets the document that the other
 * helpers read, then sets the root nodes and describes the expected result as a chain of steps
 * starting from kClear. A folder that isolates its children gets a chain of its own, whose result
 * enters the outer chain as a groupStep. One renderer serves all documents of a test, so whatever
 * it keeps between composites is exercised too.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/CanvasRenderer.h"

namespace velvik {
namespace {

using testing::BlendStep;
using testing::kernelBlend;
using testing::makeColorLayer;
using testing::makeDocument;
using testing::makeFolder;
using testing::makeMask;
using testing::Pixel;
using testing::kClear;
using testing::readPixel;

// Premultiplied colours with room for every blend mode to differ from normal.
constexpr Pixel kOpaqueTeal{0.2f, 0.6f, 0.5f, 1.0f};
// Premultiplied means that no colour channel exceeds alpha: red 0.45 at alpha 0.5 stands for an
// unpremultiplied 0.9.
constexpr Pixel kHalfOrange{0.45f, 0.25f, 0.05f, 0.5f};
constexpr Pixel kPurple{0.3f, 0.1f, 0.5f, 0.8f};

// Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal plus a string.
std::string describe(const Pixel& p) {
    std::string text = "(";
    for (std::size_t c = 0; c < p.size(); ++c)
        text.append(c == 0 ? "" : ", ").append(std::to_string(p[c]));
    return text.append(")");
}

class CompositingTest : public ::testing::Test {
protected:
    // Replaces only the document and keeps the context and renderer, so a test may call it
    // repeatedly. It returns void because ASSERT_NE needs that.
    void useDocument(ColorMode mode, std::int64_t width = 4, std::int64_t height = 3) {
        document = makeDocument(*context, mode, width, height);
        ASSERT_NE(document, nullptr);
    }

    // Layer colours enter the kernel in the layer format, while the running backdrop and folder
    // results use the display format. Mixing the two up would change the rounding and break the
    // exact comparison.
    gpu::PixelFormat layerFormat() const { return layerPixelFormat(document->colorMode()); }
    gpu::PixelFormat displayFormat() const { return displayPixelFormat(document->colorMode()); }

    // A layer step of the reference chain, in the document's layer format.
    BlendStep layerStep(Pixel color, BlendMode mode = BlendMode::normal, float opacity = 1.0f,
                        std::optional<float> mask = std::nullopt) const {
        return {layerFormat(), color, mode, opacity, mask};
    }
    // A folder temporary blended into what lies beneath.
    BlendStep groupStep(Pixel group, BlendMode mode, float opacity) const {
        return {displayFormat(), group, mode, opacity, std::nullopt};
    }
    // Folds the steps bottom first: the result of each blend becomes the backdrop of the next. An
    // empty list returns the backdrop unchanged.
    Pixel chain(Pixel backdrop, const std::vector<BlendStep>& steps) const {
        for (const BlendStep& step : steps)
            backdrop = kernelBlend(*context, displayFormat(), backdrop, step);
        return backdrop;
    }

    Pixel compositeAt(std::int64_t x, std::int64_t y) {
        EXPECT_TRUE(renderer.compositeIfNeeded(*document));
        return readPixel(*document->compositedTexture(), x, y);
    }

    // Every pixel of the composite equals expected(x, y) exactly: the tree runs the same kernel
    // passes as the reference chain.
    void expectComposite(const std::function<Pixel(std::int64_t, std::int64_t)>& expected) {
        // A false return ends this helper before the texture is read, so leftovers of an earlier
        // composite are not compared.
        ASSERT_TRUE(renderer.compositeIfNeeded(*document));
        const gpu::Texture& composite = *document->compositedTexture();
        for (std::int64_t y = 0; y < composite.height(); ++y) {
            for (std::int64_t x = 0; x < composite.width(); ++x) {
                const Pixel actual = readPixel(composite, x, y);
                const Pixel wanted = expected(x, y);
                // EXPECT_EQ rather than ASSERT_EQ lets the loop go on, so a failure lists each
                // wrong pixel and shows whether a column, a row or the whole canvas is off.
                EXPECT_EQ(actual, wanted) << "at (" << x << ", " << y << "): " << describe(actual)
                                          << " instead of " << describe(wanted);
            }
        }
    }
    void expectUniformComposite(Pixel expected) {
        expectComposite([&](std::int64_t, std::int64_t) { return expected; });
    }

    // The context must stay declared before the renderer, which is built from it: members are
    // initialised in this order and destroyed in reverse.
    std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
    CanvasRenderer renderer{*context};
    std::shared_ptr<Document> document;
};

TEST_F(CompositingTest, EveryBlendModeInEveryColorModeOverAnOpaqueBackdrop) {
    for (ColorMode colorMode : kAllColorModes) {
        for (BlendMode blendMode : kAllBlendModes) {
            SCOPED_TRACE("colour mode " + std::to_string(rawValue(colorMode)) + ", blend mode " +
                         std::to_string(rawValue(blendMode)));
            useDocument(colorMode);
            // The upper layer has alpha 0.5 and opacity 0.6, a coverage of 0.3, so the teal
            // beneath still shapes the result in each blend mode.
            document->setRootNodes(
                {makeColorLayer(*context, *document, kOpaqueTeal),
                 makeColorLayer(*context, *document, kHalfOrange, blendMode, 0.6f)});
            expectUniformComposite(
                chain(kClear, {layerStep(kOpaqueTeal), layerStep(kHalfOrange, blendMode, 0.6f)}));
        }
    }
}

TEST_F(CompositingTest, LayersCompositeBottomFirstAndAReorderRecomposites) {
    useDocument(ColorMode::rgb16);
    // Equal settings throughout: only the order tells the trees apart.
    auto teal = makeColorLayer(*context, *document, kOpaqueTeal);
    auto orange = makeColorLayer(*context, *document, kHalfOrange);
    auto purple = makeColorLayer(*context, *document, kPurple);
    document->setRootNodes({teal, orange, purple});
    // With ordinary source-over, red ends near 0.41 with purple on top and near 0.62 with orange
    // on top, so a stale composite cannot pass the second comparison.
    expectUniformComposite(
        chain(kClear, {layerStep(kOpaqueTeal), layerStep(kHalfOrange), layerStep(kPurple)}));
    // A reorder without the compositing flag: the tree hash alone must find it.
    document->setNeedsCompositing(false);
    document->setRootNodes({teal, purple, orange});
    expectUniformComposite(
        chain(kClear, {layerStep(kOpaqueTeal), layerStep(kPurple), layerStep(kHalfOrange)}));
}

TEST_F(CompositingTest, EmptyOrWhollyHiddenTreesClearTheWholeComposite) {
    useDocument(ColorMode::rgb8);
    // Leftovers of an earlier picture must go.
    testing::fillTexture(*document->compositedTexture(),
                         [](std::int64_t, std::int64_t) { return kOpaqueTeal; });
    // There is nothing to draw here, yet the renderer must still overwrite the teal instead of
    // returning early.
    expectUniformComposite(kClear);

    auto hiddenLayer = makeColorLayer(*context, *document, kOpaqueTeal, BlendMode::normal, 1.0f,
                                      /*visible=*/false);
    auto hiddenFolder = makeFolder({makeColorLayer(*context, *document, kPurple)}, 0.5f,
                                   BlendMode::multiply, /*visible=*/false);
    // The folder's child is itself visible, so the folder's own flag has to cut off the subtree.
    document->setRootNodes({hiddenLayer, hiddenFolder});
    expectUniformComposite(kClear);
}

TEST_F(CompositingTest, HiddenNodesAndTheirSubtreesAreLeftOut) {
    useDocument(ColorMode::rgb8);
    auto visibleChild = makeColorLayer(*context, *document, kHalfOrange);
    auto hiddenFolder = makeFolder({visibleChild}, 1.0f, BlendMode::normal, /*visible=*/false);
    auto hiddenLayer = makeColorLayer(*context, *document, kPurple, BlendMode::normal, 1.0f,
                                      /*visible=*/false);
    // This folder keeps the default opacity and blend mode and so passes through: the reference
    // has a plain layerStep for its visible child and no groupStep.
    auto shownFolder = makeFolder(
        {hiddenLayer, makeColorLayer(*context, *document, kPurple, BlendMode::lighten, 0.5f)});
    document->setRootNodes(
        {makeColorLayer(*context, *document, kOpaqueTeal), hiddenFolder, shownFolder});
    expectUniformComposite(
        chain(kClear, {layerStep(kOpaqueTeal), layerStep(kPurple, BlendMode::lighten, 0.5f)}));

    // The child was never changed. It returns at the folder's place in the order, between the teal
    // and the purple.
    hiddenFolder->setIsVisible(true);
    expectUniformComposite(chain(kClear, {layerStep(kOpaqueTeal), layerStep(kHalfOrange),
                                          layerStep(kPurple, BlendMode::lighten, 0.5f)}));
}

TEST_F(CompositingTest, EnabledMasksWeightTheLayerPerPixelAndDisabledOnesDoNot) {
    useDocument(ColorMode::rgb16);
    // One mask value for each column of the default canvas, which is 4 wide, so x indexes the
    // vector directly. A wider canvas would read past its end.
    const std::vector<float> columns = {0.0f, 0.25f, 0.5f, 1.0f};
    auto masked = makeColorLayer(*context, *document, kPurple, BlendMode::overlay, 0.8f);
    masked->setMask(
        makeMask(*context, *document, [&](std::int64_t x, std::int64_t) { return columns[x]; }));
    document->setRootNodes({makeColorLayer(*context, *document, kOpaqueTeal), masked});
    expectComposite([&](std::int64_t x, std::int64_t) {
        return chain(kClear, {layerStep(kOpaqueTeal),
                              layerStep(kPurple, BlendMode::overlay, 0.8f, columns[x])});
    });

    // The mask stays attached but must no longer count, so the reference leaves the mask value
    // out, just as for a layer without one.
    masked->mask()->setIsEnabled(false);
    expectUniformComposite(
        chain(kClear, {layerStep(kOpaqueTeal), layerStep(kPurple, BlendMode::overlay, 0.8f)}));
}

TEST_F(CompositingTest, FullOpacityNormalFoldersPassThroughAndOthersIsolateTheirChildren) {
    useDocument(ColorMode::rgb8);
    // The teal after one blend over transparency, in the display format. Both the pass-through and
    // the group expectations start from it.
    const Pixel beneath = chain(kClear, {layerStep(kOpaqueTeal)});
    auto child = makeColorLayer(*context, *document, kPurple, BlendMode::multiply);
    auto folder = makeFolder({child});
    document->setRootNodes({makeColorLayer(*context, *document, kOpaqueTeal), folder});

    // Pass-through: the child multiplies straight onto the layer beneath the folder.
    expectUniformComposite(chain(beneath, {layerStep(kPurple, BlendMode::multiply)}));

    struct Case {
        float opacity;
        BlendMode mode;
    };
    // Pass-through needs full opacity and normal mode together. The first case breaks only the
    // opacity, the second only the mode and the third both.
    for (const Case& group : {Case{0.99f, BlendMode::normal}, Case{1.0f, BlendMode::screen},
                              Case{0.4f, BlendMode::darken}}) {
        SCOPED_TRACE("folder opacity " + std::to_string(group.opacity));
        // Edits the folder already in the tree, so the renderer must switch from pass-through to a
        // group without receiving new root nodes.
        folder->setOpacity(group.opacity);
        folder->setBlendMode(group.mode);
        // Group: the child multiplies over transparency, the group then blends as one.
        const Pixel isolated = chain(kClear, {layerStep(kPurple, BlendMode::multiply)});
        expectUniformComposite(chain(beneath, {groupStep(isolated, group.mode, group.opacity)}));
    }
}

TEST_F(CompositingTest, NestedGroupsAndPassThroughFoldersComposeInOrder) {
    for (ColorMode mode : {ColorMode::grayscale16, ColorMode::rgb8}) {
        SCOPED_TRACE("colour mode " + std::to_string(rawValue(mode)));
        useDocument(mode);
        // Full opacity alone does not make this folder pass through: its multiply mode makes it a
        // group.
        auto inner = makeFolder({makeColorLayer(*context, *document, kHalfOrange),
                                 makeColorLayer(*context, *document, kPurple, BlendMode::screen)},
                                1.0f, BlendMode::multiply);
        auto passThrough =
            makeFolder({makeColorLayer(*context, *document, kPurple, BlendMode::difference, 0.5f)});
        auto outer =
            makeFolder({makeColorLayer(*context, *document, kOpaqueTeal, BlendMode::normal, 0.7f),
                        inner, passThrough},
                       0.8f, BlendMode::normal);
        document->setRootNodes({makeColorLayer(*context, *document, kOpaqueTeal), outer});

        // The reference is built from the inside out, since a group's pixel must be known before
        // it can be blended into its parent.
        const Pixel innerGroup =
            chain(kClear, {layerStep(kHalfOrange), layerStep(kPurple, BlendMode::screen)});
        Pixel outerGroup = chain(kClear, {layerStep(kOpaqueTeal, BlendMode::normal, 0.7f)});
        // The inner folder enters as one group step. The pass-through folder adds no step of its
        // own, so its difference child blends straight onto what the outer group holds so far.
        outerGroup = chain(outerGroup, {groupStep(innerGroup, BlendMode::multiply, 1.0f),
                                        layerStep(kPurple, BlendMode::difference, 0.5f)});
        const Pixel expected = chain(chain(kClear, {layerStep(kOpaqueTeal)}),
                                     {groupStep(outerGroup, BlendMode::normal, 0.8f)});
        expectUniformComposite(expected);

        // The same tree again takes the same temporaries: nothing new is allocated.
        const std::size_t allocated = context->device->allocatedSize();
        // The tree has not changed since the last composite, so the flag is what asks for another
        // pass.
        document->setNeedsCompositing(true);
        expectUniformComposite(expected);
        EXPECT_EQ(context->device->allocatedSize(), allocated);
    }
}

TEST_F(CompositingTest, EmptyFoldersTakeNoTemporary) {
    useDocument(ColorMode::rgb16);
    document->setRootNodes({makeColorLayer(*context, *document, kOpaqueTeal)});
    // Compositing once before measuring means that anything the renderer allocates on first use is
    // already counted.
    expectUniformComposite(chain(kClear, {layerStep(kOpaqueTeal)}));
    const std::size_t allocated = context->device->allocatedSize();

    document->setRootNodes({makeColorLayer(*context, *document, kOpaqueTeal),
                            makeFolder({}, 0.3f, BlendMode::exclusion)});
    // Measured after the new teal layer has its texture but before compositing, so growth seen
    // afterwards comes from the composite itself. With children, the folder's opacity of 0.3 and
    // exclusion mode would make it a group that needs a temporary.
    const std::size_t withLayer = context->device->allocatedSize();
    expectUniformComposite(chain(kClear, {layerStep(kOpaqueTeal)}));
    EXPECT_EQ(context->device->allocatedSize(), withLayer);
    EXPECT_GE(withLayer, allocated);
}

TEST_F(CompositingTest, LayersWithoutFittingPixelsAreSkippedAndTheRestComposites) {
    useDocument(ColorMode::rgb8);
    auto noTexture = std::make_shared<Layer>(QUuid::createUuid(), QStringLiteral("Empty"));
    // A 2 x 2 texture on the 4 x 3 canvas: a layer of the wrong size is left out, not stretched or
    // cropped.
    auto wrongSize =
        std::make_shared<Layer>(QUuid::createUuid(), QStringLiteral("Small"),
                                context->device->makeTexture({gpu::PixelFormat::RGBA8Unorm, 2, 2}));
    // The pixels of this layer fit and only its 2 x 3 mask does not. The whole layer must drop
    // out; drawing it unmasked would fail the comparison.
    auto wrongMask = makeColorLayer(*context, *document, kPurple);
    wrongMask->setMask(std::make_shared<LayerMask>(MaskTexture::create(2, 3, *context)));
    document->setRootNodes({makeColorLayer(*context, *document, kOpaqueTeal), noTexture, wrongSize,
                            wrongMask, makeColorLayer(*context, *document, kHalfOrange)});
    expectUniformComposite(chain(kClear, {layerStep(kOpaqueTeal), layerStep(kHalfOrange)}));
}

TEST_F(CompositingTest, TemporariesFollowTheCanvasSizeAndDepthOfEachDocument) {
    const Pixel semi{0.1f, 0.2f, 0.3f, 0.4f};
    // The canvas first grows from 4 x 3 to 17 x 5 and then shrinks to 3 x 2, and the colour mode
    // changes each time, so a temporary kept from the previous document does not fit the next.
    for (auto [mode, width, height] :
         {std::tuple{ColorMode::rgb16, 4, 3}, std::tuple{ColorMode::rgb8, 17, 5},
          std::tuple{ColorMode::grayscale8, 3, 2}}) {
        SCOPED_TRACE("canvas " + std::to_string(width) + " x " + std::to_string(height));
        useDocument(mode, width, height);
        // Opacity 0.5 makes the folder a group, which forces a temporary on each canvas; a
        // pass-through folder would not test this.
        document->setRootNodes({makeFolder({makeColorLayer(*context, *document, semi)}, 0.5f)});
        expectUniformComposite(
            chain(kClear, {groupStep(chain(kClear, {layerStep(semi)}), BlendMode::normal, 0.5f)}));
    }
}

}  // namespace
}  // namespace velvik
