#pragma once

// What the window soak test holds a document's undo history to: the state a document shows
// (canvas, tree, pixels, masks, selection), captured whole, and a model of the history that
// remembers the state seen at each of its steps. Whenever the document is looked at again with
// the same step current, it must show the same state; a step undone and redone, a trim or a
// burst of edits that does not put that state back is a fault.
//
// A layer mask's id is left out: every change of the canvas, and its undo and redo, rebuilds
// the masks with fresh ids by design. So are the layer panel's own choices, which a click on a
// row changes without a record: the selected node, whether its mask is the one edited, and
// whether the mask is linked. The selection is followed apart from the rest: undoing or
// redoing a canvas change (crop, trim, canvas or image size) leaves it empty by design, without
// bringing back the one before, so the selection a step shows depends on the way there. It
// is what the last selection step undone or redone put back, empty after a canvas change, and
// otherwise what it was: no other step touches it.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "commands/CanvasSizeOperation.h"
#include "commands/CropOperation.h"
#include "commands/SelectionChangeOperation.h"
#include "engine/ColorModeNames.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/NodeCapture.h"
#include "engine/UndoStack.h"
#include "gpu/Texture.h"

namespace velvik::testing::soak {

// The document as its history must account for it. View state (zoom, scroll), the two colours
// and the tool are not part of it. An absent selection and one that selects nothing count the
// same: what the mask holds then means nothing.
struct DocumentRecord {
    std::int64_t width = 0;
    std::int64_t height = 0;
    ColorMode colorMode = ColorMode::rgb8;
    std::vector<NodeState> nodes;
    bool hasSelection = false;
    bool isFullSelection = false;
    std::vector<std::uint8_t> selectionPixels;
    friend bool operator==(const DocumentRecord&, const DocumentRecord&) = default;
};

// The tree as captureNodes sees it, less what the history does not account for: a mask's id
// and whether the mask is the part being edited.
inline void recordNodes(const std::vector<LayerNode>& nodes, std::vector<NodeState>& out) {
    captureNodes(nodes, 0, out);
    for (NodeState& node : out) {
        if (node.maskID)
            node.maskID = QUuid();
        node.isMaskSelected = false;
    }
}

inline DocumentRecord recordDocument(const Document& document) {
    DocumentRecord record;
    record.width = document.canvasWidth();
    record.height = document.canvasHeight();
    record.colorMode = document.colorMode();
    recordNodes(document.rootNodes(), record.nodes);
    if (const SelectionPtr& selection = document.selection();
        selection && selection->hasSelection()) {
        record.hasSelection = true;
        record.isFullSelection = selection->isFullSelection();
        record.selectionPixels = storedBytes(*selection->maskTexture()->texture());
    }
    return record;
}

// The hash of everything but the selection.
inline std::size_t hashContent(const DocumentRecord& record) {
    std::size_t hash =
        qHashMulti(0, record.width, record.height, static_cast<int>(record.colorMode));
    for (const NodeState& node : record.nodes) {
        hash = qHashMulti(hash, node.depth, node.id, node.name, node.isFolder, node.opacity,
                          static_cast<int>(node.blendMode), node.isVisible, node.isLocked,
                          node.maskID.has_value(), node.maskEnabled, node.pixels.size(),
                          node.maskPixels.size());
        hash = qHashBits(node.pixels.data(), node.pixels.size(), hash);
        hash = qHashBits(node.maskPixels.data(), node.maskPixels.size(), hash);
    }
    return hash;
}

inline std::size_t hashSelection(const DocumentRecord& record) {
    return qHashBits(record.selectionPixels.data(), record.selectionPixels.size(),
                     qHashMulti(0, record.hasSelection, record.isFullSelection));
}

// One line: size, mode, the tree and the selection.
inline QString describeRecord(const DocumentRecord& record) {
    QStringList nodes;
    for (const NodeState& node : record.nodes) {
        nodes << QString(node.depth * 2, QLatin1Char(' ')) + node.name +
                     (node.isFolder ? QStringLiteral(" (folder)") : QString()) +
                     (node.maskID.has_value() ? QStringLiteral(" (masked)") : QString());
    }
    return QStringLiteral("%1x%2 %3, nodes [%4], selection %5")
        .arg(record.width)
        .arg(record.height)
        .arg(colorModeDisplayName(record.colorMode), nodes.join(QStringLiteral(", ")),
             record.hasSelection
                 ? (record.isFullSelection ? QStringLiteral("full") : QStringLiteral("partial"))
                 : QStringLiteral("none"));
}

// Where two records first differ.
inline QString describeDifference(const DocumentRecord& expected, const DocumentRecord& actual) {
    const auto bytesDiffer = [](const std::vector<std::uint8_t>& a,
                                const std::vector<std::uint8_t>& b) -> QString {
        if (a.size() != b.size())
            return QStringLiteral("%1 bytes, expected %2").arg(b.size()).arg(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i])
                return QStringLiteral("byte %1 is %2, expected %3").arg(i).arg(b[i]).arg(a[i]);
        }
        return {};
    };
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.colorMode != actual.colorMode || expected.nodes.size() != actual.nodes.size())
        return QStringLiteral("expected %1\n    found %2")
            .arg(describeRecord(expected), describeRecord(actual));
    for (std::size_t n = 0; n < expected.nodes.size(); ++n) {
        const NodeState& a = expected.nodes[n];
        const NodeState& b = actual.nodes[n];
        if (a == b)
            continue;
        QString what = bytesDiffer(a.pixels, b.pixels);
        if (!what.isEmpty())
            return QStringLiteral("node %1 \"%2\": pixels: %3").arg(n).arg(a.name, what);
        what = bytesDiffer(a.maskPixels, b.maskPixels);
        if (!what.isEmpty())
            return QStringLiteral("node %1 \"%2\": mask: %3").arg(n).arg(a.name, what);
        QStringList fields;
        const auto differs = [&fields](bool different, const char* field) {
            if (different)
                fields << QLatin1String(field);
        };
        differs(a.depth != b.depth || a.isFolder != b.isFolder, "place");
        differs(a.id != b.id, "id");
        differs(a.name != b.name, "name");
        differs(a.opacity != b.opacity, "opacity");
        differs(a.blendMode != b.blendMode, "blend mode");
        differs(a.isVisible != b.isVisible, "visibility");
        differs(a.isLocked != b.isLocked, "lock");
        differs(a.maskID.has_value() != b.maskID.has_value(), "mask");
        differs(a.maskEnabled != b.maskEnabled, "mask enabled");
        return QStringLiteral("node %1 \"%2\": %3").arg(n).arg(a.name, fields.join(", "));
    }
    if (expected.hasSelection != actual.hasSelection ||
        expected.isFullSelection != actual.isFullSelection)
        return QStringLiteral("the selection flags: expected %1\n    found %2")
            .arg(describeRecord(expected), describeRecord(actual));
    const QString what = bytesDiffer(expected.selectionPixels, actual.selectionPixels);
    return what.isEmpty() ? QStringLiteral("nothing") : QStringLiteral("selection mask: ") + what;
}

