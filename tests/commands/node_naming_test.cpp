#include <gtest/gtest.h>

#include "commands/NodeInsertion.h"
#include "commands/NodeNaming.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"

namespace velvik {
namespace {

LayerNode layer(const QString& name) {
    return LayerNode(std::make_shared<Layer>(QUuid::createUuid(), name));
}
LayerNode folder(const QString& name, std::vector<LayerNode> children = {}) {
    return LayerNode(std::make_shared<LayerFolder>(QUuid::createUuid(), name, std::move(children)));
}

std::shared_ptr<Document> emptyDocument() {
    return Document::createEmpty("Doc", 4, 4, ColorMode::rgb8);
}

TEST(NodeNamingTest, NumbersFromTwoAndRefillsGaps) {
    struct Case {
        std::vector<QString> existing;
        QString expected;
    };
    const Case cases[] = {
        {{}, "Layer"},          {{"Background"}, "Layer"},
        {{"Layer"}, "Layer 2"}, {{"Layer", "Layer 2", "Layer 4"}, "Layer 3"},
        {{"Layer 2"}, "Layer"}, {{"layer"}, "Layer"},  // case-sensitive
    };
    for (const Case& c : cases) {
        auto document = emptyDocument();
        std::vector<LayerNode> roots;
        for (const QString& name : c.existing)
            roots.push_back(layer(name));
        document->setRootNodes(roots);
        EXPECT_EQ(uniqueNodeName(*document, "Layer"), c.expected) << c.existing.size();
    }
}

TEST(NodeNamingTest, CountsFolderNamesAtAnyDepthAndNormalisation) {
    auto document = emptyDocument();
    // "Café" written with a combining accent, nested two folders deep.
    const QString decomposed = QString("Cafe") + QChar(0x0301);
    document->setRootNodes({folder("Layer", {folder("Inner", {layer(decomposed)})})});
    EXPECT_EQ(uniqueNodeName(*document, "Layer"), "Layer 2");
    EXPECT_EQ(uniqueNodeName(*document, QString("Caf") + QChar(0x00E9)),
              QString("Caf") + QChar(0x00E9) + " 2");
}

TEST(NodeInsertionTest, PlacesNewNodesRelativeToTheSelection) {
    auto document = emptyDocument();
    const LayerNode bottom = layer("bottom");
    const LayerNode top = layer("top");
    const LayerNode inner = layer("inner");
    const LayerNode group = folder("group", {inner});
    document->setRootNodes({bottom, group, top});

    // Nothing selected: on top of the root list.
    const LayerNode a = layer("a");
    insertNode(*document, a);
    EXPECT_EQ(document->rootNodes().back(), a);

    // A layer selected: directly above it.
    document->setSelectedNodeID(bottom.id());
    const LayerNode b = layer("b");
    insertNode(*document, b);
    EXPECT_EQ(document->rootNodes()[1], b);

    // A folder selected: on top inside it.
    document->setSelectedNodeID(group.id());
    const LayerNode c = layer("c");
    insertNode(*document, c);
    EXPECT_EQ(group.folder()->children().back(), c);

    // A layer inside a folder: above it in that folder.
    document->setSelectedNodeID(inner.id());
    const LayerNode d = layer("d");
    insertNode(*document, d);
    ASSERT_EQ(group.folder()->children().size(), 3u);
    EXPECT_EQ(group.folder()->children()[1], d);

    // An id that is not in the tree: on top of the root list.
    document->setSelectedNodeID(QUuid::createUuid());
    const LayerNode e = layer("e");
    insertNode(*document, e);
    EXPECT_EQ(document->rootNodes().back(), e);
}

}  // namespace
}  // namespace velvik
