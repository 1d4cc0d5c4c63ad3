/*
 * Tests the walks over a document's tree of layers and folders, and the queries that rest on its
 * root nodes. The walks are static and take the roots as an argument, so they run without a
 * document, mostly on the small Tree defined here. The queries need a document, whose roots are
 * replaced between checks to bring up each case. Nodes are looked up by id, and results are
 * compared as LayerNode values or by name.
 */
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "EngineTestContext.h"
#include "engine/Document.h"
#include "engine/LayerMask.h"

namespace velvik {
namespace {

using testing::makeFolder;
using testing::makeLayer;

// Reduces layers to their names and keeps their order, so that the order of a walk can be checked
// too.
std::vector<QString> names(const std::vector<std::shared_ptr<Layer>>& layers) {
    std::vector<QString> result;
    for (const auto& layer : layers)
        result.push_back(layer->name());
    return result;
}

// The tree
//   0 A (layer)
//   1 F (folder): 0 B, 1 G (folder): 0 C, 1 H (folder, empty)
//   2 D (layer)
//   3 E (folder, empty)
struct Tree {
    std::shared_ptr<Layer> a = makeLayer("A"), b = makeLayer("B"), c = makeLayer("C"),
                           d = makeLayer("D");
    // Members are initialized in the order they are declared, so a folder must come after
    // everything it holds: h before g, g before f, and the roots last. Moved up, a folder would be
    // built from pointers that are not set yet.
    std::shared_ptr<LayerFolder> h = makeFolder("H");
    std::shared_ptr<LayerFolder> g = makeFolder("G", {LayerNode(c), LayerNode(h)});
    std::shared_ptr<LayerFolder> f = makeFolder("F", {LayerNode(b), LayerNode(g)});
    std::shared_ptr<LayerFolder> e = makeFolder("E");
    std::vector<LayerNode> roots = {LayerNode(a), LayerNode(f), LayerNode(d), LayerNode(e)};
};

TEST(DocumentTreeTest, FindNodeSearchesDepthFirst) {
    const Tree tree;
    // C lies two folders down, H is an empty folder beside it, and E is a root that is reached
    // only after the search has come back out of F.
    EXPECT_EQ(Document::findNode(tree.c->id(), tree.roots), LayerNode(tree.c));
    EXPECT_EQ(Document::findNode(tree.h->id(), tree.roots), LayerNode(tree.h));
    EXPECT_EQ(Document::findNode(tree.e->id(), tree.roots), LayerNode(tree.e));
    EXPECT_EQ(Document::findNode(QUuid::createUuid(), tree.roots), std::nullopt);
    EXPECT_EQ(Document::findNode(tree.a->id(), {}), std::nullopt);
    EXPECT_TRUE(Document::nodeHasID(LayerNode(tree.g), tree.g->id()));
    // Only the node itself is compared, not what it holds: C is inside G, yet G does not have its
    // id.
    EXPECT_FALSE(Document::nodeHasID(LayerNode(tree.g), tree.c->id()));
}

TEST(DocumentTreeTest, FindNodeReachesALayerThreeFoldersDeep) {
    const auto layer = makeLayer("deep");
    // The first root is a plain layer that does not match, so the search has to go on to its
    // sibling and then down through all three folders.
    const std::vector<LayerNode> roots = {
        LayerNode(makeLayer("top")),
        LayerNode(makeFolder(
            "1", {LayerNode(makeFolder("2", {LayerNode(makeFolder("3", {LayerNode(layer)}))}))}))};
    EXPECT_EQ(Document::findNode(layer->id(), roots), LayerNode(layer));
}

TEST(DocumentTreeTest, FindParentFolderGivesTheFolderAndIndex) {
    const Tree tree;
    // Turns the optional result into a pair that is easy to compare. The name "none" with index -1
    // stands for no parent, which works because no folder in the tree has that name.
    const auto parentOf = [&](const QUuid& id) -> std::pair<QString, std::int64_t> {
        const auto parent = Document::findParentFolder(id, tree.roots);
        if (!parent)
            return {"none", -1};
        return {parent->folder->name(), parent->index};
    };
    EXPECT_EQ(parentOf(tree.b->id()), std::make_pair(QString("F"), std::int64_t{0}));
    EXPECT_EQ(parentOf(tree.g->id()), std::make_pair(QString("F"), std::int64_t{1}));
    EXPECT_EQ(parentOf(tree.c->id()), std::make_pair(QString("G"), std::int64_t{0}));
    EXPECT_EQ(parentOf(tree.h->id()), std::make_pair(QString("G"), std::int64_t{1}));
    EXPECT_EQ(parentOf(tree.a->id()), std::make_pair(QString("none"), std::int64_t{-1}))
        << "root nodes have no parent folder";
    // An unknown id gives the same empty result as a root node. treePosition tells the two apart.
    EXPECT_EQ(parentOf(QUuid::createUuid()), std::make_pair(QString("none"), std::int64_t{-1}));
}

TEST(DocumentTreeTest, AllLayersAndCountLayersSkipFolders) {
    const Tree tree;
    // Layers inside a folder come out at the place of that folder: B and C follow A and precede D,
    // because F stands between A and D.
    EXPECT_EQ(names(Document::allLayers(tree.roots)), (std::vector<QString>{"A", "B", "C", "D"}));
    EXPECT_EQ(Document::countLayers(tree.roots), 4);
    EXPECT_EQ(Document::countLayers({LayerNode(makeLayer("x")), LayerNode(makeFolder("empty"))}),
              1);
    EXPECT_EQ(Document::countLayers({LayerNode(
                  makeFolder("f", {LayerNode(makeLayer("1")), LayerNode(makeLayer("2")),
                                   LayerNode(makeFolder("sub", {LayerNode(makeLayer("3"))}))}))}),
              3);
    EXPECT_TRUE(Document::allLayers({}).empty());
}

TEST(DocumentTreeTest, WalksSurviveNestingFarDeeperThanTheStackAllows) {
    // A chain of folders, each holding the next; the innermost holds one layer.
    constexpr int kDepth = 100000;
    // Holds a second reference to each folder, so that emptying one at the end does not destroy
    // the next one with it.
    std::vector<std::shared_ptr<LayerFolder>> chain;
    chain.reserve(kDepth);
    const auto layer = makeLayer("bottom");
    std::vector<LayerNode> children = {LayerNode(layer)};
    // Builds from the inside out: each pass wraps the children so far in a new folder.
    // chain.front() therefore holds the layer, chain.back() is the outermost folder, and children
    // ends up as the list of roots.
    for (int i = 0; i < kDepth; ++i) {
        chain.push_back(makeFolder("f", std::move(children)));
        children = {LayerNode(chain.back())};
    }
    const std::vector<LayerNode> roots = children;
    // A walk that called itself once per folder would need 100000 nested calls here, so the walks
    // have to keep their own list of pending nodes.
    EXPECT_EQ(Document::findNode(layer->id(), roots), LayerNode(layer));
    const auto parent = Document::findParentFolder(layer->id(), roots);
    ASSERT_TRUE(parent.has_value());
    EXPECT_EQ(parent->folder, chain.front());
    EXPECT_EQ(Document::countLayers(roots), 1);
    EXPECT_EQ(Document::allLayers(roots).size(), 1u);
    // Taken apart from the outside in, so that releasing the chain does not recurse either.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->setChildren({});
}

TEST(DocumentQueriesTest, TreePositionAndSelectedLayer) {
    const Tree tree;
    const DocumentPtr document = Document::createEmpty("q", 4, 3, ColorMode::rgb8);
    document->setRootNodes(tree.roots);
    // A position is the id of the parent folder, or none for a root, and the index among its
    // siblings. D is the third root, so it gives none and 2.
    EXPECT_EQ(document->treePosition(tree.d->id()), (TreePosition{std::nullopt, 2}));
    EXPECT_EQ(document->treePosition(tree.b->id()), (TreePosition{tree.f->id(), 0}));
    EXPECT_EQ(document->treePosition(tree.h->id()), (TreePosition{tree.g->id(), 1}));
    EXPECT_EQ(document->treePosition(QUuid::createUuid()), std::nullopt);

    EXPECT_EQ(document->selectedLayer(), std::nullopt);
    document->setSelectedNodeID(tree.g->id());
    EXPECT_EQ(document->selectedLayer(), LayerNode(tree.g)) << "a folder is returned as such";
    // The selection may hold an id that no node has. The lookup happens on reading and then gives
    // no layer.
    document->setSelectedNodeID(QUuid::createUuid());
    EXPECT_EQ(document->selectedLayer(), std::nullopt);
}

TEST(DocumentQueriesTest, TotalTextureMemoryCountsLayersAndMasks) {
    auto context = testing::makeTestContext();
    const DocumentPtr document = Document::create("m", 1024, 768, ColorMode::rgb8, *context);
    ASSERT_NE(document, nullptr);
    // 1024 * 768 * 4 bytes for the one RGBA8Unorm layer. The two display textures have the same
    // size but are not counted.
    EXPECT_EQ(document->totalTextureMemory(), 3145728);
    const std::shared_ptr<Layer> layer = document->rootNodes()[0].layer();
    layer->setMask(std::make_shared<LayerMask>(MaskTexture::create(1024, 768, *context)));
    // The mask adds 1572864 bytes, which is 2 for each of the 786432 pixels.
    EXPECT_EQ(document->totalTextureMemory(), 4718592);
    // A layer without a texture adds nothing.
    document->setRootNodes({document->rootNodes()[0], LayerNode(makeLayer("empty"))});
    EXPECT_EQ(document->totalTextureMemory(), 4718592);
}

TEST(DocumentQueriesTest, SinglePlainLayerIsOneLayerWithATextureAndNoMask) {
    auto context = testing::makeTestContext();
    const DocumentPtr document = Document::create("p", 4, 3, ColorMode::rgb8, *context);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->isSinglePlainLayer());
    // A copy of the node, because the calls below replace the list that holds the original.
    const LayerNode background = document->rootNodes()[0];

    document->setRootNodes({LayerNode(makeFolder("only"))});
    EXPECT_FALSE(document->isSinglePlainLayer()) << "a single folder";
    document->setRootNodes(
        {background, LayerNode(makeLayer("second", background.layer()->texture()))});
    EXPECT_FALSE(document->isSinglePlainLayer()) << "two layers";
    document->setRootNodes({LayerNode(makeLayer("no texture"))});
    EXPECT_FALSE(document->isSinglePlainLayer()) << "a layer without texture";
    // The mask stays on this layer from here on. Setting it before the two-layer case would leave
    // unclear whether the mask or the number of layers gave the result there.
    background.layer()->setMask(std::make_shared<LayerMask>(MaskTexture::create(4, 3, *context)));
    document->setRootNodes({background});
    EXPECT_FALSE(document->isSinglePlainLayer()) << "a layer with a mask";
    document->setRootNodes({});
    EXPECT_FALSE(document->isSinglePlainLayer());
}

}  // namespace
}  // namespace velvik
