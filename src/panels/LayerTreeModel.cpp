/*
 * Flattens the document's node tree into one array of entries; each QModelIndex carries its
 * entry's position in that array as its internal id. A changed node list leads through refresh()
 * to rebuild(), which fills the array and then connects each entry's signals with its position
 * captured. Index lookups read only the array, while renames and drops go to the document, whose
 * signals bring the result back. Positions hold only until the next rebuild, so the array, the id
 * hash and the connections must be replaced together, between beginResetModel() and
 * endResetModel().
 */
#include "panels/LayerTreeModel.h"

#include <QMimeData>

#include "commands/LayerTreeCommands.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "panels/NodeEdits.h"
#include "panels/NodeProperties.h"

namespace velvik::panels {

const QString LayerTreeModel::kMimeType = QStringLiteral("com.virelstone.velvik.layerNodeID");
const QString LayerTreeModel::kDocumentMimeType =
    QStringLiteral("application/x-velvik-source-document-id");

LayerTreeModel::LayerTreeModel(QObject* parent) : QAbstractItemModel(parent) {
    // The callback ignores which document the notification names and marks the rows of all lists
    // as changed.
    NotificationCenter::defaultCenter().addObserver(notifications::thumbnailsDidUpdate, this,
                                                    [this](Document*) { emitAllRowsChanged(); });
}

LayerTreeModel::~LayerTreeModel() = default;

void LayerTreeModel::setDocument(Document* document) {
    if (document_)
        disconnect(document_, nullptr, this, nullptr);
    document_ = document;
    if (document) {
        connect(document, &Document::rootNodesChanged, this, &LayerTreeModel::refresh);
        // If this happens during a name edit, refresh() only notes the reset; the old entries stay
        // readable because they hold their nodes, and setData() refuses because document_ is null.
        connect(document, &QObject::destroyed, this, [this] {
            document_ = nullptr;
            refresh();
        });
    }
    // The reset below already covers a postponed one, so ending the edit later need not repeat it.
    resetPending_ = false;
    // A new document always shows at once, even in the middle of an edit of the old one.
    beginResetModel();
    rebuild();
    endResetModel();
}

// However many resets were asked for during the edit, ending it runs a single one.
void LayerTreeModel::setEditing(bool editing) {
    editing_ = editing;
    if (!editing && resetPending_)
        refresh();
}

void LayerTreeModel::refresh() {
    if (editing_) {
        resetPending_ = true;
        return;
    }
    resetPending_ = false;
    beginResetModel();
    rebuild();
    endResetModel();
}

void LayerTreeModel::rebuild() {
    // Replacing the context destroys the old one and with it the connections whose lambdas
    // captured old entry positions. Left alive, they would report changes for whatever entry now
    // has that position.
    watchContext_ = std::make_unique<QObject>();
    entries_.clear();
    rootChildren_.clear();
    entryByID_.clear();
    if (!document_)
        return;
    appendList(document_->rootNodes(), -1, rootChildren_);
    for (int entry = 0; entry < static_cast<int>(entries_.size()); ++entry)
        watch(entry);
}

// Entries come out breadth-first. For a root list, bottom-first, of layer A and folder F, where F
// holds C and D, the array is F, A, D, C: D and C have parent 0 and rows 0 and 1, and F's children
// are 2 and 3.
void LayerTreeModel::appendList(const std::vector<LayerNode>& nodes, int parent,
                                std::vector<int>& out) {
    // Iterative over folders (a deep tree must not overflow the stack): each folder's list is
    // appended when the folder itself is reached in the entry array.
    const int first = static_cast<int>(entries_.size());
    const int count = static_cast<int>(nodes.size());
    out.reserve(out.size() + nodes.size());
    for (int row = 0; row < count; ++row) {
        const LayerNode& node = nodes[static_cast<std::size_t>(count - 1 - row)];
        entryByID_.insert(node.id(), static_cast<int>(entries_.size()));
        out.push_back(static_cast<int>(entries_.size()));
        entries_.push_back(Entry{node, parent, row, {}});
    }
    if (parent != -1)
        return;
    // The size is read again on each pass, so folders appended by this loop are reached by it too.
    for (int entry = first; entry < static_cast<int>(entries_.size()); ++entry) {
        if (!entries_[entry].node.isFolder())
            continue;
        const std::vector<LayerNode>& children = entries_[entry].node.folder()->children();
        // Collected apart from the entry because push_back() on entries_ can reallocate the array,
        // which would leave a reference to the entry's own children list dangling.
        std::vector<int> childEntries;
        const int childFirst = static_cast<int>(entries_.size());
        for (int row = 0; row < static_cast<int>(children.size()); ++row) {
            const LayerNode& child = children[children.size() - 1 - static_cast<std::size_t>(row)];
            entryByID_.insert(child.id(), childFirst + row);
            childEntries.push_back(childFirst + row);
            entries_.push_back(Entry{child, entry, row, {}});
        }
        entries_[entry].children = std::move(childEntries);
    }
}

// The connections use watchContext_ as their context object, so they end with the snapshot whose
// entry position they captured. The position must therefore come from the current entries_.
void LayerTreeModel::watch(int entry) {
    const LayerNode& node = entries_[entry].node;
    QObject* context = watchContext_.get();
    auto changed = [this, entry] { emitRowChanged(entry); };
    if (node.isLayer()) {
        Layer* layer = node.layer().get();
        for (auto signal :
             {&Layer::nameChanged, &Layer::isVisibleChanged, &Layer::isLockedChanged,
              &Layer::maskChanged, &Layer::isMaskLinkedChanged, &Layer::isMaskSelectedChanged,
              &Layer::thumbnailImageChanged, &Layer::maskThumbnailImageChanged})
            connect(layer, signal, context, changed);
        return;
    }
    LayerFolder* folder = node.folder().get();
    for (auto signal :
         {&LayerFolder::nameChanged, &LayerFolder::isVisibleChanged, &LayerFolder::isLockedChanged})
        connect(folder, signal, context, changed);
    connect(folder, &LayerFolder::isExpandedChanged, context, [this, entry, folder] {
        emitRowChanged(entry);
        Q_EMIT folderExpansionChanged(createIndex(entries_[entry].row, 0, quintptr(entry)),
                                      folder->isExpanded());
    });
    // A changed child list shifts rows and entry positions, so the whole snapshot is made again
    // instead of patching one folder.
    connect(folder, &LayerFolder::childrenChanged, context, [this] { refresh(); });
}

void LayerTreeModel::emitRowChanged(int entry) {
    const QModelIndex changed = createIndex(entries_[entry].row, 0, quintptr(entry));
    Q_EMIT dataChanged(changed, changed);
}

// Sends one range per sibling list, because the two corners of a dataChanged range must have the
// same parent. Empty lists are skipped since they have no first or last entry.
void LayerTreeModel::emitAllRowsChanged() {
    auto emitList = [this](const std::vector<int>& list) {
        if (list.empty())
            return;
        Q_EMIT dataChanged(
            createIndex(0, 0, quintptr(list.front())),
            createIndex(static_cast<int>(list.size()) - 1, 0, quintptr(list.back())));
    };
    emitList(rootChildren_);
    for (const Entry& entry : entries_)
        emitList(entry.children);
}

// An invalid parent stands for the root. There is no range check here: a valid parent must belong
// to the current snapshot, and the returned reference lasts only until the next rebuild.
const std::vector<int>& LayerTreeModel::childrenOf(const QModelIndex& parent) const {
    if (!parent.isValid())
        return rootChildren_;
    return entries_[parent.internalId()].children;
}

std::optional<LayerNode> LayerTreeModel::nodeAt(const QModelIndex& index) const {
    // The range check does not detect an index kept across a reset, whose position may now belong
    // to another node. To remember a node over a reset, keep its id and use indexForNode().
    if (!index.isValid() || index.model() != this || index.internalId() >= entries_.size())
        return std::nullopt;
    return entries_[index.internalId()].node;
}

QModelIndex LayerTreeModel::indexForNode(const QUuid& id) const {
    const auto found = entryByID_.constFind(id);
    // A missing id has to be told apart from position 0, which is a real entry.
    if (found == entryByID_.constEnd())
        return {};
    return createIndex(entries_[*found].row, 0, quintptr(*found));
}

QModelIndex LayerTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    const std::vector<int>& list = childrenOf(parent);
    if (row >= static_cast<int>(list.size()))
        return {};
    return createIndex(row, 0, quintptr(list[static_cast<std::size_t>(row)]));
}

