// A long session of the document's own commands in random order, checked step by step against a
// model of its history. The model keeps, for every index the undo stack can reach, the state
// the document must show there: canvas size and colour mode, the tree with its ids, names and
// order, every node's properties and every layer's and mask's pixels. After each command, undo
// and redo the document must show the state of the model at the stack's index; a command that
// records nothing must have changed nothing; the stack drops exactly the oldest operations its
// limits drop (the count, and the memory budget for the costs counted when it trims), reports
// every change with a valid index, and keeps within its budget once the costs have landed. Now
// and then, and at the end, everything is undone back to the oldest state still reachable and
// redone to the newest.
//
// Sessions run on small documents, some with a tiny memory budget so that trimming by memory
// is frequent, also while snapshots are held back from compression. A failure names the
// configuration, seed and step, with the steps that led there.
//
// Some of a document's state is not put back by its history, by design, and is modelled per
// step instead of per index:
// - the selection: the selection commands put back what they recorded, the commands that
//   change the canvas size leave an empty selection on both undo and redo, and other steps
//   leave it alone;
// - the selected node, each layer's mask selection and mask link, which the user changes
//   without a record: the tree commands select what they recorded, removing a mask unselects
//   it, and nothing else touches them;
// - mask ids, which the canvas-size commands renew on every step (masks are compared by their
//   pixels and flags).
//
// VELVIK_LONG_SESSION=1 runs twenty times as many steps.

// oneTBB before Qt: Qt's emit macro would break oneTBB's headers.
#include "engine/BackgroundCompressor.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ResizeCommandsTestSupport.h"
#include "commands/CanvasSizeCommands.h"
#include "commands/ClipboardCommands.h"
#include "commands/ColorModeConversion.h"
#include "commands/CropCommands.h"
#include "commands/LayerTreeCommands.h"
#include "commands/MaskCommands.h"
#include "commands/PixelCommands.h"
#include "commands/PropertyOperations.h"
#include "commands/SelectionChangeOperation.h"
#include "commands/SelectionCommands.h"
#include "engine/Document.h"
#include "engine/EditorState.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/Selection.h"

