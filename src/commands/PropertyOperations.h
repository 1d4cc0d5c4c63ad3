#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/UndoableOperation.h"
#include "gpu/ColorModes.h"

namespace velvik {

class Document;

// Undo records of a layer's or folder's properties that hold no pixels: opacity, blend mode,
// name, visibility (one node or several) and lock. The panels make the change and create the
// record; redo() writes the new value, undo() the old one.
//
// Each record names its node by id and looks it up anywhere in the tree when it runs, so it
// survives the node's removal and re-insertion by other records; a node that is not in the tree,
// or a document that is gone, makes a step do nothing. Values go through the node's own setter
// (an equal value is stored without a report). None sets a document flag, posts anything or
// touches thumbnails: the document's undo and redo entry sets the flags.

// The fixed memory cost of a record that holds no pixels.
inline constexpr std::int64_t kPropertyRecordCost = 64;

// What the records of one node's property share: the document, the node's id and the values
// before and after. redo() hands write() the new value and undo() the old one; each record
// points write() at its own setter.
template <class Value, class Base = UndoableOperation>
class NodePropertyOperation : public Base {
public:
    const Value& oldValue() const { return oldValue_; }
    const Value& newValue() const { return newValue_; }

    UndoStepResult redo() override {
        write(newValue_);
        return UndoStepResult::done();
    }
    UndoStepResult undo() override {
        write(oldValue_);
        return UndoStepResult::done();
    }
    // 64 bytes.
    std::int64_t memoryCost() const override { return kPropertyRecordCost; }

protected:
    NodePropertyOperation(std::weak_ptr<Document> document, const QUuid& nodeID, Value oldValue,
                          Value newValue)
        : document_(std::move(document)),
          nodeID_(nodeID),
          oldValue_(std::move(oldValue)),
          newValue_(std::move(newValue)) {}

    const std::weak_ptr<Document>& document() const { return document_; }
    const QUuid& targetID() const { return nodeID_; }

private:
    // Stores value into the node with the id, wherever it is in the tree.
    virtual void write(const Value& value) = 0;

    std::weak_ptr<Document> document_;
    QUuid nodeID_;
    Value oldValue_;
    Value newValue_;
};

// "Opacity", pushed with UndoStack::pushAndApply, which merges consecutive changes of one node.
class OpacityChangeOperation final : public NodePropertyOperation<float, OpacityChange> {
public:
    // Values in 0...1.
    OpacityChangeOperation(Document& document, const QUuid& nodeID, float oldValue, float newValue);

    QString actionName() const override;
    QUuid nodeID() const override { return targetID(); }

    // One change from earlier's old value to this one's new value, on this one's document and
    // node. earlier is the previous change of the same node (an OpacityChangeOperation).
    std::unique_ptr<OpacityChange> merged(const OpacityChange& earlier) const override;
    // The same as redo(): the forward action that pushAndApply runs.
    void applyNewValue() override;

private:
    OpacityChangeOperation(std::weak_ptr<Document> document, const QUuid& nodeID, float oldValue,
                           float newValue);

    void write(const float& value) override;
};

// "Blend Mode", pushed with UndoStack::pushAndApply and applyNewValue as its forward action.
class BlendModeChangeOperation final : public NodePropertyOperation<BlendMode> {
public:
    BlendModeChangeOperation(Document& document, const QUuid& nodeID, BlendMode oldValue,
                             BlendMode newValue);

    QString actionName() const override;
    // The same as redo().
    void applyNewValue();

private:
    void write(const BlendMode& value) override;
};

// "Rename", pushed after the name was written.
class NameChangeOperation final : public NodePropertyOperation<QString> {
public:
    NameChangeOperation(Document& document, const QUuid& nodeID, QString oldValue,
                        QString newValue);

    QString actionName() const override;
    // 64 bytes plus the UTF-8 byte counts of both names.
    std::int64_t memoryCost() const override;

private:
    void write(const QString& value) override;
};

// "Visibility" of one node, pushed after the toggle.
class VisibilityChangeOperation final : public NodePropertyOperation<bool> {
public:
    VisibilityChangeOperation(Document& document, const QUuid& nodeID, bool oldValue,
                              bool newValue);

    QString actionName() const override;

private:
    void write(const bool& value) override;
};

// "Visibility" of several nodes given one visibility by a drag across their eye buttons.
class BatchVisibilityChangeOperation final : public UndoableOperation {
public:
    // One node the drag changed, with its visibility before.
    struct Change {
        QUuid nodeID;
        bool oldValue = false;
    };

    // changes in the order the drag reached the nodes; newValue is the visibility all got.
    BatchVisibilityChangeOperation(Document& document, std::vector<Change> changes, bool newValue);

    QString actionName() const override;
    // Writes newValue into every node still in the tree.
    UndoStepResult redo() override;
    // Writes each node's own old value back.
    UndoStepResult undo() override;
    // 64 bytes plus 24 per change.
    std::int64_t memoryCost() const override;

private:
    std::weak_ptr<Document> document_;
    std::vector<Change> changes_;
    bool newValue_;
};

// "Lock", pushed after the toggle.
class LockChangeOperation final : public NodePropertyOperation<bool> {
public:
    LockChangeOperation(Document& document, const QUuid& nodeID, bool oldValue, bool newValue);

    QString actionName() const override;

private:
    void write(const bool& value) override;
};

}  // namespace velvik