QModelIndex LayerTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    const int parentEntry = entries_[child.internalId()].parent;
    if (parentEntry < 0)
        return {};
    // The row is the parent's place in its own list, not the child's row.
    return createIndex(entries_[parentEntry].row, 0, quintptr(parentEntry));
}

int LayerTreeModel::rowCount(const QModelIndex& parent) const {
    // The root passes this test, as an invalid index has column -1.
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(childrenOf(parent).size());
}

int LayerTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

// An empty folder gives false, just like a layer; IsFolderRole tells the two apart.
bool LayerTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant LayerTreeModel::data(const QModelIndex& index, int role) const {
    const std::optional<LayerNode> node = nodeAt(index);
    if (!node)
        return {};
    switch (role) {
        case Qt::DisplayRole:
        // Sharing the case with DisplayRole lets an editor start from the name that is shown.
        case Qt::EditRole:
            return nodeName(*node);
        case NodeIdRole:
            return node->id();
        case IsFolderRole:
            return node->isFolder();
        default:
            return {};
    }
}

// No dataChanged is emitted here; it comes from the node's nameChanged signal, connected in
// watch(). The result stays false unless the edit route runs the lambda before runEdit() returns.
bool LayerTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const std::optional<LayerNode> node = nodeAt(index);
    if (!node || role != Qt::EditRole || !document_)
        return false;
    bool renamed = false;
    runEdit(editRoute_, *document_,
            [&] { renamed = renameNode(*document_, *node, value.toString()); });
    return renamed;
}