namespace velvik::history_session {
namespace {

// ---- what the document shows ----

struct Pixels {
    gpu::PixelFormat format = gpu::PixelFormat::Invalid;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Pixels&, const Pixels&) = default;
};

std::optional<Pixels> pixelsOf(const gpu::TexturePtr& texture) {
    if (!texture)
        return std::nullopt;
    return Pixels{texture->pixelFormat(), texture->width(), texture->height(),
                  testing::resize::bytesOf(*texture)};
}

// One node as the history must give it back.
struct NodeRecord {
    int depth = 0;
    QUuid id;
    bool isFolder = false;
    QString name;
    float opacity = 0;
    BlendMode blendMode = BlendMode::normal;
    bool isVisible = false;
    bool isLocked = false;
    bool isExpanded = false;
    std::optional<Pixels> pixels;
    bool hasMask = false;
    bool maskEnabled = false;
    std::optional<Pixels> maskPixels;
    friend bool operator==(const NodeRecord&, const NodeRecord&) = default;
};

// The state the history gives back at one index.
struct HistoryState {
    std::int64_t width = 0;
    std::int64_t height = 0;
    ColorMode mode = ColorMode::rgb8;
    std::vector<NodeRecord> nodes;  // depth-first, index 0 first
    friend bool operator==(const HistoryState&, const HistoryState&) = default;
};

// The selection as the commands see it: a document without a selection object counts as one
// with an empty selection of canvas size (the selection commands create one when they need it).
struct SelectionRecord {
    Selection::Flags flags;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> mask;
    friend bool operator==(const SelectionRecord&, const SelectionRecord&) = default;
};

SelectionRecord emptySelection(std::int64_t width, std::int64_t height) {
    // An empty mask holds half-float zeros.
    return {{false, false},
            width,
            height,
            std::vector<std::uint8_t>(static_cast<std::size_t>(width * height) * 2, 0)};
}

// What the user changes without a record.
struct LayerView {
    bool maskSelected = false;
    bool maskLinked = false;
    friend bool operator==(const LayerView&, const LayerView&) = default;
};

struct ViewRecord {
    std::optional<QUuid> selectedNode;
    std::map<QUuid, LayerView> layers;  // the layers in the tree
    friend bool operator==(const ViewRecord&, const ViewRecord&) = default;
};

struct Capture {
    HistoryState history;
    SelectionRecord selection;
    ViewRecord view;
};

void captureNodes(const std::vector<LayerNode>& nodes, int depth, Capture& out) {
    for (const LayerNode& node : nodes) {
        NodeRecord record;
        record.depth = depth;
        record.id = node.id();
        if (node.isFolder()) {
            const LayerFolder& folder = *node.folder();
            record.isFolder = true;
            record.name = folder.name();
            record.opacity = folder.opacity();
            record.blendMode = folder.blendMode();
            record.isVisible = folder.isVisible();
            record.isLocked = folder.isLocked();
            record.isExpanded = folder.isExpanded();
            out.history.nodes.push_back(std::move(record));
            captureNodes(folder.children(), depth + 1, out);
            continue;
        }
        const Layer& layer = *node.layer();
        record.name = layer.name();
        record.opacity = layer.opacity();
        record.blendMode = layer.blendMode();
        record.isVisible = layer.isVisible();
        record.isLocked = layer.isLocked();
        record.pixels = pixelsOf(layer.texture());
        if (const LayerMaskPtr& mask = layer.mask()) {
            record.hasMask = true;
            record.maskEnabled = mask->isEnabled();
            record.maskPixels = pixelsOf(mask->maskTexture()->texture());
        }
        out.view.layers[layer.id()] = {layer.isMaskSelected(), layer.isMaskLinked()};
        out.history.nodes.push_back(std::move(record));
    }
}

Capture capture(const Document& document) {
    Capture out;
    out.history.width = document.canvasWidth();
    out.history.height = document.canvasHeight();
    out.history.mode = document.colorMode();
    captureNodes(document.rootNodes(), 0, out);
    if (const SelectionPtr& selection = document.selection()) {
        const gpu::Texture& mask = *selection->maskTexture()->texture();
        out.selection = {selection->flags(), mask.width(), mask.height(),
                         testing::resize::bytesOf(mask)};
    } else {
        out.selection = emptySelection(document.canvasWidth(), document.canvasHeight());
    }
    out.view.selectedNode = document.selectedNodeID();
    return out;
}

// ---- failure messages ----

std::string text(const QString& value) {
    return value.toStdString();
}

std::string outline(const HistoryState& state) {
    std::ostringstream out;
    out << "    " << state.width << " x " << state.height << ", mode " << rawValue(state.mode)
        << "\n";
    for (const NodeRecord& node : state.nodes) {
        out << "    " << std::string(static_cast<std::size_t>(2 * node.depth), ' ') << '"'
            << text(node.name) << '"' << (node.isFolder ? " folder" : "") << " opacity "
            << node.opacity << " blend " << rawValue(node.blendMode)
            << (node.isVisible ? "" : " hidden") << (node.isLocked ? " locked" : "");
        if (node.pixels)
            out << " pixels " << node.pixels->width << "x" << node.pixels->height;
        if (node.hasMask)
            out << (node.maskEnabled ? " mask" : " disabled mask");
        out << "\n";
    }
    return out.str();
}

std::string firstByteDifference(const std::optional<Pixels>& actual,
                                const std::optional<Pixels>& expected) {
    if (actual.has_value() != expected.has_value())
        return actual ? "has pixels where none are expected" : "has no pixels";
    if (!actual)
        return "";
    if (actual->format != expected->format || actual->width != expected->width ||
        actual->height != expected->height) {
        std::ostringstream out;
        out << "format/size " << static_cast<int>(actual->format) << " " << actual->width << "x"
            << actual->height << " instead of " << static_cast<int>(expected->format) << " "
            << expected->width << "x" << expected->height;
        return out.str();
    }
    const std::size_t bytesPerPixel =
        actual->bytes.size() / static_cast<std::size_t>(actual->width * actual->height);
    for (std::size_t i = 0; i < actual->bytes.size(); ++i) {
        if (actual->bytes[i] != expected->bytes[i]) {
            const std::size_t pixel = i / bytesPerPixel;
            std::ostringstream out;
            out << "pixel (" << pixel % static_cast<std::size_t>(actual->width) << ", "
                << pixel / static_cast<std::size_t>(actual->width) << ") byte " << i % bytesPerPixel
                << " is " << int(actual->bytes[i]) << " instead of " << int(expected->bytes[i]);
            return out.str();
        }
    }
    return "";
}

// What differs between two history states, or nothing.
std::optional<std::string> difference(const HistoryState& actual, const HistoryState& expected) {
    if (actual == expected)
        return std::nullopt;
    std::ostringstream out;
    if (actual.width != expected.width || actual.height != expected.height ||
        actual.mode != expected.mode) {
        out << "canvas size or colour mode differs\n";
    } else if (actual.nodes.size() != expected.nodes.size()) {
        out << "the tree has " << actual.nodes.size() << " nodes instead of "
            << expected.nodes.size() << "\n";
    } else {
        for (std::size_t i = 0; i < actual.nodes.size(); ++i) {
            const NodeRecord& a = actual.nodes[i];
            const NodeRecord& e = expected.nodes[i];
            if (a == e)
                continue;
            out << "node " << i << " (\"" << text(e.name) << "\"): ";
            if (a.id != e.id || a.depth != e.depth || a.isFolder != e.isFolder)
                out << "another node (\"" << text(a.name) << "\") or depth; ";
            if (a.name != e.name)
                out << "name \"" << text(a.name) << "\"; ";
            if (a.opacity != e.opacity)
                out << "opacity " << a.opacity << " instead of " << e.opacity << "; ";
            if (a.blendMode != e.blendMode)
                out << "blend mode " << rawValue(a.blendMode) << "; ";
            if (a.isVisible != e.isVisible || a.isLocked != e.isLocked ||
                a.isExpanded != e.isExpanded)
                out << "visibility, lock or expansion; ";
            if (a.pixels != e.pixels)
                out << "layer " << firstByteDifference(a.pixels, e.pixels) << "; ";
            if (a.hasMask != e.hasMask || a.maskEnabled != e.maskEnabled)
                out << "mask presence or enabled flag; ";
            if (a.maskPixels != e.maskPixels)
                out << "mask " << firstByteDifference(a.maskPixels, e.maskPixels) << "; ";
            out << "\n";
            break;
        }
    }
    out << "  actual:\n" << outline(actual) << "  expected:\n" << outline(expected);
    return out.str();
}

std::optional<std::string> difference(const SelectionRecord& actual,
                                      const SelectionRecord& expected) {
    if (actual == expected)
        return std::nullopt;
    std::ostringstream out;
    out << "selection: flags (has " << actual.flags.hasSelection << ", full "
        << actual.flags.isFullSelection << ") " << actual.width << "x" << actual.height
        << " instead of (has " << expected.flags.hasSelection << ", full "
        << expected.flags.isFullSelection << ") " << expected.width << "x" << expected.height;
    if (actual.mask != expected.mask && actual.width == expected.width &&
        actual.height == expected.height) {
        out << "; mask "
            << firstByteDifference(
                   Pixels{gpu::PixelFormat::R16Float, actual.width, actual.height, actual.mask},
                   Pixels{gpu::PixelFormat::R16Float, expected.width, expected.height,
                          expected.mask});
    }
    return out.str();
}

std::string describe(const std::optional<QUuid>& id, const HistoryState& state) {
    if (!id)
        return "none";
    for (const NodeRecord& node : state.nodes) {
        if (node.id == *id)
            return '"' + text(node.name) + '"';
    }
    return "a node not in the tree";
}

// ---- the model of the history ----

// What undoing or redoing one recorded operation does to the state that is modelled per step.
struct Record {
    const UndoableOperation* operation = nullptr;
    QString actionName;
    std::string command;
    // Consecutive opacity changes of this node merge into one step.
    std::optional<QUuid> opacityNode;
    enum class SelectionEffect {
        none,
        restoresRecorded,
        empties
    } selection = SelectionEffect::none;
    SelectionRecord selectionBefore;
    SelectionRecord selectionAfter;
    // The selected node each step sets; none when it leaves it.
    std::optional<std::optional<QUuid>> selectsOnUndo;
    std::optional<std::optional<QUuid>> selectsOnRedo;
    // The layer whose mask each step unselects.
    std::optional<QUuid> unselectsMaskOnUndo;
    std::optional<QUuid> unselectsMaskOnRedo;
};

using Effects = std::function<void(Record&, const Capture& before, const Capture& after)>;

void noEffects(Record&, const Capture&, const Capture&) {}

void selectionEffects(Record& record, const Capture& before, const Capture& after) {
    record.selection = Record::SelectionEffect::restoresRecorded;
    record.selectionBefore = before.selection;
    record.selectionAfter = after.selection;
}

void canvasEffects(Record& record, const Capture&, const Capture&) {
    record.selection = Record::SelectionEffect::empties;
}

// Adding, duplicating, pasting and deleting: undo selects what was selected before, redo what
// the command selected.
void insertionEffects(Record& record, const Capture& before, const Capture& after) {
    record.selectsOnUndo = before.view.selectedNode;
    record.selectsOnRedo = after.view.selectedNode;
}

Effects moveEffects(const QUuid& node) {
    return [node](Record& record, const Capture&, const Capture&) {
        record.selectsOnUndo = node;
        record.selectsOnRedo = node;
    };
}

Effects maskAddedEffects(const QUuid& layer) {
    return [layer](Record& record, const Capture&, const Capture&) {
        record.unselectsMaskOnUndo = layer;
    };
}

Effects maskTakenEffects(const QUuid& layer) {
    return [layer](Record& record, const Capture&, const Capture&) {
        record.unselectsMaskOnRedo = layer;
    };
}

// How a command is checked beyond the rules every command follows.
struct CommandOptions {
    // A command that must never record (copy).
    bool recordsNothing = false;
    // An opacity change of this node, which merges with the one before of the same node.
    std::optional<QUuid> opacityNode;
    // A selection tool's gesture from no selection to no selection: it records nothing,
    // though the mask may have been rewritten (a feathered empty shape softens its edge
    // while nothing counts as selected).
    bool mayRewriteUnselectedMask = false;
};

// One configuration of the session: its seeds, steps per seed and the stack's limits.
struct SessionConfig {
    const char* name;
    std::vector<std::uint32_t> seeds;
    int steps = 0;
    std::int64_t maxOperations = UndoStack::kDefaultMaxOperations;
    std::int64_t memoryBudget = UndoStack::kDefaultMemoryBudget;
    // How snapshot compression runs beside the session.
    enum class Compression {
        // Freely, in the background: with the default budget the stack trims by count only.
        free,
        // Held back across stretches of steps and otherwise waited for after each command,
        // so that what the stack trims does not depend on timing.
        heldOrWaited,
    } compression = Compression::free;
    // The device keeps released textures, so that new ones start with old pixels and a step
    // that leaves pixels unwritten shows.
    bool keepsReleasedTextures = false;
};

int stepFactor() {
    const QByteArray value = qgetenv("VELVIK_LONG_SESSION");
    return !value.isEmpty() && value != "0" ? 20 : 1;
}

class Session {
public:
    Session(const SessionConfig& config, std::uint32_t seed) : config_(config), seed_(seed) {
        gpu::MemoryKeeping keeping;
        if (config.keepsReleasedTextures)
            keeping.minBytes = 1;
        context_ = testing::resize::makeTestContext(keeping);
        constexpr std::array<ColorMode, 4> modes = {ColorMode::rgb8, ColorMode::rgb16,
                                                    ColorMode::grayscale8, ColorMode::grayscale16};
        const std::int64_t width = between(6, 24);
        const std::int64_t height = between(5, 16);
        const ColorMode mode = modes[static_cast<std::size_t>(between(0, 3))];
        document_ = testing::resize::makePatternDocument(width, height, mode, *context_);
        document_->undoStack().setMaxOperations(config.maxOperations);
        document_->undoStack().setMemoryBudget(config.memoryBudget);
        log("document " + std::to_string(width) + " x " + std::to_string(height) + ", mode " +
            std::to_string(rawValue(mode)));
        const Capture start = capture(*document_);
        states_.push_back(start.history);
        adoptRunningState(start);
        const UndoStack* stack = &document_->undoStack();
        // What the operations count at each report of a command's push: the last one before
        // the stack trims holds what the trim counts (costs follow the textures they name, and
        // a command changes those before it pushes).
        QObject::connect(stack, &UndoStack::operationsChanged, &observer_, [this, stack] {
            if (recordsCosts_)
                reportedCosts_.push_back(
                    countedCosts(static_cast<std::int64_t>(stack->operations().size())));
        });
        // Whoever hears of a change reads the stack (the Edit menu its titles): it must be
        // consistent at every report.
        for (const auto signal : {&UndoStack::operationsChanged, &UndoStack::currentIndexChanged}) {
            QObject::connect(stack, signal, &observer_, [this, stack] {
                const std::int64_t count = static_cast<std::int64_t>(stack->operations().size());
                if (stack->currentIndex() < -1 || stack->currentIndex() >= count) {
                    fail("the stack reported a change with the index " +
                         std::to_string(stack->currentIndex()) + " for " + std::to_string(count) +
                         " operations");
                    return;
                }
                (void)stack->undoMenuTitle();
                (void)stack->redoMenuTitle();
            });
        }
    }

