/*
 * Adds to the shared insertion record a name chosen from the source's kind and a cost measured on
 * the stored copy.
 */
#include "commands/DuplicateNodeOperation.h"

#include "commands/LayerTreePrimitives.h"
#include "engine/Document.h"

namespace velvik {

DuplicateNodeOperation::DuplicateNodeOperation(Document& document, const QUuid& sourceID)
    : NodeInsertionOperation(document) {
    // A source that is not found is named like a layer.
    const std::optional<LayerNode> source = Document::findNode(sourceID, document.rootNodes());
    actionName_ = source && source->isFolder() ? QStringLiteral("Duplicate Folder")
                                               : QStringLiteral("Duplicate Layer");
}

void DuplicateNodeOperation::captureInsertPosition(LayerNode copy) {
    // Stored first, because the position is looked up for the stored node.
    setNode(std::move(copy));
    capturePosition();
}

std::int64_t DuplicateNodeOperation::memoryCost() const {
    return node() ? nodeMemoryCost(*node()) : 0;
}

}  // namespace velvik