Qt::ItemFlags LayerTreeModel::flags(const QModelIndex& index) const {
    const std::optional<LayerNode> node = nodeAt(index);
    if (!node)
        return Qt::ItemIsDropEnabled;  // between the root's rows
    Qt::ItemFlags flags =
        Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    // Layers lack the drop flag, so a view offers them no drop onto the row, only between rows.
    if (node->isFolder())
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

// Lists only the node id type; the document id travels beside it and is checked in
// canDropMimeData().
QStringList LayerTreeModel::mimeTypes() const {
    return {kMimeType};
}

QMimeData* LayerTreeModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty())
        return nullptr;
    // A drag carries one node: further indexes are ignored.
    const std::optional<LayerNode> node = nodeAt(indexes.front());
    if (!node)
        return nullptr;
    auto* data = new QMimeData;
    // Without braces the id is 32 hex digits and 4 hyphens, the 36 characters draggedID() insists
    // on.
    data->setData(kMimeType, node->id().toString(QUuid::WithoutBraces).toUpper().toUtf8());
    if (document_)
        data->setData(kDocumentMimeType, document_->id().toString(QUuid::WithoutBraces).toUtf8());
    return data;
}

std::optional<QUuid> LayerTreeModel::draggedID(const QMimeData* data) const {
    if (data == nullptr || !data->hasFormat(kMimeType))
        return std::nullopt;
    const QByteArray text = data->data(kMimeType);
    // Exactly the 36-character form; anything else is no node id.
    if (text.size() != 36)
        return std::nullopt;
    // Text of the right length that is no UUID parses to a null id, which is rejected next.
    const QUuid id = QUuid::fromString(QLatin1String(text));
    if (id.isNull())
        return std::nullopt;
    return id;
}

// Compares parsed ids, not text, so letter case and braces make no difference.
bool LayerTreeModel::isFromShownDocument(const QMimeData& data) const {
    return document_ &&
           QUuid::fromString(QLatin1String(data.data(kDocumentMimeType))) == document_->id();
}

bool LayerTreeModel::isDescendant(const QUuid& id, const QUuid& folderID) const {
    if (!document_)
        return false;
    // Searches the document itself and not the snapshot, which may be behind while an edit holds
    // back a reset. The search starts at the folder's children, so a folder does not count as its
    // own descendant.
    const std::optional<LayerNode> folder = Document::findNode(folderID, document_->rootNodes());
    if (!folder || !folder->isFolder())
        return false;
    return Document::findNode(id, folder->folder()->children()).has_value();
}