    ~Session() {
        hold_.reset();
        BackgroundCompressor::shared().waitUntilIdle();
        EditorState::shared().setPixelClipboard(std::nullopt);
    }

    void run() {
        const int steps = config_.steps * stepFactor();
        for (step_ = 1; step_ <= steps && !failed_; ++step_)
            randomStep();
        step_ = steps;
        if (!failed_)
            undoAndRedoEverything();
        if (!failed_)
            settle();
        if (!failed_)
            undoAndRedoEverything();
    }

    bool failed() const { return failed_; }
    std::int64_t reachedOperations() const { return maxReached_; }
    std::int64_t memoryTrims() const { return memoryTrims_; }

private:
    // ---- randomness ----

    std::int64_t between(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
    }
    bool chance(double probability) {
        return std::uniform_real_distribution<double>(0, 1)(random_) < probability;
    }
    template <class T>
    const T& oneOf(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(
            between(0, static_cast<std::int64_t>(items.size()) - 1))];
    }

    // ---- the tree ----

    std::vector<LayerNode> nodes() const {
        std::vector<LayerNode> out;
        std::function<void(const std::vector<LayerNode>&)> walk =
            [&](const std::vector<LayerNode>& list) {
                for (const LayerNode& node : list) {
                    out.push_back(node);
                    if (node.isFolder())
                        walk(node.folder()->children());
                }
            };
        walk(document_->rootNodes());
        return out;
    }
    std::vector<LayerPtr> layers() const { return Document::allLayers(document_->rootNodes()); }
    std::vector<LayerPtr> maskedLayers() const {
        std::vector<LayerPtr> out;
        for (const LayerPtr& layer : layers()) {
            if (layer->mask())
                out.push_back(layer);
        }
        return out;
    }
    std::vector<LayerNode> folders() const {
        std::vector<LayerNode> out;
        for (const LayerNode& node : nodes()) {
            if (node.isFolder())
                out.push_back(node);
        }
        return out;
    }
    // The selected node with the given probability (when there is one), else any node.
    LayerNode pickNode(const std::vector<LayerNode>& all, double selectedProbability) {
        if (chance(selectedProbability)) {
            if (const std::optional<LayerNode> selected = document_->selectedLayer())
                return *selected;
        }
        return oneOf(all);
    }
    static std::int64_t subtreeSize(const LayerNode& node) {
        if (!node.isFolder())
            return 1;
        std::int64_t count = 1;
        for (const LayerNode& child : node.folder()->children())
            count += subtreeSize(child);
        return count;
    }
    static QString nameOf(const LayerNode& node) {
        return node.isFolder() ? node.folder()->name() : node.layer()->name();
    }
    std::string named(const LayerNode& node) const { return '"' + text(nameOf(node)) + '"'; }

    // ---- logging and failing ----

    void log(std::string entry) {
        history_.push_back("step " + std::to_string(step_) + ": " + std::move(entry));
        if (history_.size() > 40)
            history_.pop_front();
    }

    void fail(const std::string& what) {
        if (failed_)
            return;
        failed_ = true;
        std::ostringstream out;
        out << config_.name << ", seed " << seed_ << ", step " << step_ << ": " << what
            << "\n  stack: " << document_->undoStack().operations().size() << " operations, index "
            << document_->undoStack().currentIndex() << "; model index " << index_ << " of "
            << records_.size() << "\n  the last steps:\n";
        for (const std::string& entry : history_)
            out << "    " << entry << "\n";
        ADD_FAILURE() << out.str();
    }

    // ---- checks ----

    // The document shows the model's state at its index, and the running state.
    void checkState(const Capture& actual, const std::string& when) {
        if (failed_)
            return;
        if (auto diff = difference(actual.history, states_[static_cast<std::size_t>(index_ + 1)]))
            return fail(when + ": the document differs from the state at index " +
                        std::to_string(index_) + ": " + *diff);
        if (auto diff = difference(actual.selection, selection_))
            return fail(when + ": " + *diff);
        if (actual.view.selectedNode != selectedNode_) {
            return fail(when + ": the selected node is " +
                        describe(actual.view.selectedNode, actual.history) + " instead of " +
                        describe(selectedNode_, actual.history));
        }
        for (const auto& [id, view] : actual.view.layers) {
            const auto expected = layerViews_.find(id);
            if (expected == layerViews_.end() || expected->second != view) {
                return fail(when + ": the mask selection or link of " +
                            describe(id, actual.history) + " changed");
            }
        }
        if (!testing::resize::consistent(*document_))
            fail(when + ": textures do not match the canvas");
    }

    void adoptRunningState(const Capture& actual) {
        selection_ = actual.selection;
        selectedNode_ = actual.view.selectedNode;
        for (const auto& [id, view] : actual.view.layers)
            layerViews_[id] = view;
    }

    // What each of the oldest operations counts towards the budget when the stack trims: its
    // cost once settled, nothing while its snapshots are still compressing.
    std::vector<std::int64_t> countedCosts(std::int64_t count) const {
        std::vector<std::int64_t> costs;
        for (std::int64_t i = 0; i < count; ++i) {
            const UndoableOperation& operation =
                *document_->undoStack().operations()[static_cast<std::size_t>(i)];
            costs.push_back(operation.memoryCostSettled() ? operation.memoryCost() : 0);
        }
        return costs;
    }