// Crop, trim, canvas size and image size: their undo and redo leave an empty selection.
inline bool isCanvasChange(const UndoableOperation* operation) {
    return dynamic_cast<const CanvasSizeOperation*>(operation) != nullptr ||
           dynamic_cast<const CropOperation*>(operation) != nullptr;
}

// The record with its selection left out.
inline DocumentRecord withoutSelection(DocumentRecord record) {
    record.hasSelection = false;
    record.isFullSelection = false;
    record.selectionPixels.clear();
    return record;
}

// A document's history as the soak test follows it: the stack's operations (by identity) and,
// for each, the state (all but the selection) seen while it was the last one done, plus the
// state seen with none done; for each selection step, the selection before and after it; and
// the selection the document must show now.
//
// It listens to the stack's own signals, so it sees each change of the list one at a time: a
// push appends one operation, a push first drops the redo tail, a trim removes the oldest, an
// opacity change may replace the last. An operation pushed is made before the tail it replaces
// is dropped, so a new one never takes the address of one the model still holds. Each signal
// must find the stack consistent (currentIndex valid for the list), and a trim may drop only
// steps that are done: the state the steps after it start from is then the document's.
class DocumentHistoryModel {
public:
    using Failure = std::function<void(const QString& message)>;

    // keepRecords: whole states are kept beside their hashes, so a mismatch says where the
    // states differ (for replaying a failed session; it costs memory).
    DocumentHistoryModel(const DocumentPtr& document, Failure fail, bool keepRecords = false)
        : document_(document), fail_(std::move(fail)), keepRecords_(keepRecords) {
        UndoStack& stack = document->undoStack();
        operations_ = currentOperations();
        steps_.assign(operations_.size(), Step{});
        lastIndex_ = stack.currentIndex();
        QObject::connect(&stack, &UndoStack::operationsChanged, &receiver_,
                         [this] { listChanged(); });
        QObject::connect(&stack, &UndoStack::currentIndexChanged, &receiver_,
                         [this] { indexChanged(); });
    }