bool LayerTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                     int column, const QModelIndex& parent) const {
    (void)column;
    if (!document_ || action != Qt::MoveAction)
        return false;
    // draggedID() also rejects null data, so it has to come before data is dereferenced.
    const std::optional<QUuid> dragged = draggedID(data);
    if (!dragged || !isFromShownDocument(*data))
        return false;
    if (!parent.isValid())
        return row >= 0;  // between root rows; not onto the root itself
    const std::optional<LayerNode> target = nodeAt(parent);
    // Only a folder takes nodes, and never itself or a folder inside the dragged one.
    if (!target || !target->isFolder() || target->id() == *dragged)
        return false;
    // For a dragged layer isDescendant() is false, so a layer may go into any folder.
    return !isDescendant(target->id(), *dragged);
}

// siblingCount includes the dragged node if it is in the list. With 5 nodes, moving from row 3 to
// drop point 1 gives 5 - 1 - 1 = 3, shown at row 1. Moving from row 1 to drop point 4 gives 5 - 4
// = 1, shown at row 3. A node from another list dropped at 2 gives 3, shown at row 2 of the 6.
std::int64_t LayerTreeModel::dropListIndex(std::int64_t siblingCount, std::int64_t displayRow,
                                           std::optional<std::int64_t> ownDisplayRow) {
    // The node is taken out before it is inserted. Dropped above its own row it has
    // displayRow rows above it; dropped below, one of the rows above the drop point was the
    // node itself.
    const std::int64_t index = ownDisplayRow && displayRow <= *ownDisplayRow
                                   ? siblingCount - 1 - displayRow
                                   : siblingCount - displayRow;
    // A display row past the end, such as 7 of 5, would give -2; it becomes 0, the bottom of the
    // list.
    return std::max<std::int64_t>(index, 0);
}

bool LayerTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent) {
    // Checks again because the code below depends on it: a document, a readable dragged id, and a
    // folder as parent whenever row is negative.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    Document& document = *document_;
    // What is left open on the document ends before the move.
    runEdit(editRoute_, document, [] {});
    const QUuid dragged = *draggedID(data);
    const std::optional<LayerNode> target = nodeAt(parent);
    if (row < 0) {
        // Onto a folder row: the node becomes the folder's topmost child.
        moveNode(document, dragged, target->id());
        return true;
    }
    const std::vector<LayerNode>& siblings =
        target ? target->folder()->children() : document.rootNodes();
    const auto count = static_cast<std::int64_t>(siblings.size());
    // Stays empty when the node comes from another list. For a node at row 2 of 5, drop points 2
    // and 3 both work out to index 2, where it already is, hence the early return below.
    std::optional<std::int64_t> ownDisplayRow;
    for (std::int64_t i = 0; i < count; ++i) {
        if (Document::nodeHasID(siblings[static_cast<std::size_t>(i)], dragged))
            ownDisplayRow = count - 1 - i;
    }
    // Dropped just above or below its own row: it stays where it is, and nothing is recorded.
    if (ownDisplayRow && (row == *ownDisplayRow || row == *ownDisplayRow + 1))
        return true;
    const std::int64_t index = dropListIndex(count, row, ownDisplayRow);
    // Left empty, it stands for the root list.
    std::optional<QUuid> parentID;
    if (target)
        parentID = target->id();
    if (!moveNodeToIndex(document, dragged, index, parentID))
        return false;
    // Selection and the dirty flag change only after the move has succeeded.
    document.setSelectedNodeID(dragged);
    document.setIsDirty(true);
    return true;
}

// Matches canDropMimeData(), which turns down every action but a move.
Qt::DropActions LayerTreeModel::supportedDropActions() const {
    return Qt::MoveAction;
}

// dropMimeData() does the whole move. This class leaves removeRows() at its base version, which
// removes nothing, so a view that tries to clear the source rows afterwards does not delete the
// moved node.
Qt::DropActions LayerTreeModel::supportedDragActions() const {
    return Qt::MoveAction;
}

}  // namespace velvik::panels
