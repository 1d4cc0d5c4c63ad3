/*
 * Puts an old or new property value back into a layer or folder when a change is undone or redone.
 * Records of a single node inherit redo() and undo(), which pass the wanted value to the record's
 * write(); that finds the node by id and calls one setter. The batch record keeps a list of nodes
 * and repeats the lookup for each entry. The document is locked afresh for each run.
 */
#include "commands/PropertyOperations.h"

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"

namespace velvik {
namespace {

// Each entry of a batch: an id and a flag, as the record stores them.
constexpr std::int64_t kBatchEntryCost = 24;

// Runs write on the layer or folder with the id, wherever it is in the document's tree;
// nothing when the document is gone or the node is not in the tree. write takes Layer& and
// LayerFolder& alike: both carry every property these records change.
template <class Write>
void writeToNode(const std::shared_ptr<Document>& document, const QUuid& nodeID, Write&& write) {
    // Callers pass the result of lock() straight in, so an expired document arrives here as null.
    if (!document)
        return;
    const std::optional<LayerNode> node = Document::findNode(nodeID, document->rootNodes());
    if (!node)
        return;
    // The two branches call write with different types, which is why callers pass lambdas taking
    // auto&: the body is compiled once for Layer and once for LayerFolder.
    if (node->isLayer())
        write(*node->layer());
    else
        write(*node->folder());
}

}  // namespace

// ---- OpacityChangeOperation ----

OpacityChangeOperation::OpacityChangeOperation(Document& document, const QUuid& nodeID,
                                               float oldValue, float newValue)
    : OpacityChangeOperation(document.weak_from_this(), nodeID, oldValue, newValue) {}

// Taking the weak pointer directly lets merged() build a record without a Document&, which it
// could not obtain if the document had expired.
OpacityChangeOperation::OpacityChangeOperation(std::weak_ptr<Document> document,
                                               const QUuid& nodeID, float oldValue, float newValue)
    : NodePropertyOperation(std::move(document), nodeID, oldValue, newValue) {}

QString OpacityChangeOperation::actionName() const {
    return QStringLiteral("Opacity");
}

std::unique_ptr<OpacityChange> OpacityChangeOperation::merged(const OpacityChange& earlier) const {
    // If earlier is some other kind of OpacityChange, the cast gives null and this record's own
    // old value is used, so the result is simply a copy of this change.
    const auto* previous = dynamic_cast<const OpacityChangeOperation*>(&earlier);
    const float oldValue = previous != nullptr ? previous->oldValue() : this->oldValue();
    // Uses new because the weak-pointer constructor is private and out of reach for
    // std::make_unique.
    return std::unique_ptr<OpacityChange>(
        new OpacityChangeOperation(document(), targetID(), oldValue, newValue()));
}

void OpacityChangeOperation::applyNewValue() {
    redo();
}

// The temporary from lock() lives until the whole call ends, so the document cannot go away
// between the lookup and the setter.
void OpacityChangeOperation::write(const float& value) {
    writeToNode(document().lock(), targetID(), [&](auto& node) { node.setOpacity(value); });
}

// ---- BlendModeChangeOperation ----

BlendModeChangeOperation::BlendModeChangeOperation(Document& document, const QUuid& nodeID,
                                                   BlendMode oldValue, BlendMode newValue)
    : NodePropertyOperation(document.weak_from_this(), nodeID, oldValue, newValue) {}

QString BlendModeChangeOperation::actionName() const {
    return QStringLiteral("Blend Mode");
}

// The step result can be dropped, because the inherited redo() returns done in every case.
void BlendModeChangeOperation::applyNewValue() {
    redo();
}

void BlendModeChangeOperation::write(const BlendMode& value) {
    writeToNode(document().lock(), targetID(), [&](auto& node) { node.setBlendMode(value); });
}

// ---- NameChangeOperation ----

NameChangeOperation::NameChangeOperation(Document& document, const QUuid& nodeID, QString oldValue,
                                         QString newValue)
    : NodePropertyOperation(document.weak_from_this(), nodeID, std::move(oldValue),
                            std::move(newValue)) {}

QString NameChangeOperation::actionName() const {
    return QStringLiteral("Rename");
}

void NameChangeOperation::write(const QString& value) {
    writeToNode(document().lock(), targetID(), [&](auto& node) { node.setName(value); });
}

// Names are the one value here whose size varies, so they are added to the fixed cost. Bytes are
// counted, not characters: renaming "Sky" to "Himmel" costs 64 + 3 + 6 = 73, and an accented
// letter such as "é" adds two.
std::int64_t NameChangeOperation::memoryCost() const {
    return kPropertyRecordCost + oldValue().toUtf8().size() + newValue().toUtf8().size();
}

// ---- VisibilityChangeOperation ----

VisibilityChangeOperation::VisibilityChangeOperation(Document& document, const QUuid& nodeID,
                                                     bool oldValue, bool newValue)
    : NodePropertyOperation(document.weak_from_this(), nodeID, oldValue, newValue) {}

QString VisibilityChangeOperation::actionName() const {
    return QStringLiteral("Visibility");
}

void VisibilityChangeOperation::write(const bool& value) {
    writeToNode(document().lock(), targetID(), [&](auto& node) { node.setIsVisible(value); });
}

// ---- BatchVisibilityChangeOperation ----

BatchVisibilityChangeOperation::BatchVisibilityChangeOperation(Document& document,
                                                               std::vector<Change> changes,
                                                               bool newValue)
    : document_(document.weak_from_this()), changes_(std::move(changes)), newValue_(newValue) {}

// The same label as the single-node record, so the action name does not tell the two apart.
QString BatchVisibilityChangeOperation::actionName() const {
    return QStringLiteral("Visibility");
}

// The document is locked once, before the loop, and so stays alive for the whole batch. A node
// that has left the tree is skipped and the rest are still written.
UndoStepResult BatchVisibilityChangeOperation::redo() {
    const std::shared_ptr<Document> document = document_.lock();
    for (const Change& change : changes_)
        writeToNode(document, change.nodeID, [&](auto& node) { node.setIsVisible(newValue_); });
    return UndoStepResult::done();
}

// Each entry has its own old value, since the nodes need not have started alike. Entries run in
// list order, so if an id were listed twice the later old value would stand.
UndoStepResult BatchVisibilityChangeOperation::undo() {
    const std::shared_ptr<Document> document = document_.lock();
    for (const Change& change : changes_) {
        writeToNode(document, change.nodeID,
                    [&](auto& node) { node.setIsVisible(change.oldValue); });
    }
    return UndoStepResult::done();
}

// Three changes cost 64 + 3 x 24 = 136, and an empty list costs 64. The cast keeps the product in
// signed 64-bit arithmetic.
std::int64_t BatchVisibilityChangeOperation::memoryCost() const {
    return kPropertyRecordCost + kBatchEntryCost * static_cast<std::int64_t>(changes_.size());
}

// ---- LockChangeOperation ----

LockChangeOperation::LockChangeOperation(Document& document, const QUuid& nodeID, bool oldValue,
                                         bool newValue)
    : NodePropertyOperation(document.weak_from_this(), nodeID, oldValue, newValue) {}

QString LockChangeOperation::actionName() const {
    return QStringLiteral("Lock");
}

// No write() in these records tests the lock before storing its value, so undo and redo make no
// exception for locked nodes.
void LockChangeOperation::write(const bool& value) {
    writeToNode(document().lock(), targetID(), [&](auto& node) { node.setIsLocked(value); });
}

}  // namespace velvik