    DocumentPtr document() const { return document_.lock(); }

    // Compares the document's state with the one seen before at its current step, and its
    // selection with the one the steps since put back, or notes them when not known yet. Call
    // only while no edit is open on it (a transform under way, a Levels preview). Returns the
    // state.
    DocumentRecord check(const QString& where) {
        const DocumentPtr document = document_.lock();
        DocumentRecord record = recordDocument(*document);
        if (currentOperations() != operations_) {
            fail_(QStringLiteral("%1: the undo list changed without telling its observers")
                      .arg(where));
            return record;
        }
        const std::int64_t index = document->undoStack().currentIndex();
        std::optional<Seen>& seen =
            index < 0 ? base_ : steps_[static_cast<std::size_t>(index)].after;
        const Seen now{hashContent(record), describeRecord(record),
                       keepRecords_ ? std::optional<DocumentRecord>(record) : std::nullopt};
        if (!seen) {
            seen = now;
        } else if (seen->content != now.content) {
            fail_(QStringLiteral("%1: \"%2\" with %3 done differs from what it showed there "
                                 "before.\n    before: %4\n    now:    %5%6")
                      .arg(where, document->name(), stepName(index), seen->summary,
                           describeRecord(record),
                           seen->record ? QStringLiteral("\n    ") +
                                              describeDifference(*seen->record, record)
                                        : QString()));
        }

        const std::size_t selection = hashSelection(record);
        if (selection_.known && selection_.hash != selection) {
            fail_(QStringLiteral("%1: \"%2\" with %3 done shows the selection \"%4\", not the one "
                                 "%5")
                      .arg(where, document->name(), stepName(index),
                           record.hasSelection ? QStringLiteral("partial or full")
                                               : QStringLiteral("none"),
                           selection_.source));
        }
        selection_ = {true, selection, QStringLiteral("seen last")};
        if (learnSelectionInto_)
            *learnSelectionInto_ = selection;
        learnSelectionInto_ = nullptr;
        // A selection step pushed since the last look and still the last done: this is the
        // selection it made.
        if (index >= 0 && pushed_ == operations_[static_cast<std::size_t>(index)]) {
            Step& step = steps_[static_cast<std::size_t>(index)];
            if (step.selectionStep)
                step.selectionAfter = selection;
        }
        pushed_ = nullptr;
        return record;
    }

    // How often the history was trimmed: to the step limit, and to the memory budget.
    int countTrims() const { return countTrims_; }
    int budgetTrims() const { return budgetTrims_; }

    QString stepName(std::int64_t index) const {
        const DocumentPtr document = document_.lock();
        if (index < 0 || !document)
            return QStringLiteral("no step");
        const auto& operations = document->undoStack().operations();
        return QStringLiteral("step %1 (\"%2\")")
            .arg(index)
            .arg(operations[static_cast<std::size_t>(index)]->actionName());
    }

private:
    struct Seen {
        std::size_t content = 0;
        QString summary;
        std::optional<DocumentRecord> record;
    };
    struct Step {
        std::optional<Seen> after;
        bool selectionStep = false;
        std::optional<std::size_t> selectionBefore;
        std::optional<std::size_t> selectionAfter;
    };
    struct ExpectedSelection {
        bool known = false;
        std::size_t hash = 0;
        QString source;
    };

    std::vector<const UndoableOperation*> currentOperations() const {
        std::vector<const UndoableOperation*> list;
        if (const DocumentPtr document = document_.lock()) {
            for (const auto& operation : document->undoStack().operations())
                list.push_back(operation.get());
        }
        return list;
    }

    bool consistent(const char* signal) {
        const DocumentPtr document = document_.lock();
        const UndoStack& stack = document->undoStack();
        const auto count = static_cast<std::int64_t>(stack.operations().size());
        if (stack.currentIndex() >= -1 && stack.currentIndex() < count)
            return true;
        fail_(QStringLiteral("\"%1\" reported %2 with currentIndex %3 for %4 operations")
                  .arg(document->name(), QLatin1String(signal))
                  .arg(stack.currentIndex())
                  .arg(count));
        return false;
    }