    // The number of oldest operations the stack's limits drop from operations counting costs,
    // of which the first done are done: those past the count, then as many as bring the rest
    // within the budget, the newest always kept, and never one that is undone.
    std::int64_t trimmedBy(const std::vector<std::int64_t>& costs, std::int64_t done) const {
        const std::int64_t count = static_cast<std::int64_t>(costs.size());
        std::int64_t dropped =
            std::min(std::max<std::int64_t>(count - config_.maxOperations, 0), done);
        std::int64_t total = 0;
        for (std::int64_t i = dropped; i < count; ++i)
            total += costs[static_cast<std::size_t>(i)];
        while (total > config_.memoryBudget && count - dropped >= 2 && dropped < done)
            total -= costs[static_cast<std::size_t>(dropped++)];
        return dropped;
    }

    // Follows the stack's trimming, which must drop expectedDrop operations: its oldest, the
    // very ones the model holds first, keeping the rest in order. Checks its index and the
    // steps the Edit menu offers.
    void followStack(std::int64_t expectedDrop = 0) {
        const UndoStack& stack = document_->undoStack();
        const auto& operations = stack.operations();
        const std::int64_t count = static_cast<std::int64_t>(operations.size());
        const std::int64_t dropped = static_cast<std::int64_t>(records_.size()) - count;
        if (dropped != expectedDrop) {
            return fail("the stack dropped " + std::to_string(dropped) +
                        " operations where its limits drop " + std::to_string(expectedDrop));
        }
        if (dropped > 0) {
            records_.erase(records_.begin(), records_.begin() + dropped);
            states_.erase(states_.begin(), states_.begin() + dropped);
            index_ = std::max<std::int64_t>(index_ - dropped, -1);
            if (count < config_.maxOperations)
                ++memoryTrims_;
        }
        for (std::int64_t i = 0; i < count; ++i) {
            if (operations[static_cast<std::size_t>(i)].get() !=
                records_[static_cast<std::size_t>(i)].operation) {
                return fail("operation " + std::to_string(i) + " of the stack (" +
                            text(operations[static_cast<std::size_t>(i)]->actionName()) +
                            ") is not the recorded one (" +
                            text(records_[static_cast<std::size_t>(i)].actionName) + ")");
            }
        }
        if (stack.currentIndex() != index_) {
            return fail("the stack's index is " + std::to_string(stack.currentIndex()) +
                        " instead of " + std::to_string(index_));
        }
        if (count > stack.maxOperations())
            return fail("the stack holds " + std::to_string(count) + " operations");
        const std::optional<QString> undoName =
            index_ >= 0 ? std::optional(records_[static_cast<std::size_t>(index_)].actionName)
                        : std::nullopt;
        const std::optional<QString> redoName =
            index_ + 1 < count
                ? std::optional(records_[static_cast<std::size_t>(index_ + 1)].actionName)
                : std::nullopt;
        if (stack.undoActionName() != undoName || stack.redoActionName() != redoName)
            return fail("the Edit menu offers other steps than the stack's index designates");
        if (index_ < -1 || index_ >= count)
            return fail("the stack's index is out of range");
        maxReached_ = std::max(maxReached_, count);
    }

    // Once every cost has landed, the stack keeps within its budget, or holds one operation, or
    // has no done operation left to drop. Right after a push whose own snapshots were still held
    // back when the stack trimmed, that holds for the operations before the newest (every one
    // of them had landed then).
    void checkBudget(bool newestUncounted = false) {
        const UndoStack& stack = document_->undoStack();
        if (stack.operations().size() <= 1 || stack.currentIndex() < 0 ||
            (!newestUncounted && stack.waitsForSettledCosts()))
            return;
        std::int64_t total = stack.totalMemoryCost();
        if (newestUncounted)
            total -= stack.operations().back()->memoryCost();
        if (total > stack.memoryBudget()) {
            fail("the stack holds " + std::to_string(total) + " bytes" +
                 (newestUncounted ? " before its newest operation" : "") + ", over its budget of " +
                 std::to_string(stack.memoryBudget()));
        }
    }

    // Where compression is held back or waited for, a step outside a longer hold runs held
    // back, and its compressions land right after it: what the stack counts when it trims then
    // never depends on timing.
    void holdStep(std::optional<BackgroundCompressor::Hold>& hold) {
        if (config_.compression == SessionConfig::Compression::heldOrWaited && !hold_)
            hold.emplace(BackgroundCompressor::shared());
    }
    static bool land(std::optional<BackgroundCompressor::Hold>& hold) {
        if (!hold)
            return false;
        hold.reset();
        BackgroundCompressor::shared().waitUntilIdle();
        return true;
    }

    // ---- the kinds of step ----

    struct StackMark {
        std::vector<const UndoableOperation*> operations;
        std::int64_t index = -1;
        friend bool operator==(const StackMark&, const StackMark&) = default;
    };
    StackMark mark() const {
        StackMark out;
        for (const auto& operation : document_->undoStack().operations())
            out.operations.push_back(operation.get());
        out.index = document_->undoStack().currentIndex();
        return out;
    }

    // Runs a command. run returns whether the command says it changed the document, when it
    // says so.
    void command(const std::string& what, const Effects& effects,
                 const std::function<std::optional<bool>()>& run,
                 const CommandOptions& options = {}) {
        std::optional<BackgroundCompressor::Hold> stepHold;
        holdStep(stepHold);
        const Capture before = capture(*document_);
        const StackMark marked = mark();
        reportedCosts_.clear();
        recordsCosts_ = true;
        const std::optional<bool> claimed = run();
        recordsCosts_ = false;
        const Capture after = capture(*document_);
        const bool recorded = mark() != marked;
        if (!recorded) {
            log(what + ": nothing recorded");
            if (claimed.value_or(false))
                return fail(what + " says it changed the document but recorded nothing");
            if (auto diff = difference(after.history, before.history))
                return fail(what + " recorded nothing but changed the document: " + *diff);
            const bool unselectedMaskRewritten = options.mayRewriteUnselectedMask &&
                                                 !before.selection.flags.hasSelection &&
                                                 after.selection.flags == before.selection.flags &&
                                                 after.selection.width == before.selection.width &&
                                                 after.selection.height == before.selection.height;
            if (unselectedMaskRewritten)
                selection_ = after.selection;
            else if (auto diff = difference(after.selection, before.selection))
                return fail(what + " recorded nothing but changed the " + *diff);
            if (after.view != before.view)
                return fail(what + " recorded nothing but changed the selected node or a mask");
            return;
        }
        if (options.recordsNothing)
            return fail(what + " recorded an operation");
        if (claimed && !*claimed)
            return fail(what + " says it changed nothing but recorded an operation");

        const UndoStack& stack = document_->undoStack();
        const UndoableOperation* operation =
            stack.currentIndex() >= 0
                ? stack.operations()[static_cast<std::size_t>(stack.currentIndex())].get()
                : nullptr;
        if (operation == nullptr)
            return fail(what + " left no operation at the stack's index");
        log(what + ": recorded \"" + text(operation->actionName()) + "\"");

        // The redo tail goes; the new step follows the current index.
        records_.resize(static_cast<std::size_t>(index_ + 1));
        states_.resize(static_cast<std::size_t>(index_ + 2));
        Record* previous = index_ >= 0 ? &records_.back() : nullptr;
        const std::optional<QUuid>& opacityNode = options.opacityNode;
        const bool merges =
            opacityNode && previous != nullptr && previous->opacityNode == opacityNode;
        // What the stack counted when it trimmed: the last report with every operation in.
        // Nothing lands meanwhile where that matters: with a tiny budget every step is held
        // back or waited for, and the default budget is never reached.
        const std::size_t untrimmed = records_.size() + (merges ? 0 : 1);
        const auto counted =
            std::find_if(reportedCosts_.rbegin(), reportedCosts_.rend(),
                         [untrimmed](const auto& costs) { return costs.size() == untrimmed; });
        if (counted == reportedCosts_.rend())
            return fail(what + " was recorded without a report of the whole list");
        if (merges) {
            // The stack merges it into the previous opacity change of the same node.
            previous->operation = operation;
            previous->command += " + " + what;
            states_.back() = after.history;
        } else {
            Record record;
            record.operation = operation;
            record.actionName = operation->actionName();
            record.command = what;
            record.opacityNode = opacityNode;
            effects(record, before, after);
            records_.push_back(std::move(record));
            states_.push_back(after.history);
            ++index_;
        }
        adoptRunningState(after);
        // A push leaves every operation done.
        followStack(trimmedBy(*counted, static_cast<std::int64_t>(counted->size())));
        if (failed_)
            return;
        checkBudget();
        if (land(stepHold))
            checkBudget(true);
    }

