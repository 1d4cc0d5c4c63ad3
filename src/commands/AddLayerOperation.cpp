/*
 * Wraps a new layer in a node for the insertion base class and prices the record from the layer's
 * texture.
 */
#include "commands/AddLayerOperation.h"

#include "engine/Layer.h"

namespace velvik {

AddLayerOperation::AddLayerOperation(Document& document, std::shared_ptr<Layer> layer)
    : NodeInsertionOperation(document) {
    if (layer)
        setNode(LayerNode(std::move(layer)));
}

QString AddLayerOperation::actionName() const {
    return QStringLiteral("Add Layer");
}

// The format is not consulted: 100 x 50 pixels cost 40,000.
std::int64_t AddLayerOperation::memoryCost() const {
    if (!node() || !node()->layer()->texture())
        return 0;
    const gpu::TexturePtr& texture = node()->layer()->texture();
    return texture->width() * texture->height() * 8;
}

}  // namespace velvik