    // The selection after step (undo: false) or before it (undo: true) ran: what a selection
    // step recorded (learned at the next look when not known yet), empty after a canvas
    // change, unchanged after any other step.
    void stepped(std::size_t index, bool undo) {
        Step& step = steps_[index];
        const QString name = operations_[index]->actionName();
        if (isCanvasChange(operations_[index])) {
            selection_ = {true, hashSelection(DocumentRecord{}),
                          QStringLiteral("left empty by the %1 of \"%2\"")
                              .arg(undo ? QStringLiteral("undo") : QStringLiteral("redo"), name)};
        } else if (step.selectionStep) {
            std::optional<std::size_t>& recorded =
                undo ? step.selectionBefore : step.selectionAfter;
            selection_ = {recorded.has_value(), recorded.value_or(0),
                          QStringLiteral("the %1 of \"%2\" put back")
                              .arg(undo ? QStringLiteral("undo") : QStringLiteral("redo"), name)};
            learnSelectionInto_ = recorded ? nullptr : &recorded;
        }
    }

    // An undo or redo moves the index by one over an operation the list already held.
    void indexChanged() {
        if (!consistent("currentIndexChanged"))
            return;
        const std::int64_t index = document_.lock()->undoStack().currentIndex();
        pushed_ = nullptr;
        if (std::abs(index - lastIndex_) == 1 && currentOperations() == operations_) {
            const bool undo = index < lastIndex_;
            stepped(static_cast<std::size_t>(undo ? lastIndex_ : index), undo);
        }
        lastIndex_ = index;
    }

    void listChanged() {
        if (!consistent("operationsChanged"))
            return;
        const DocumentPtr document = document_.lock();
        const std::vector<const UndoableOperation*> list = currentOperations();
        const std::size_t had = operations_.size();
        const std::size_t has = list.size();
        const auto same = [&](std::size_t from, std::size_t to, std::size_t count) {
            return std::equal(operations_.begin() + static_cast<std::ptrdiff_t>(from),
                              operations_.begin() + static_cast<std::ptrdiff_t>(from + count),
                              list.begin() + static_cast<std::ptrdiff_t>(to));
        };
        if (has == had + 1 && same(0, 0, had)) {
            // Pushed: its change is made already or about to be; the selection it leaves is
            // learned at the next look, and a selection step's before-state is the one known.
            Step step;
            step.selectionStep =
                dynamic_cast<const SelectionChangeOperation*>(list.back()) != nullptr;
            if (step.selectionStep && selection_.known)
                step.selectionBefore = selection_.hash;
            steps_.push_back(std::move(step));
            selection_ = {};
            learnSelectionInto_ = nullptr;
            pushed_ = list.back();
        } else if (has < had && same(0, 0, has)) {
            steps_.resize(has);  // the redo tail dropped
            learnSelectionInto_ = nullptr;
        } else if (has < had && same(had - has, 0, has)) {
            const std::size_t removed = had - has;
            if (static_cast<std::int64_t>(removed) > lastIndex_ + 1) {
                fail_(QStringLiteral("\"%1\": the history dropped its %2 oldest steps while only "
                                     "%3 were done; the steps kept no longer start from the "
                                     "document's state")
                          .arg(document->name())
                          .arg(removed)
                          .arg(lastIndex_ + 1));
            }
            if (static_cast<std::int64_t>(had) > document->undoStack().maxOperations())
                ++countTrims_;
            else
                ++budgetTrims_;
            base_ = steps_[removed - 1].after;
            steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(removed));
            learnSelectionInto_ = nullptr;
        } else if (has == had && has > 0 && same(0, 0, has - 1)) {
            steps_.back() = Step{};  // the last step replaced (merged)
            learnSelectionInto_ = nullptr;
        } else if (list != operations_) {
            fail_(QStringLiteral("\"%1\": the undo list went from %2 to %3 operations in one "
                                 "change that no push, drop or trim makes")
                      .arg(document->name())
                      .arg(had)
                      .arg(has));
            steps_.assign(has, Step{});
            base_.reset();
            learnSelectionInto_ = nullptr;
        }
        operations_ = list;
        lastIndex_ = document->undoStack().currentIndex();
    }

    std::weak_ptr<Document> document_;
    Failure fail_;
    bool keepRecords_;
    QObject receiver_;
    std::vector<const UndoableOperation*> operations_;
    std::vector<Step> steps_;
    std::optional<Seen> base_;
    std::int64_t lastIndex_ = -1;
    ExpectedSelection selection_;
    // The selection step's record the next look fills in, if any.
    std::optional<std::size_t>* learnSelectionInto_ = nullptr;
    // The operation pushed last, until the next look or step.
    const UndoableOperation* pushed_ = nullptr;
    int countTrims_ = 0;
    int budgetTrims_ = 0;
};

}  // namespace velvik::testing::soak