    void undo() {
        std::optional<BackgroundCompressor::Hold> stepHold;
        holdStep(stepHold);
        if (index_ < 0) {
            const StackMark marked = mark();
            log("undo with nothing to undo");
            if (!document_->undo().ok())
                return fail("undo with nothing to undo failed");
            if (mark() != marked)
                return fail("undo with nothing to undo changed the stack");
            return checkState(capture(*document_), "after undo with nothing to undo");
        }
        const Record& record = records_[static_cast<std::size_t>(index_)];
        log("undo \"" + text(record.actionName) + "\" (" + record.command + ")");
        const StackMark marked = mark();
        const UndoStepResult result = document_->undo();
        if (!result.ok())
            return fail("undo failed: " + text(result.failureMessage.value_or(QString())));
        --index_;
        if (record.selection == Record::SelectionEffect::restoresRecorded)
            selection_ = record.selectionBefore;
        else if (record.selection == Record::SelectionEffect::empties)
            selection_ = emptySelection(states_[static_cast<std::size_t>(index_ + 1)].width,
                                        states_[static_cast<std::size_t>(index_ + 1)].height);
        if (record.selectsOnUndo)
            selectedNode_ = *record.selectsOnUndo;
        if (record.unselectsMaskOnUndo)
            layerViews_[*record.unselectsMaskOnUndo].maskSelected = false;
        StackMark expected = marked;
        expected.index = index_;
        if (mark() != expected)
            return fail("undo changed the stack's operations or index");
        followStack();
        checkState(capture(*document_), "after undo");
        land(stepHold);
    }

    void redo() {
        std::optional<BackgroundCompressor::Hold> stepHold;
        holdStep(stepHold);
        const std::int64_t count = static_cast<std::int64_t>(records_.size());
        if (index_ >= count - 1) {
            const StackMark marked = mark();
            log("redo with nothing to redo");
            if (!document_->redo().ok())
                return fail("redo with nothing to redo failed");
            if (mark() != marked)
                return fail("redo with nothing to redo changed the stack");
            return checkState(capture(*document_), "after redo with nothing to redo");
        }
        const Record& record = records_[static_cast<std::size_t>(index_ + 1)];
        log("redo \"" + text(record.actionName) + "\" (" + record.command + ")");
        const StackMark marked = mark();
        const UndoStepResult result = document_->redo();
        if (!result.ok())
            return fail("redo failed: " + text(result.failureMessage.value_or(QString())));
        ++index_;
        if (record.selection == Record::SelectionEffect::restoresRecorded)
            selection_ = record.selectionAfter;
        else if (record.selection == Record::SelectionEffect::empties)
            selection_ = emptySelection(states_[static_cast<std::size_t>(index_ + 1)].width,
                                        states_[static_cast<std::size_t>(index_ + 1)].height);
        if (record.selectsOnRedo)
            selectedNode_ = *record.selectsOnRedo;
        if (record.unselectsMaskOnRedo)
            layerViews_[*record.unselectsMaskOnRedo].maskSelected = false;
        StackMark expected = marked;
        expected.index = index_;
        if (mark() != expected)
            return fail("redo changed the stack's operations or index");
        followStack();
        checkState(capture(*document_), "after redo");
        land(stepHold);
    }

    // Back to the oldest state the stack reaches, and forward to the newest.
    void undoAndRedoEverything() {
        log("undo everything");
        while (index_ >= 0 && !failed_)
            undo();
        log("redo everything");
        while (index_ < static_cast<std::int64_t>(records_.size()) - 1 && !failed_)
            redo();
    }

    // Changes the user makes without a record: they change only what the model runs per step.
    void click(const std::string& what, const std::function<void()>& change) {
        log(what);
        const StackMark marked = mark();
        change();
        const Capture after = capture(*document_);
        if (mark() != marked)
            return fail(what + " changed the stack");
        adoptRunningState(after);
        checkState(after, "after " + what);
    }

    // Lets the compressions land and the stack trim again for their real sizes.
    void settle() {
        log("let the compressions land");
        hold_.reset();
        BackgroundCompressor::shared().waitUntilIdle();
        UndoStack& stack = document_->undoStack();
        if (!stack.waitsForSettledCosts())
            return followStack();
        // The stack trims again, now counting every cost.
        const std::int64_t expectedDrop =
            trimmedBy(countedCosts(static_cast<std::int64_t>(records_.size())), index_ + 1);
        if (!QTest::qWaitFor([&stack] { return !stack.waitsForSettledCosts(); }, 5000))
            return fail("the stack still waits for costs that have landed");
        followStack(expectedDrop);
        if (failed_)
            return;
        checkBudget();
        checkState(capture(*document_), "after the costs landed");
    }

    // ---- commands ----

    void fillCommand() {
        static const std::vector<gpu::Rgba> colors = {{1, 0, 0, 1},
                                                      {0.2f, 0.6f, 0.9f, 1},
                                                      {0, 0, 0, 1},
                                                      {1, 1, 1, 0.5f},
                                                      {0.3f, 0.8f, 0.1f, 0.25f}};
        const gpu::Rgba color = oneOf(colors);
        const bool named = chance(0.3);
        std::ostringstream what;
        what << "fill (" << color.r << ", " << color.g << ", " << color.b << ", " << color.a << ")"
             << (named ? " as \"Paint\"" : "");
        command(what.str(), noEffects, [&]() -> std::optional<bool> {
            fill(*document_, color,
                 named ? std::optional<QString>(QStringLiteral("Paint")) : std::nullopt, *context_);
            return std::nullopt;
        });
    }

    void selectionCommand() {
        Document& d = *document_;
        const gpu::GpuContext& c = *context_;
        switch (between(0, 5)) {
            case 0:
                return command("select all", selectionEffects, [&]() -> std::optional<bool> {
                    selectAll(d, c);
                    return std::nullopt;
                });
            case 1:
                return command("deselect", selectionEffects, [&]() -> std::optional<bool> {
                    deselect(d, c);
                    return std::nullopt;
                });
            case 2:
                return command("invert selection", selectionEffects, [&]() -> std::optional<bool> {
                    invertSelection(d, c);
                    return std::nullopt;
                });
            case 3: {
                if (layers().empty())
                    return selectionGesture();
                const LayerPtr layer = oneOf(layers());
                return command("select the transparency of \"" + text(layer->name()) + "\"",
                               selectionEffects, [&]() -> std::optional<bool> {
                                   selectLayerTransparency(d, *layer, c);
                                   return std::nullopt;
                               });
            }
            case 4: {
                const std::int32_t channel = static_cast<std::int32_t>(between(-1, 4));
                // The channel comes from the composited image, which the canvas would draw.
                if (chance(0.5))
                    drawComposite();
                return command("select channel " + std::to_string(channel), selectionEffects,
                               [&]() -> std::optional<bool> {
                                   selectChannel(d, channel, c);
                                   return std::nullopt;
                               });
            }
            default: {
                const std::vector<LayerPtr> masked = maskedLayers();
                if (masked.empty())
                    return selectionGesture();
                const LayerPtr layer = oneOf(masked);
                return command("select the mask of \"" + text(layer->name()) + "\"",
                               selectionEffects, [&]() -> std::optional<bool> {
                                   selectMask(d, *layer->mask(), c);
                                   return std::nullopt;
                               });
            }
        }
    }

