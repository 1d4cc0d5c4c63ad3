/*
 * Wraps a new folder in a layer node for the insertion base class, which receives the document
 * first; a null folder sets no node.
 */
#include "commands/AddFolderOperation.h"

#include "engine/LayerFolder.h"

namespace velvik {

AddFolderOperation::AddFolderOperation(Document& document, std::shared_ptr<LayerFolder> folder)
    : NodeInsertionOperation(document) {
    if (folder)
        setNode(LayerNode(std::move(folder)));
}

QString AddFolderOperation::actionName() const {
    return QStringLiteral("Add Folder");
}

std::int64_t AddFolderOperation::memoryCost() const {
    return 0;
}

}  // namespace velvik
