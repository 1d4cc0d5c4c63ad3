#pragma once

#include <QUuid>

#include <memory>
#include <variant>

namespace velvik {

class Layer;
class LayerFolder;

// One node of a document's layer tree: a shared reference to a layer or to a folder. Copying
// a node shares the layer or folder. Node lists are bottom-first: index 0 is composited first.
class LayerNode {
public:
    // node must not be null.
    LayerNode(std::shared_ptr<Layer> layer) : node_(std::move(layer)) {}
    LayerNode(std::shared_ptr<LayerFolder> folder) : node_(std::move(folder)) {}

    // The id of the layer or folder held.
    QUuid id() const;

    bool isLayer() const { return node_.index() == 0; }
    bool isFolder() const { return node_.index() == 1; }
    // The layer held, or null for a folder.
    const std::shared_ptr<Layer>& layer() const;
    // The folder held, or null for a layer.
    const std::shared_ptr<LayerFolder>& folder() const;

    // Nodes are equal when they hold the same object.
    friend bool operator==(const LayerNode&, const LayerNode&) = default;

private:
    std::variant<std::shared_ptr<Layer>, std::shared_ptr<LayerFolder>> node_;
};

}  // namespace velvik