    // A gesture of the selection tools, recorded as they record it: a new shape, or one
    // combined with the selection (added, subtracted, intersected).
    void selectionGesture() {
        Document& d = *document_;
        const gpu::GpuContext& c = *context_;
        const std::int64_t w = d.canvasWidth();
        const std::int64_t h = d.canvasHeight();
        const int shape = static_cast<int>(between(0, 2));
        const int combination = static_cast<int>(between(0, 3));
        const std::int64_t x = between(-2, w);
        const std::int64_t y = between(-2, h);
        const std::int64_t sw = between(0, w + 2);
        const std::int64_t sh = between(0, h + 2);
        const float feather = chance(0.3) ? 1.5f : 0.0f;
        static const char* const shapeNames[] = {"Rectangle Select", "Ellipse Select",
                                                 "Polygonal Lasso Select"};
        static const char* const combinationNames[] = {"new", "added", "subtracted", "intersected"};
        std::ostringstream what;
        what << shapeNames[shape] << " " << combinationNames[combination] << " at (" << x << ", "
             << y << ") size " << sw << " x " << sh << " feather " << feather;
        const auto draw = [&](Selection& selection) {
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            const float fw = static_cast<float>(sw);
            const float fh = static_cast<float>(sh);
            if (shape == 0)
                return selection.selectRect(x, y, sw, sh, feather, c);
            if (shape == 1)
                return selection.selectEllipse(fx + fw / 2, fy + fh / 2, fw / 2, fh / 2, feather,
                                               c);
            const std::array<gpu::PolygonPoint, 3> points = {
                gpu::PolygonPoint{fx, fy}, gpu::PolygonPoint{fx + fw, fy + fh / 2},
                gpu::PolygonPoint{fx + fw / 3, fy + fh}};
            return selection.selectPolygon(points, c);
        };
        command(what.str(), selectionEffects,
                [&]() -> std::optional<bool> {
                    if (!d.selection())
                        d.setSelection(Selection::create(w, h, c));
                    std::unique_ptr<SelectionChangeOperation> operation =
                        SelectionChangeOperation::create(QString::fromLatin1(shapeNames[shape]), d,
                                                         c);
                    if (!operation)
                        return std::nullopt;
                    Selection& selection = *d.selection();
                    if (selection.hasSelection() && combination != 0) {
                        SelectionPtr drawn = Selection::create(w, h, c);
                        if (!draw(*drawn))
                            c.fillMask(*drawn->maskTexture()->texture(), 0.0f);
                        gpu::Texture& mask = *selection.maskTexture()->texture();
                        gpu::Texture& other = *drawn->maskTexture()->texture();
                        if (combination == 1)
                            c.addMasks(mask, other);
                        else if (combination == 2)
                            c.subtractMasks(mask, other);
                        else
                            c.intersectMasks(mask, other);
                    } else {
                        selection.deselect(c);
                        draw(selection);
                    }
                    operation->captureAfter();
                    // From no selection to no selection there is nothing to undo.
                    if (!operation->flagsBefore().hasSelection && !selection.hasSelection())
                        return std::nullopt;
                    d.undoStack().push(std::move(operation));
                    return std::nullopt;
                },
                {.mayRewriteUnselectedMask = true});
    }

    // Writes an image with a uniform border into the composited texture, as compositing a
    // document with content inside a plain frame would.
    void drawComposite() {
        gpu::Texture& composited = *document_->compositedTexture();
        const std::int64_t w = composited.width();
        const std::int64_t h = composited.height();
        const std::int64_t x0 = between(0, w - 1);
        const std::int64_t y0 = between(0, h - 1);
        const std::int64_t x1 = between(x0, w - 1);
        const std::int64_t y1 = between(y0, h - 1);
        const std::uint8_t level = static_cast<std::uint8_t>(between(1, 3) * 0x10);
        const std::size_t bpp = composited.bytesPerPixel();
        for (std::int64_t y = 0; y < h; ++y) {
            std::byte* row = composited.deviceRow(y);
            for (std::int64_t x = 0; x < w; ++x) {
                const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
                std::memset(row + static_cast<std::size_t>(x) * bpp,
                            inside ? level + static_cast<int>((x + y) % 4) : 0, bpp);
            }
        }
    }

    void treeCommand() {
        Document& d = *document_;
        const gpu::GpuContext& c = *context_;
        const std::vector<LayerNode> all = nodes();
        const bool crowded = all.size() >= 12;
        // Deleting a folder may take the last layer with it.
        const std::int64_t kind = all.empty() ? between(0, 1) : between(0, 5);
        switch (kind) {
            case 0:
                if (crowded)
                    break;
                return command("add layer", insertionEffects, [&]() -> std::optional<bool> {
                    return addLayer(d, QStringLiteral("Layer"), c);
                });
            case 1:
                if (crowded)
                    break;
                return command("add folder", insertionEffects, [&]() -> std::optional<bool> {
                    return addFolder(d, QStringLiteral("Folder"));
                });
            case 2: {
                const LayerNode node = pickNode(all, 0.3);
                if (crowded || static_cast<std::int64_t>(all.size()) + subtreeSize(node) > 16)
                    break;
                return command("duplicate " + named(node), insertionEffects,
                               [&]() -> std::optional<bool> {
                                   return duplicateSelectedNode(d, node.id(), c);
                               });
            }
            case 3: {
                // Any node, a folder and an unknown id among the targets.
                const LayerNode node = oneOf(all);
                const std::vector<LayerNode> targets = folders();
                const bool toFolder = !targets.empty() && chance(0.8);
                const QUuid target = toFolder ? oneOf(targets).id() : oneOf(all).id();
                return command(
                    "move " + named(node) + " into " + describe(target, capture(d).history),
                    moveEffects(node.id()),
                    [&]() -> std::optional<bool> { return moveNode(d, node.id(), target); });
            }
            case 4: {
                const LayerNode node = oneOf(all);
                const std::vector<LayerNode> targets = folders();
                std::optional<QUuid> parent;
                if (!targets.empty() && chance(0.6))
                    parent = oneOf(targets).id();
                else if (chance(0.2))
                    parent = oneOf(all).id();
                const std::int64_t index = between(-1, 5);
                return command("move " + named(node) + " to index " + std::to_string(index) +
                                   " of " + describe(parent, capture(d).history),
                               moveEffects(node.id()), [&]() -> std::optional<bool> {
                                   const bool moved = moveNodeToIndex(d, node.id(), index, parent);
                                   // The outline selects the dropped node and marks the change.
                                   if (moved) {
                                       d.setSelectedNodeID(node.id());
                                       d.setIsDirty(true);
                                   }
                                   return moved;
                               });
            }
            default:
                break;
        }
        const LayerNode node = pickNode(all, 0.5);
        command("delete " + named(node), insertionEffects,
                [&]() -> std::optional<bool> { return deleteSelectedNode(d, node.id()); });
    }

