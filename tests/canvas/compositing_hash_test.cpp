/*
 * Checks which edits to a layer tree move the value of compositingHash and which leave it alone.
 * Each table row builds a new Tree, hashes its root, applies one edit and compares the second hash
 * with the first. Order, nesting, layer identity, mask state, opacity, blend mode and visibility
 * must count; names, locks, folder expansion and texture must not. A second test hashes a very
 * deep chain of folders.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/CompositingHash.h"

namespace velvik {
namespace {

// root: [bottom (masked), folder [first, second], top]; all at the default settings, so that
// reordering changes no property.
struct Tree {
    // These point at the same objects that root and the folder hold, so an edit through a member
    // shows up in the next hash of root.
    std::shared_ptr<Layer> bottom, first, second, top;
    std::shared_ptr<LayerFolder> folder;
    std::vector<LayerNode> root;

    explicit Tree(const gpu::GpuContext& context) {
        const auto layer = [](const char* name) {
            return std::make_shared<Layer>(QUuid::createUuid(), QString::fromLatin1(name));
        };
        bottom = layer("bottom");
        first = layer("first");
        second = layer("second");
        top = layer("top");
        bottom->setMask(std::make_shared<LayerMask>(MaskTexture::create(4, 3, context)));
        folder = testing::makeFolder({first, second});
        root = {bottom, folder, top};
    }
};

// The label goes to SCOPED_TRACE, apply runs after the first hash is taken, and changesHash says
// whether the second hash must differ from it.
struct HashCase {
    const char* change;
    std::function<void(Tree&)> apply;
    bool changesHash;
};

TEST(CompositingHashTest, CoversOrderShapeAndDisplayPropertiesOnly) {
    auto context = testing::makeTestContext();
    const std::vector<HashCase> cases = {
        {"layer opacity", [](Tree& t) { t.first->setOpacity(0.5f); }, true},
        {"layer blend mode", [](Tree& t) { t.top->setBlendMode(BlendMode::screen); }, true},
        {"layer visibility", [](Tree& t) { t.bottom->setIsVisible(false); }, true},
        {"mask removed", [](Tree& t) { t.bottom->setMask(nullptr); }, true},
        {"mask disabled", [](Tree& t) { t.bottom->mask()->setIsEnabled(false); }, true},
        {"folder opacity", [](Tree& t) { t.folder->setOpacity(0.99f); }, true},
        {"folder blend mode", [](Tree& t) { t.folder->setBlendMode(BlendMode::darken); }, true},
        {"folder visibility", [](Tree& t) { t.folder->setIsVisible(false); }, true},
        {"child of a hidden folder",
         [](Tree& t) {
             // Takes a second baseline with the folder already hidden, so the inner check isolates
             // the child's opacity: contents of a hidden folder still count.
             t.folder->setIsVisible(false);
             t.root = {t.bottom, t.folder, t.top};
             const std::int64_t hidden = compositingHash(t.root);
             t.second->setOpacity(0.2f);
             EXPECT_NE(compositingHash(t.root), hidden);
         },
         true},
        {"root nodes swapped",
         [](Tree& t) {
             t.root = {t.top, t.folder, t.bottom};
         },
         true},
        {"children swapped",
         [](Tree& t) {
             t.folder->setChildren({t.second, t.first});
         },
         true},
        {"layer moved into the folder keeping the order",
         [](Tree& t) {
             // Read depth first, the nodes come in the same order before and after; only the
             // nesting differs, so hashing the flat sequence alone would miss this.
             t.folder->setChildren({t.first, t.second, t.top});
             t.root = {t.bottom, t.folder};
         },
         true},
        {"layer replaced by an equal one",
         [](Tree& t) {
             // Only the fresh UUID differs. The -0 case below reuses the id in a new object and
             // expects equal hashes, so the id counts and not the address.
             t.root[2] = std::make_shared<Layer>(QUuid::createUuid(), QStringLiteral("top"));
         },
         true},
        {"names", [](Tree& t) { t.first->setName(QStringLiteral("renamed")); }, false},
        {"locks",
         [](Tree& t) {
             t.first->setIsLocked(true);
             t.folder->setIsLocked(true);
         },
         false},
        {"folder expansion", [](Tree& t) { t.folder->setIsExpanded(false); }, false},
        {"mask link and selection",
         [](Tree& t) {
             t.bottom->setIsMaskLinked(false);
             t.bottom->setIsMaskSelected(true);
         },
         false},
        {"texture",
         [&](Tree& t) {
             t.top->setTexture(context->device->makeTexture({gpu::PixelFormat::RGBA8Unorm, 4, 3}));
         },
         false},
        {"opacity of -0 for +0",
         [](Tree& t) {
             const QUuid id = t.top->id();
             const QString name = t.top->name();
             // The two zeros compare equal but differ in their sign bit, so hashing raw float bits
             // would tell them apart. The row still expects a change, because zero differs from
             // the starting opacity.
             t.root[2] = std::make_shared<Layer>(id, name, nullptr, 0.0f);
             const std::int64_t positive = compositingHash(t.root);
             t.root[2] = std::make_shared<Layer>(id, name, nullptr, -0.0f);
             EXPECT_EQ(compositingHash(t.root), positive);
         },
         true},
    };
    for (const HashCase& hashCase : cases) {
        SCOPED_TRACE(hashCase.change);
        Tree tree(*context);
        const std::int64_t before = compositingHash(tree.root);
        EXPECT_EQ(compositingHash(tree.root), before);
        hashCase.apply(tree);
        EXPECT_EQ(compositingHash(tree.root) != before, hashCase.changesHash);
    }
}

TEST(CompositingHashTest, DeepNestingIsWalkedWithoutRecursion) {
    // Deep enough to overflow the stack if the walk recursed.
    std::vector<LayerNode> root = {std::make_shared<Layer>(QUuid::createUuid(), QString())};
    for (int depth = 0; depth < 100000; ++depth)
        root = {testing::makeFolder(std::move(root))};
    const std::int64_t hash = compositingHash(root);
    EXPECT_EQ(compositingHash(root), hash);
    // The nodes release each other recursively too; unwind the chain first.
    while (!root.empty() && root.front().isFolder()) {
        // The copy keeps the child alive while its folder lets go of it, so the assignment below
        // frees one emptied folder at a time.
        std::vector<LayerNode> children = root.front().folder()->children();
        root.front().folder()->setChildren({});
        root = std::move(children);
    }
}

}  // namespace
}  // namespace velvik
