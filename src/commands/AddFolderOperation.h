#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/TreePosition.h"
#include "engine/UndoableOperation.h"

namespace velvik {

class Document;
class LayerFolder;

// Undo record of a new folder ("Add Folder"): the folder, where it landed and the selection
// before it came. Holds the document weakly; every step does nothing once it is gone.
class AddFolderOperation final : public UndoableOperation {
public:
    // Made before the folder is inserted: records the document's current selection.
    AddFolderOperation(Document& document, std::shared_ptr<LayerFolder> folder);

    // Records where the folder stands now; stays absent when the document is gone or the
    // folder is not in its tree. Redo needs it.
    void captureInsertPosition();

    QString actionName() const override;
    // Puts the folder back at its recorded position and selects it.
    void redo() override;
    // Takes the folder out and restores the selection from before the add.
    void undo() override;
    // Always 0: a new folder holds no pixels.
    std::int64_t memoryCost() const override;

    const std::optional<TreePosition>& insertPosition() const { return insertPosition_; }

private:
    std::weak_ptr<Document> document_;
    std::shared_ptr<LayerFolder> folder_;
    std::optional<TreePosition> insertPosition_;
    std::optional<QUuid> previousSelection_;
};

}  // namespace velvik
