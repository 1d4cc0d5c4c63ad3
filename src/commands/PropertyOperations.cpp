#include "commands/PropertyOperations.h"

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"

namespace velvik {
namespace {

// The fixed cost of a record that holds no pixels.
constexpr std::int64_t kBaseCost = 64;
// Each entry of a batch: an id and a flag, as the record stores them.
constexpr std::int64_t kBatchEntryCost = 24;

// Runs write on the layer or folder with the id, wherever it is in the document's tree;
// nothing when the document is gone or the node is not in the tree. write takes Layer& and
// LayerFolder& alike: both carry every property these records change.
template <class Write>
void writeToNode(const std::shared_ptr<Document>& document, const QUuid& nodeID, Write&& write) {
    if (!document)
        return;
    const std::optional<LayerNode> node = Document::findNode(nodeID, document->rootNodes());
    if (!node)
        return;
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

OpacityChangeOperation::OpacityChangeOperation(std::weak_ptr<Document> document,
                                               const QUuid& nodeID, float oldValue, float newValue)
    : document_(std::move(document)), nodeID_(nodeID), oldValue_(oldValue), newValue_(newValue) {}

QString OpacityChangeOperation::actionName() const {
    return QStringLiteral("Opacity");
}

std::unique_ptr<OpacityChange> OpacityChangeOperation::merged(const OpacityChange& earlier) const {
    const auto* previous = dynamic_cast<const OpacityChangeOperation*>(&earlier);
    const float oldValue = previous != nullptr ? previous->oldValue_ : oldValue_;
    return std::unique_ptr<OpacityChange>(
        new OpacityChangeOperation(document_, nodeID_, oldValue, newValue_));
}

void OpacityChangeOperation::applyNewValue() {
    redo();
}

void OpacityChangeOperation::redo() {
    writeToNode(document_.lock(), nodeID_, [&](auto& node) { node.setOpacity(newValue_); });
}

void OpacityChangeOperation::undo() {
    writeToNode(document_.lock(), nodeID_, [&](auto& node) { node.setOpacity(oldValue_); });
}

std::int64_t OpacityChangeOperation::memoryCost() const {
    return kBaseCost;
}

// ---- BlendModeChangeOperation ----

BlendModeChangeOperation::BlendModeChangeOperation(Document& document, const QUuid& nodeID,
                                                   BlendMode oldValue, BlendMode newValue)
    : document_(document.weak_from_this()),
      nodeID_(nodeID),
      oldValue_(oldValue),
      newValue_(newValue) {}

QString BlendModeChangeOperation::actionName() const {
    return QStringLiteral("Blend Mode");
}

void BlendModeChangeOperation::applyNewValue() {
    redo();
}

void BlendModeChangeOperation::redo() {
    writeToNode(document_.lock(), nodeID_, [&](auto& node) { node.setBlendMode(newValue_); });
}

void BlendModeChangeOperation::undo() {
    writeToNode(document_.lock(), nodeID_, [&](auto& node) { node.setBlendMode(oldValue_); });
}

std::int64_t BlendModeChangeOperation::memoryCost() const {
    return kBaseCost;
}

// ---- NameChangeOperation ----

NameChangeOperation::NameChangeOperation(Document& document, const QUuid& nodeID, QString oldValue,
                                         QString newValue)
    : document_(document.weak_from_this()),
      nodeID_(nodeID),
      oldValue_(std::move(oldValue)),
      newValue_(std::move(newValue)) {}

QString NameChangeOperation::actionName() const {
    return QStringLiteral("Rename");
}

void NameChangeOperation::redo() {
    writeToNode(document_.lock(), nodeID_, [&](auto& node) { node.setName(newValue_); });
}

void NameChangeOperation::undo() {
    writeToNode(document_.lock(), nodeID_, [&](auto& node) { node.setName(oldValue_); });
}

std::int64_t NameChangeOperation::memoryCost() const {
    return kBaseCost + oldValue_.toUtf8().size() + newValue_.toUtf8().size();
}

// ---- VisibilityChangeOperation ----

VisibilityChangeOperation::VisibilityChangeOperation(Document& document, const QUuid& nodeID,
                                                     bool oldValue, bool newValue)
    : document_(document.weak_from_this()),
      nodeID_(nodeID),
      oldValue_(oldValue),
      newValue_(newValue) {}

QString VisibilityChangeOperation::actionName() const {
    return QStringLiteral("Visibility");
}

void VisibilityChangeOperation::redo() {
    writeToNode(document_.lock(), nodeID_, [&](auto& node) { node.setIsVisible(newValue_); });
}

void VisibilityChangeOperation::undo() {
    writeToNode(document_.lock(), nodeID_, [&](auto& node) { node.setIsVisible(oldValue_); });
}

std::int64_t VisibilityChangeOperation::memoryCost() const {
    return kBaseCost;
}

// ---- BatchVisibilityChangeOperation ----

BatchVisibilityChangeOperation::BatchVisibilityChangeOperation(Document& document,
                                                               std::vector<Change> changes,
                                                               bool newValue)
    : document_(document.weak_from_this()), changes_(std::move(changes)), newValue_(newValue) {}

QString BatchVisibilityChangeOperation::actionName() const {
    return QStringLiteral("Visibility");
}

void BatchVisibilityChangeOperation::redo() {
    const std::shared_ptr<Document> document = document_.lock();
    for (const Change& change : changes_)
        writeToNode(document, change.nodeID, [&](auto& node) { node.setIsVisible(newValue_); });
}

void BatchVisibilityChangeOperation::undo() {
    const std::shared_ptr<Document> document = document_.lock();
    for (const Change& change : changes_) {
        writeToNode(document, change.nodeID,
                    [&](auto& node) { node.setIsVisible(change.oldValue); });
    }
}

std::int64_t BatchVisibilityChangeOperation::memoryCost() const {
    return kBaseCost + kBatchEntryCost * static_cast<std::int64_t>(changes_.size());
}

// ---- LockChangeOperation ----

LockChangeOperation::LockChangeOperation(Document& document, const QUuid& nodeID, bool oldValue,
                                         bool newValue)
    : document_(document.weak_from_this()),
      nodeID_(nodeID),
      oldValue_(oldValue),
      newValue_(newValue) {}

QString LockChangeOperation::actionName() const {
    return QStringLiteral("Lock");
}

void LockChangeOperation::redo() {
    writeToNode(document_.lock(), nodeID_, [&](auto& node) { node.setIsLocked(newValue_); });
}

void LockChangeOperation::undo() {
    writeToNode(document_.lock(), nodeID_, [&](auto& node) { node.setIsLocked(oldValue_); });
}

std::int64_t LockChangeOperation::memoryCost() const {
    return kBaseCost;
}

}  // namespace velvik
