#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "commands/NodeInsertionOperation.h"

namespace velvik {

class LayerFolder;

// Undo record of a new folder ("Add Folder"): the folder, where it landed and the selection
// before it came.
class AddFolderOperation final : public NodeInsertionOperation {
public:
    // Made before the folder is inserted: records the document's current selection.
    AddFolderOperation(Document& document, std::shared_ptr<LayerFolder> folder);

    // Records where the folder stands now; stays absent when the document is gone or the
    // folder is not in its tree. Redo needs it.
    void captureInsertPosition() { capturePosition(); }

    QString actionName() const override;
    // Always 0: a new folder holds no pixels.
    std::int64_t memoryCost() const override;
};

}  // namespace velvik
