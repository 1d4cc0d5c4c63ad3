/*
 * Checks the layer model: layers, folders, masks, the node that wraps a layer or a folder, and the
 * byte size computed for textures. Property behaviour goes through tables given to
 * expectObservationRules, where a row holds a signal, a call that repeats the present value, a
 * call that changes it, and whether the repeat reports. Plain values and thumbnail images stay
 * silent on a repeat, while texture, mask and children report even then. The repeat calls are
 * written against the state set up just before the table, so the two must be changed together.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <functional>

#include "EngineTestContext.h"
#include "ObservationRules.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/LayerNode.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "engine/TextureByteSize.h"

namespace velvik {
namespace {

using gpu::testing::makeTexture;

using testing::expectObservationRules;
using testing::FieldCase;

// Builds a new 2x2 image on each call, so two calls with one colour give separate images of equal
// content, which the thumbnail cases rely on.
QImage image(QRgb color) {
    QImage result(2, 2, QImage::Format_ARGB32);
    result.fill(color);
    return result;
}

// A new layer has no thumbnails, so its three dirty flags start true; the masked states start as
// linked but not selected, although there is no mask yet.
TEST(LayerTest, NewLayerHasTheDefaults) {
    const QUuid id = QUuid::createUuid();
    const Layer layer(id, "Layer 1");
    EXPECT_EQ(layer.id(), id);
    EXPECT_EQ(layer.name(), "Layer 1");
    EXPECT_EQ(layer.texture(), nullptr);
    EXPECT_EQ(layer.opacity(), 1.0f);
    EXPECT_EQ(layer.blendMode(), BlendMode::normal);
    EXPECT_TRUE(layer.isVisible());
    EXPECT_FALSE(layer.isLocked());
    EXPECT_EQ(layer.mask(), nullptr);
    EXPECT_TRUE(layer.isMaskLinked());
    EXPECT_FALSE(layer.isMaskSelected());
    EXPECT_FALSE(layer.thumbnailImage().has_value());
    EXPECT_FALSE(layer.maskThumbnailImage().has_value());
    EXPECT_TRUE(layer.channelThumbnails().empty());
    EXPECT_TRUE(layer.thumbnailDirty());
    EXPECT_TRUE(layer.maskThumbnailDirty());
    EXPECT_TRUE(layer.channelThumbnailsDirty());
}

// A row's final flag tells whether setting the held value again must signal. It is true only for
// texture and mask, which report without comparing; the other setters compare first.
TEST(LayerTest, SettersFollowTheirObservationRule) {
    auto context = testing::makeTestContext();
    Layer layer(QUuid::createUuid(), "L",
                makeTexture(*context->device, gpu::PixelFormat::RGBA8Unorm, 4, 3));
    // The mask, the thumbnail and the channel list are filled before the table runs. Otherwise
    // setting the mask to null would change nothing, and the repeat calls for the images would
    // count as real changes.
    layer.setMask(std::make_shared<LayerMask>(MaskTexture::create(4, 3, *context)));
    layer.setThumbnailImage(image(qRgb(1, 2, 3)));
    layer.setChannelThumbnails({image(qRgb(1, 1, 1)), std::nullopt});
    using L = Layer;
    expectObservationRules<Layer>(
        layer,
        {
            {"name", &L::nameChanged, [](L& l) { l.setName("L"); }, [](L& l) { l.setName("M"); },
             false},
            {"texture", &L::textureChanged, [](L& l) { l.setTexture(l.texture()); },
             [](L& l) { l.setTexture(nullptr); }, true},
            {"opacity", &L::opacityChanged, [](L& l) { l.setOpacity(1.0f); },
             [](L& l) { l.setOpacity(0.5f); }, false},
            {"blendMode", &L::blendModeChanged, [](L& l) { l.setBlendMode(BlendMode::normal); },
             [](L& l) { l.setBlendMode(BlendMode::screen); }, false},
            {"isVisible", &L::isVisibleChanged, [](L& l) { l.setIsVisible(true); },
             [](L& l) { l.setIsVisible(false); }, false},
            {"isLocked", &L::isLockedChanged, [](L& l) { l.setIsLocked(false); },
             [](L& l) { l.setIsLocked(true); }, false},
            {"mask", &L::maskChanged, [](L& l) { l.setMask(l.mask()); },
             [](L& l) { l.setMask(nullptr); }, true},
            {"isMaskLinked", &L::isMaskLinkedChanged, [](L& l) { l.setIsMaskLinked(true); },
             [](L& l) { l.setIsMaskLinked(false); }, false},
            {"isMaskSelected", &L::isMaskSelectedChanged, [](L& l) { l.setIsMaskSelected(false); },
             [](L& l) { l.setIsMaskSelected(true); }, false},
            // Images compare by content: an equal copy is no change.
            {"thumbnailImage", &L::thumbnailImageChanged,
             [](L& l) { l.setThumbnailImage(image(qRgb(1, 2, 3))); },
             [](L& l) { l.setThumbnailImage(image(qRgb(9, 2, 3))); }, false},
            {"thumbnailDirty", &L::thumbnailDirtyChanged, [](L& l) { l.setThumbnailDirty(true); },
             [](L& l) { l.setThumbnailDirty(false); }, false},
            {"maskThumbnailImage", &L::maskThumbnailImageChanged,
             [](L& l) { l.setMaskThumbnailImage(std::nullopt); },
             [](L& l) { l.setMaskThumbnailImage(image(qRgb(0, 0, 0))); }, false},
            {"maskThumbnailDirty", &L::maskThumbnailDirtyChanged,
             [](L& l) { l.setMaskThumbnailDirty(true); },
             [](L& l) { l.setMaskThumbnailDirty(false); }, false},
            {"channelThumbnails", &L::channelThumbnailsChanged,
             [](L& l) {
                 // The list is built anew, so staying silent needs a comparison element by
                 // element, with two nullopt entries counting as equal.
                 l.setChannelThumbnails({image(qRgb(1, 1, 1)), std::nullopt});
             },
             [](L& l) {
                 // Only the second entry differs, going from nullopt to an image, so a comparison
                 // of list lengths or of the first entry alone would miss the change.
                 l.setChannelThumbnails({image(qRgb(1, 1, 1)), image(qRgb(1, 1, 1))});
             },
             false},
            {"channelThumbnailsDirty", &L::channelThumbnailsDirtyChanged,
             [](L& l) { l.setChannelThumbnailsDirty(true); },
             [](L& l) { l.setChannelThumbnailsDirty(false); }, false},
        });
}

// Selecting or deselecting the mask changes which texture is active, so the setter also posts
// activeLayerChanged, with a null document.
TEST(LayerTest, MaskSelectionChangesPostActiveLayerChanged) {
    QObject receiver;
    int posts = 0;
    // The default center outlives this test. Tying the observer to the local receiver ends it with
    // the test, so later posts cannot reach the captured counter.
    NotificationCenter::defaultCenter().addObserver(notifications::activeLayerChanged, &receiver,
                                                    [&](Document* object) {
                                                        EXPECT_EQ(object, nullptr);
                                                        ++posts;
                                                    });
    Layer layer(QUuid::createUuid(), "L");  // no mask: posts all the same
    // False is the default, so this is no change and must post nothing.
    layer.setIsMaskSelected(false);
    EXPECT_EQ(posts, 0);
    layer.setIsMaskSelected(true);
    // The repeated true is silent; the first true and the final false post once each, which makes
    // 2.
    layer.setIsMaskSelected(true);
    layer.setIsMaskSelected(false);
    EXPECT_EQ(posts, 2);
}

// The active texture is the mask's only when the mask is selected and present. In every other case
// it is the layer's own, which may be null.
TEST(LayerTest, ActiveTextureIsTheSelectedMasksOrTheLayers) {
    auto context = testing::makeTestContext();
    const gpu::TexturePtr pixels = makeTexture(*context->device, gpu::PixelFormat::RG8Unorm, 4, 3);
    Layer layer(QUuid::createUuid(), "L", pixels);
    EXPECT_EQ(layer.activeTexture(), pixels);
    layer.setIsMaskSelected(true);
    EXPECT_EQ(layer.activeTexture(), pixels);  // selected, but there is no mask

    const MaskTexturePtr mask = MaskTexture::create(4, 3, *context);
    // The next lines read the mask's texture through this pointer, so a failed creation has to end
    // the test here.
    ASSERT_NE(mask, nullptr);
    layer.setMask(std::make_shared<LayerMask>(mask));
    // Selection was switched on before the mask existed, so the flag is kept and takes effect as
    // soon as a mask is set.
    EXPECT_EQ(layer.activeTexture(), mask->texture());
    layer.setIsMaskSelected(false);
    EXPECT_EQ(layer.activeTexture(), pixels);

    const Layer empty(QUuid::createUuid(), "E");
    EXPECT_EQ(empty.activeTexture(), nullptr);
}

TEST(LayerFolderTest, SettersFollowTheirObservationRule) {
    auto child = std::make_shared<Layer>(QUuid::createUuid(), "child");
    // The folder needs a child at the start, since setting an empty list in the table would
    // otherwise not be a change of content.
    LayerFolder folder(QUuid::createUuid(), "F", {LayerNode(child)});
    EXPECT_TRUE(folder.isExpanded());
    EXPECT_EQ(folder.opacity(), 1.0f);
    using F = LayerFolder;
    expectObservationRules<LayerFolder>(
        folder,
        {
            {"name", &F::nameChanged, [](F& f) { f.setName("F"); }, [](F& f) { f.setName("G"); },
             false},
            // The very list it holds still reports.
            {"children", &F::childrenChanged, [](F& f) { f.setChildren(f.children()); },
             [](F& f) { f.setChildren({}); }, true},
            {"opacity", &F::opacityChanged, [](F& f) { f.setOpacity(1.0f); },
             [](F& f) { f.setOpacity(0.25f); }, false},
            {"blendMode", &F::blendModeChanged, [](F& f) { f.setBlendMode(BlendMode::normal); },
             [](F& f) { f.setBlendMode(BlendMode::darken); }, false},
            {"isVisible", &F::isVisibleChanged, [](F& f) { f.setIsVisible(true); },
             [](F& f) { f.setIsVisible(false); }, false},
            {"isLocked", &F::isLockedChanged, [](F& f) { f.setIsLocked(false); },
             [](F& f) { f.setIsLocked(true); }, false},
            {"isExpanded", &F::isExpandedChanged, [](F& f) { f.setIsExpanded(true); },
             [](F& f) { f.setIsExpanded(false); }, false},
        });
}

// The mask's enabled flag starts true and signals only on a real change. The id is the one passed
// in, or a fresh one when none is given.
TEST(LayerMaskTest, EnabledFlagCompares) {
    auto context = testing::makeTestContext();
    const QUuid id = QUuid::createUuid();
    LayerMask mask(MaskTexture::create(4, 3, *context), id);
    EXPECT_EQ(mask.id(), id);
    EXPECT_TRUE(mask.isEnabled());
    expectObservationRules<LayerMask>(mask, {{"isEnabled", &LayerMask::isEnabledChanged,
                                              [](LayerMask& m) { m.setIsEnabled(true); },
                                              [](LayerMask& m) { m.setIsEnabled(false); }, false}});
    EXPECT_NE(LayerMask(MaskTexture::create(4, 3, *context)).id(), id);
}

// A node holds its layer or folder by shared pointer and takes its id from that object. Asking it
// for the other kind gives null, so callers can test the result.
TEST(LayerNodeTest, SharesItsObjectAndReportsItsId) {
    auto layer = std::make_shared<Layer>(QUuid::createUuid(), "L");
    auto folder = std::make_shared<LayerFolder>(QUuid::createUuid(), "F");
    const LayerNode layerNode(layer);
    const LayerNode copy = layerNode;
    const LayerNode folderNode(folder);

    EXPECT_EQ(layerNode.id(), layer->id());
    EXPECT_EQ(folderNode.id(), folder->id());
    EXPECT_TRUE(layerNode.isLayer());
    EXPECT_TRUE(folderNode.isFolder());
    EXPECT_EQ(copy.layer(), layer);  // the copy shares the layer
    EXPECT_EQ(copy, layerNode);
    EXPECT_EQ(layerNode.folder(), nullptr);
    EXPECT_EQ(folderNode.layer(), nullptr);
    // The twin has the same id but is another object, and the nodes must differ: an equal id is
    // not enough for equality.
    EXPECT_NE(LayerNode(std::make_shared<Layer>(layer->id(), "twin")), layerNode);
}

// Each size is width times height times the bytes per pixel. 1024 x 768 is 786,432 pixels, so
// RGBA16Float at 8 bytes gives 6,291,456 and RG8Unorm at 2 bytes gives 1,572,864.
TEST(TextureByteSizeTest, CountsBytesPerPixelOfEachFormat) {
    auto context = testing::makeTestContext();
    const struct {
        gpu::PixelFormat format;
        std::int64_t expected;
    } cases[] = {
        {gpu::PixelFormat::RGBA16Float, 6'291'456},  {gpu::PixelFormat::RG8Unorm, 1'572'864},
        {gpu::PixelFormat::R16Float, 1'572'864},     {gpu::PixelFormat::RG16Unorm, 3'145'728},
        {gpu::PixelFormat::RGBA8Unorm, 3'145'728},   {gpu::PixelFormat::BGRA8Unorm, 3'145'728},
        {gpu::PixelFormat::RGBA32Float, 12'582'912},
    };
    for (const auto& c : cases) {
        const gpu::TexturePtr texture = makeTexture(*context->device, c.format, 1024, 768);
        // The size is read through a dereference, so a format the device cannot create must stop
        // the test first.
        ASSERT_NE(texture, nullptr);
        // The format's number is printed on failure, because the loop would not show which row was
        // wrong.
        EXPECT_EQ(textureByteSize(*texture), c.expected) << static_cast<int>(c.format);
    }
}

}  // namespace
}  // namespace velvik