    void maskCommand() {
        Document& d = *document_;
        const gpu::GpuContext& c = *context_;
        if (layers().empty())
            return treeCommand();
        const LayerPtr layer = oneOf(layers());
        const std::string name = '"' + text(layer->name()) + '"';
        switch (between(0, 2)) {
            case 0:
                return command("add a mask to " + name, maskAddedEffects(layer->id()),
                               [&]() -> std::optional<bool> {
                                   addLayerMask(d, layer, c);
                                   return std::nullopt;
                               });
            case 1:
                return command("apply the mask of " + name, maskTakenEffects(layer->id()),
                               [&]() -> std::optional<bool> {
                                   applyLayerMask(d, layer, c);
                                   return std::nullopt;
                               });
            default:
                return command("remove the mask of " + name, maskTakenEffects(layer->id()),
                               [&]() -> std::optional<bool> {
                                   removeLayerMask(d, layer);
                                   return std::nullopt;
                               });
        }
    }

    // The property edits of the panels, recorded as they record them.
    void propertyCommand() {
        Document& d = *document_;
        const std::vector<LayerNode> all = nodes();
        if (all.empty())
            return treeCommand();
        // Opacity edits come in runs on one node, which the stack merges.
        std::optional<LayerNode> last;
        if (lastOpacityNode_ && chance(0.5))
            last = Document::findNode(*lastOpacityNode_, d.rootNodes());
        const LayerNode node = last ? *last : oneOf(all);
        const QUuid id = node.id();
        const auto opacity = [&node] {
            return node.isFolder() ? node.folder()->opacity() : node.layer()->opacity();
        };
        const auto blendMode = [&node] {
            return node.isFolder() ? node.folder()->blendMode() : node.layer()->blendMode();
        };
        const auto visible = [](const LayerNode& n) {
            return n.isFolder() ? n.folder()->isVisible() : n.layer()->isVisible();
        };
        const auto locked = [&node] {
            return node.isFolder() ? node.folder()->isLocked() : node.layer()->isLocked();
        };
        switch (between(0, 4)) {
            case 0: {
                static const std::vector<float> values = {0.0f, 0.25f, 0.5f, 0.8f, 1.0f};
                const float start = opacity();
                const float end = oneOf(values);
                lastOpacityNode_ = id;
                return command("opacity of " + named(node) + " to " + std::to_string(end),
                               noEffects,
                               [&]() -> std::optional<bool> {
                                   if (start == end)
                                       return std::nullopt;
                                   d.undoStack().pushAndApply(
                                       std::make_unique<OpacityChangeOperation>(d, id, start, end));
                                   d.setIsDirty(true);
                                   return std::nullopt;
                               },
                               {.opacityNode = id});
            }
            case 1: {
                const BlendMode from = blendMode();
                const BlendMode to = kAllBlendModes[static_cast<std::size_t>(between(0, 7))];
                return command(
                    "blend mode of " + named(node) + " to " + std::to_string(rawValue(to)),
                    noEffects, [&]() -> std::optional<bool> {
                        if (from == to)
                            return std::nullopt;
                        auto operation =
                            std::make_unique<BlendModeChangeOperation>(d, id, from, to);
                        BlendModeChangeOperation* record = operation.get();
                        d.undoStack().pushAndApply(std::move(operation),
                                                   [record] { record->applyNewValue(); });
                        d.setIsDirty(true);
                        return std::nullopt;
                    });
            }
            case 2: {
                static const std::vector<QString> names = {QStringLiteral("Sky"),
                                                           QStringLiteral("Layer"),
                                                           QStringLiteral("Top"), QString()};
                const QString from = nameOf(node);
                const QString to = oneOf(names);
                return command("rename " + named(node) + " to \"" + text(to) + "\"", noEffects,
                               [&]() -> std::optional<bool> {
                                   if (to.isEmpty() || to == from)
                                       return std::nullopt;
                                   auto operation =
                                       std::make_unique<NameChangeOperation>(d, id, from, to);
                                   NameChangeOperation* record = operation.get();
                                   d.undoStack().pushAndApply(std::move(operation),
                                                              [record] { record->redo(); });
                                   d.setIsDirty(true);
                                   return std::nullopt;
                               });
            }
            case 3: {
                // A paint across the eye buttons: the first row toggles, the others take its
                // new value; rows that already have it are not recorded.
                std::vector<LayerNode> rows = {node};
                for (std::int64_t more = between(0, 2); more > 0; --more)
                    rows.push_back(oneOf(all));
                const bool value = !visible(node);
                return command(
                    "visibility of " + std::to_string(rows.size()) + " rows from " + named(node) +
                        " to " + (value ? "shown" : "hidden"),
                    noEffects, [&]() -> std::optional<bool> {
                        std::vector<BatchVisibilityChangeOperation::Change> changes;
                        for (const LayerNode& row : rows) {
                            const bool old = visible(row);
                            if (old == value)
                                continue;
                            VisibilityChangeOperation(d, row.id(), old, value).redo();
                            changes.push_back({row.id(), old});
                        }
                        if (changes.empty())
                            return std::nullopt;
                        d.undoStack().push(std::make_unique<BatchVisibilityChangeOperation>(
                            d, std::move(changes), value));
                        d.setIsDirty(true);
                        return std::nullopt;
                    });
            }
            default: {
                const bool old = locked();
                return command("lock of " + named(node), noEffects, [&]() -> std::optional<bool> {
                    auto operation = std::make_unique<LockChangeOperation>(d, id, old, !old);
                    LockChangeOperation* record = operation.get();
                    d.undoStack().pushAndApply(std::move(operation), [record] { record->redo(); });
                    d.setIsDirty(true);
                    return std::nullopt;
                });
            }
        }
    }

    void clipboardCommand() {
        Document& d = *document_;
        const gpu::GpuContext& c = *context_;
        switch (between(0, 2)) {
            case 0:
                return command("copy", noEffects,
                               [&]() -> std::optional<bool> {
                                   copySelection(d, c);
                                   return std::nullopt;
                               },
                               {.recordsNothing = true});
            case 1:
                return command("cut", noEffects, [&]() -> std::optional<bool> {
                    cutSelection(d, c);
                    return std::nullopt;
                });
            default:
                if (nodes().size() >= 14)
                    return;
                return command("paste", insertionEffects,
                               [&]() -> std::optional<bool> { return pasteAsNewLayer(d, c); });
        }
    }

    void canvasCommand() {
        Document& d = *document_;
        const gpu::GpuContext& c = *context_;
        const std::int64_t w = d.canvasWidth();
        const std::int64_t h = d.canvasHeight();
        switch (between(0, 5)) {
            case 0:
                // Mostly with something selected to crop to.
                if ((!d.selection() || !d.selection()->hasSelection()) && chance(0.7)) {
                    selectionGesture();
                    if (failed_)
                        return;
                }
                return command("crop to the selection", canvasEffects,
                               [&]() -> std::optional<bool> { return cropToSelection(d, c); });
            case 1:
                if (chance(0.7))
                    drawComposite();
                return command("trim", canvasEffects,
                               [&]() -> std::optional<bool> { return trim(d, c); });
            case 2: {
                const std::int64_t x = between(0, w - 1);
                const std::int64_t y = between(0, h - 1);
                const std::int64_t cw = chance(0.2) ? w - x : between(1, w - x);
                const std::int64_t ch = chance(0.2) ? h - y : between(1, h - y);
                std::ostringstream what;
                what << "crop to (" << x << ", " << y << ") size " << cw << " x " << ch;
                return command(what.str(), canvasEffects, [&]() -> std::optional<bool> {
                    return cropCanvas(d, x, y, cw, ch, QStringLiteral("Crop"), c);
                });
            }
            case 3: {
                const std::int64_t nw = chance(0.15) ? w : between(3, 24);
                const std::int64_t nh = chance(0.15) ? h : between(2, 16);
                const std::int64_t ax = between(-1, 1);
                const std::int64_t ay = between(-1, 1);
                std::ostringstream what;
                what << "canvas size " << nw << " x " << nh << " anchored " << ax << ", " << ay;
                return command(what.str(), canvasEffects, [&]() -> std::optional<bool> {
                    return resizeCanvas(d, nw, nh, ax, ay, c);
                });
            }
            case 4: {
                const std::int64_t nw = chance(0.15) ? w : between(3, 24);
                const std::int64_t nh = chance(0.15) ? h : between(2, 16);
                const auto method = static_cast<gpu::ResampleMethod>(between(0, 2));
                std::ostringstream what;
                what << "image size " << nw << " x " << nh << " method "
                     << static_cast<int>(method);
                return command(what.str(), canvasEffects, [&]() -> std::optional<bool> {
                    return resizeImage(d, nw, nh, method, c);
                });
            }
            default: {
                const ColorMode mode = kAllColorModes[static_cast<std::size_t>(between(0, 3))];
                return command(
                    "colour mode " + std::to_string(rawValue(mode)), noEffects,
                    [&]() -> std::optional<bool> { return changeColorMode(d, mode, c); });
            }
        }
    }

