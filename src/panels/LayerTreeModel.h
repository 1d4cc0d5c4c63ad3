#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/Document.h"
#include "engine/LayerNode.h"
#include "panels/InspectorActions.h"

namespace velvik::panels {

// The layer tree of one document as a Qt item model: one column, each node list shown top-first
// (row i of a list of n nodes is the node at index n - 1 - i), folders as parents.
//
// The model keeps a snapshot of the tree's shape (the nodes, held strongly, with their parents
// and rows) made at each reset, so that index(), parent() and indexForNode() are constant-time
// whatever the tree's size. The snapshot is made again, as a model reset, whenever a node list
// of the document changes, except while a name is being edited (setEditing): then the reset
// waits until the edit ends. Changes of a node's shown properties (name, visibility, lock, mask,
// thumbnails, expansion) and "thumbnailsDidUpdate" give dataChanged for the rows concerned.
//
// Drops carry the dragged node's id under kMimeType, and the id of the document it was dragged
// from under kDocumentMimeType; dropMimeData moves the node with the document's commands, and
// only within that document: documents opened from one file share their node ids, so a drag
// that outlives a change of the shown document, or comes from another window, moves nothing.
// The model never writes a model field itself. Main thread only.
class LayerTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    static const QString kMimeType;  // "com.virelstone.velvik.layerNodeID"
    static const QString kDocumentMimeType;

    enum Role {
        NodeIdRole = Qt::UserRole + 1,  // the node's QUuid
        IsFolderRole,                   // bool
    };

    explicit LayerTreeModel(QObject* parent = nullptr);
    ~LayerTreeModel() override;

    // The document shown; null shows nothing. The model does not own it and follows its
    // destruction.
    void setDocument(Document* document);
    Document* document() const { return document_; }
    // The shell's route for the model's edits: renames and drops.
    void setEditRoute(EditRoute route) { editRoute_ = std::move(route); }

    // While true, the structure is frozen: resets wait until it becomes false again.
    void setEditing(bool editing);
    bool isEditing() const { return editing_; }

    // The node of a valid index of this model; none for the root or a foreign index.
    std::optional<LayerNode> nodeAt(const QModelIndex& index) const;
    // The index of the node with the id; invalid when it is not in the snapshot.
    QModelIndex indexForNode(const QUuid& id) const;
    // Makes the snapshot again now (or when the current edit ends).
    void refresh();

    // Where a node dropped between rows goes: the index in the target list (bottom-first, counted
    // without the node) that shows it at display position displayRow of a list of siblingCount
    // nodes. ownDisplayRow is the node's display position when it already is in that list.
    static std::int64_t dropListIndex(std::int64_t siblingCount, std::int64_t displayRow,
                                      std::optional<std::int64_t> ownDisplayRow);
    // Whether the node with id lies anywhere below the folder with folderID (false when
    // folderID names a layer or nothing).
    bool isDescendant(const QUuid& id, const QUuid& folderID) const;
    // Whether the drag came from the document the model shows.
    bool isFromShownDocument(const QMimeData& data) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

Q_SIGNALS:
    // A folder's isExpanded changed: the view follows the model's expansion.
    void folderExpansionChanged(const QModelIndex& folder, bool expanded);

private:
    struct Entry {
        LayerNode node;
        int parent = -1;            // entry index of the parent folder; -1 at the root
        int row = 0;                // display row in the parent's list
        std::vector<int> children;  // entry indexes, top-first
    };

    void rebuild();
    void appendList(const std::vector<LayerNode>& nodes, int parent, std::vector<int>& out);
    void watch(int entry);
    void emitRowChanged(int entry);
    void emitAllRowsChanged();
    const std::vector<int>& childrenOf(const QModelIndex& parent) const;
    std::optional<QUuid> draggedID(const QMimeData* data) const;

    QPointer<Document> document_;
    EditRoute editRoute_;
    std::vector<Entry> entries_;
    std::vector<int> rootChildren_;
    QHash<QUuid, int> entryByID_;
    std::unique_ptr<QObject> watchContext_;  // owns this snapshot's connections
    bool editing_ = false;
    bool resetPending_ = false;
};

}  // namespace velvik::panels