    void userClick() {
        Document& d = *document_;
        const std::vector<LayerPtr> masked = maskedLayers();
        // Mostly the mask thumbnail, so that fills and inversions reach masks too.
        const std::int64_t roll = between(0, 9);
        const int kind = masked.empty() || roll < 3 ? 0 : roll < 8 ? 1 : 2;
        if (nodes().empty())
            return treeCommand();
        if (kind == 0) {
            const LayerNode node = oneOf(nodes());
            return click("select " + named(node), [&] { d.setSelectedNodeID(node.id()); });
        }
        const LayerPtr layer = oneOf(masked);
        if (kind == 1) {
            const bool maskSelected = chance(0.75);
            return click(std::string(maskSelected ? "select the mask of \"" : "select \"") +
                             text(layer->name()) + "\"",
                         [&] {
                             layer->setIsMaskSelected(maskSelected);
                             d.setSelectedNodeID(layer->id());
                         });
        }
        click("toggle the mask link of \"" + text(layer->name()) + "\"",
              [&] { layer->setIsMaskLinked(!layer->isMaskLinked()); });
    }

    // Holds compression back across stretches of steps, or lets it land.
    void compressionStep() {
        if (config_.compression == SessionConfig::Compression::heldOrWaited) {
            if (!hold_) {
                log("hold compression back");
                hold_.emplace(BackgroundCompressor::shared());
            } else if (chance(0.5)) {
                // Costs may land with steps undone, which the trim then must keep.
                for (std::int64_t undos = chance(0.5) ? between(0, index_ + 1) : 0;
                     undos > 0 && !failed_; --undos)
                    undo();
                if (!failed_)
                    settle();
            } else {
                log("let compression go on");
                hold_.reset();
                BackgroundCompressor::shared().waitUntilIdle();
            }
            return;
        }
        log("process events");
        QCoreApplication::processEvents();
        followStack();
    }

    void randomStep() {
        // Where compression is held back, stretches of held steps come and go more often.
        if (config_.compression == SessionConfig::Compression::heldOrWaited && chance(0.03))
            return compressionStep();
        // Weights per thousand.
        const std::int64_t roll = between(0, 999);
        if (roll < 170)
            return undo();
        // Redo mostly when there is something to redo.
        if (roll < 260)
            return index_ + 1 < static_cast<std::int64_t>(records_.size()) || chance(0.1) ? redo()
                                                                                          : undo();
        if (roll < 270)
            return undoAndRedoEverything();
        if (roll < 285)
            return compressionStep();
        if (roll < 365)
            return userClick();
        if (roll < 445)
            return fillCommand();
        if (roll < 475)
            return command("clear", noEffects, [&]() -> std::optional<bool> {
                clear(*document_, *context_);
                return std::nullopt;
            });
        if (roll < 515)
            return command("invert", noEffects, [&]() -> std::optional<bool> {
                invert(*document_, *context_);
                return std::nullopt;
            });
        if (roll < 575)
            return selectionCommand();
        if (roll < 635)
            return selectionGesture();
        if (roll < 745)
            return treeCommand();
        if (roll < 815)
            return maskCommand();
        if (roll < 885)
            return propertyCommand();
        if (roll < 925)
            return clipboardCommand();
        canvasCommand();
    }

    const SessionConfig& config_;
    const std::uint32_t seed_;
    std::mt19937 random_{seed_};
    std::unique_ptr<gpu::GpuContext> context_;
    std::shared_ptr<Document> document_;
    std::optional<BackgroundCompressor::Hold> hold_;

    // The model: the state at each index the stack reaches (state i + 1 after operation i,
    // state 0 before the oldest) and what each operation's steps do to the running state.
    std::vector<HistoryState> states_;
    std::vector<Record> records_;
    std::int64_t index_ = -1;
    SelectionRecord selection_;
    std::optional<QUuid> selectedNode_;
    std::map<QUuid, LayerView> layerViews_;  // every layer seen, in the tree or not

    std::optional<QUuid> lastOpacityNode_;
    int step_ = 0;
    bool failed_ = false;
    std::deque<std::string> history_;
    std::int64_t maxReached_ = 0;
    std::int64_t memoryTrims_ = 0;
    // What the operations counted at each report during a command.
    bool recordsCosts_ = false;
    std::vector<std::vector<std::int64_t>> reportedCosts_;
    // Receives the stack's reports; gone first, before anything it reads.
    QObject observer_;
};

void PrintTo(const SessionConfig& config, std::ostream* out) {
    *out << config.name;
}

class HistoryPropertyTest : public ::testing::TestWithParam<SessionConfig> {};

TEST_P(HistoryPropertyTest, EveryReachableStateComesBackExactly) {
    const SessionConfig& config = GetParam();
    std::int64_t reached = 0;
    std::int64_t memoryTrims = 0;
    for (const std::uint32_t seed : config.seeds) {
        Session session(config, seed);
        session.run();
        if (session.failed())
            return;
        reached = std::max(reached, session.reachedOperations());
        memoryTrims += session.memoryTrims();
    }
    // The sessions went as far as the configuration means them to: to the count limit, or
    // past the memory budget.
    if (config.memoryBudget < UndoStack::kDefaultMemoryBudget)
        EXPECT_GT(memoryTrims, 0);
    else
        EXPECT_EQ(reached, config.maxOperations);
}

// Past the count limit of 100, at a count limit of 7 (also with released textures kept), and
// with a budget of a few hundred bytes: the compressed snapshots of these small documents
// take tens of bytes each, a new layer's texture several hundred, so that the budget trims
// often.
const SessionConfig kSessions[] = {
    {.name = "default limits", .seeds = {11, 12, 13}, .steps = 600},
    {.name = "seven operations", .seeds = {21, 22}, .steps = 400, .maxOperations = 7},
    {.name = "seven operations, released textures kept",
     .seeds = {23},
     .steps = 400,
     .maxOperations = 7,
     .keepsReleasedTextures = true},
    {.name = "tiny memory budget",
     .seeds = {31, 32, 33},
     .steps = 300,
     .memoryBudget = 400,
     .compression = SessionConfig::Compression::heldOrWaited},
};

INSTANTIATE_TEST_SUITE_P(Sessions, HistoryPropertyTest, ::testing::ValuesIn(kSessions),
                         [](const ::testing::TestParamInfo<SessionConfig>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             }
                             return name;
                         });

}  // namespace
}  // namespace velvik::history_session
