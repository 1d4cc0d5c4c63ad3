// A long session on the real main window: a seeded random run of tool gestures on the canvas,
// editing keys, undo and redo bursts, layer buttons, the inspector's opacity and blend-mode
// controls, tab switches, dialogs, free transform and Levels (sometimes left open while other
// documents are edited, and finished from another tab), sent as real key and mouse events.
// After every action the program must be consistent: the window alive, no dialog or edit left
// open but a Levels adjustment the session left so, the active document's history within its
// limits and the Edit menu's titles its own, every document the action did not act on
// unchanged (its history, dirty flag and tree), and each document showing the state it showed
// before at the same step of its history. Every so often, and at the end, the whole history
// is undone and redone through the Edit menu and compared state by state.
//
// The run in every test pass is short: three fixed seeds, fewer actions under the sanitizers.
// VELVIK_LONG_SESSION=1 asks for a long one with seeds of its own; VELVIK_SOAK_SEED=N replays
// the session of seed N (the seed is printed at the start and in every failure, with the tail
// of the action log and what to set to replay it); VELVIK_SOAK_TRACE=1 prints every action as
// it runs and keeps whole states, so that a mismatch says which bytes differ.
//
// Keys are never sent in the middle of a drag: what a key does to a gesture under way is not
// this test's to find out.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <random>
#include <string_view>

#include "DocumentHistoryModel.h"
#include "ShellFixture.h"
#include "app/AppActions.h"
#include "app/ContentView.h"
#include "app/DialogTestSupport.h"
#include "app/dialogs/CanvasSizeDialog.h"
#include "app/dialogs/ImageSizeDialog.h"
#include "app/dialogs/LevelsValueRow.h"
#include "app/dialogs/LevelsWindow.h"
#include "app/dialogs/NewDocumentDialog.h"
#include "canvas/CanvasView.h"
#include "canvas/tools/LassoSelectToolHandler.h"
#include "engine/ToolSlot.h"
#include "palette/ToolSlotButton.h"
#include "palette/ToolSlotButtonView.h"
#include "panels/LayerOutlineView.h"
#include "panels/LayerPanelView.h"
#include "panels/LayerRowLayout.h"
#include "panels/NodeProperties.h"
#include "panels/NodePropertiesSection.h"
#include "panels/SliderDropdown.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace velvik::testing {
namespace {

using soak::DocumentHistoryModel;
using soak::DocumentRecord;
using testing::dialogs::typeInto;

// Actions of each seed's session. Under the sanitizers a step is many times slower (each key
// press sent to the window runs the event loop, which draws the canvas again), so the short
// run is shorter there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kShortSessionActions = 200;
#else
constexpr int kShortSessionActions = 1000;
#endif
constexpr int kLongSessionActions = 20000;
// The memory budget of the session's run of edits that must be trimmed to its budget.
constexpr std::int64_t kSmallestMemoryBudget = 24 * 1024;
// Every this many actions the active document's whole history is undone and redone.
constexpr int kDeepCheckInterval = 150;
// Every this many actions the documents in the background are checked too.
constexpr int kBackgroundCheckInterval = 10;
constexpr std::size_t kMaxDocuments = 4;
constexpr std::size_t kLogTail = 40;

class SoakRandom {
public:
    explicit SoakRandom(std::uint64_t seed) : engine_(seed) {}
    // n > 0; the modulo's bias is of no concern here, its independence of the library is.
    int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double between(double low, double high) { return low + (high - low) * unit(); }
    bool chance(double probability) { return unit() < probability; }
    template <class T>
    T pick(std::initializer_list<T> items) {
        return items.begin()[below(static_cast<int>(items.size()))];
    }

private:
    std::mt19937_64 engine_;
};

// Every action printed as it runs, and whole states kept for the failure message.
bool tracing() {
    return qEnvironmentVariableIntValue("VELVIK_SOAK_TRACE") == 1;
}

bool longSession() {
    return qEnvironmentVariableIntValue("VELVIK_LONG_SESSION") == 1;
}

std::optional<std::uint64_t> replayedSeed() {
    bool ok = false;
    const qulonglong seed = qEnvironmentVariable("VELVIK_SOAK_SEED").toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(seed) : std::nullopt;
}

// The session whose log a sanitizer's report is followed by.
std::function<void()>& dyingWords() {
    static std::function<void()> words;
    return words;
}

// Answers the modal dialog of type Dialog that the next key or menu command opens, from inside
// the dialog's own event loop (a key press sent to the window runs the event loop before it
// arrives, so a timer set to fire once would fire too early: this one looks at every turn
// while it exists). A dialog the answer leaves open is rejected and any other modal window is
// closed, so that a failing session never hangs. Look at answered() once the command is back.
template <class Dialog>
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(Dialog&)> answer) : answer_(std::move(answer)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            poll_.stop();
            auto* dialog = qobject_cast<Dialog*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            answered_ = true;
            answer_(*dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        poll_.start(0);
    }

    bool answered() const { return answered_; }

private:
    std::function<void(Dialog&)> answer_;
    QTimer poll_;
    bool answered_ = false;
};

struct NodeTouch {
    QUuid id;
    QString name;
    float opacity = 1;
    BlendMode blendMode = BlendMode::normal;
    bool isVisible = true;
    bool isLocked = false;
    const gpu::Texture* texture = nullptr;
    const LayerMask* mask = nullptr;
    friend bool operator==(const NodeTouch&, const NodeTouch&) = default;
};

// What an action on another document would change, cheap enough to take for every document
// after every action: the history's length, position and current step, the dirty flag, and
// each node's properties and textures (a new texture for every recorded pixel change).
struct DocumentTouch {
    std::size_t steps = 0;
    std::int64_t currentIndex = -1;
    const UndoableOperation* current = nullptr;
    bool isDirty = false;
    std::vector<NodeTouch> nodes;
    friend bool operator==(const DocumentTouch&, const DocumentTouch&) = default;
};

inline void touchNodes(const std::vector<LayerNode>& nodes, std::vector<NodeTouch>& out) {
    for (const LayerNode& node : nodes) {
        NodeTouch touch{node.id(),
                        panels::nodeName(node),
                        panels::nodeOpacity(node),
                        panels::nodeBlendMode(node),
                        panels::nodeIsVisible(node),
                        panels::nodeIsLocked(node),
                        nullptr,
                        nullptr};
        if (node.isLayer()) {
            touch.texture = node.layer()->texture().get();
            touch.mask = node.layer()->mask() ? node.layer()->mask().get() : nullptr;
        }
        out.push_back(touch);
        if (node.isFolder())
            touchNodes(node.folder()->children(), out);
    }
}

// What differs between two touches of one document, for the failure's message.
inline QString touchChange(const DocumentTouch& before, const DocumentTouch& after) {
    QStringList changes;
    if (before.steps != after.steps || before.currentIndex != after.currentIndex ||
        before.current != after.current) {
        changes << QStringLiteral("its history went from %1 steps at %2 to %3 at %4")
                       .arg(before.steps)
                       .arg(before.currentIndex)
                       .arg(after.steps)
                       .arg(after.currentIndex);
    }
    if (before.isDirty != after.isDirty)
        changes << QStringLiteral("its dirty flag became %1").arg(after.isDirty);
    if (before.nodes != after.nodes)
        changes << QStringLiteral("its nodes changed (%1 before, %2 after)")
                       .arg(before.nodes.size())
                       .arg(after.nodes.size());
    return changes.join(QStringLiteral(", "));
}

// Whether the history only lost its oldest steps, all else as it was: the trim a history
// makes by itself once its snapshots' compression lands and their real sizes pass its memory
// budget, whichever document is shown.
inline bool onlyOldestStepsTrimmed(const DocumentTouch& before, const DocumentTouch& after) {
    const auto tail = [](const DocumentTouch& touch) {
        return static_cast<std::int64_t>(touch.steps) - touch.currentIndex;
    };
    return after.steps < before.steps && after.current == before.current &&
           after.current != nullptr && tail(after) == tail(before) &&
           after.isDirty == before.isDirty && after.nodes == before.nodes;
}

inline DocumentTouch touchOf(const Document& document) {
    DocumentTouch touch;
    const UndoStack& stack = document.undoStack();
    touch.steps = stack.operations().size();
    touch.currentIndex = stack.currentIndex();
    if (touch.currentIndex >= 0)
        touch.current = stack.operations()[static_cast<std::size_t>(touch.currentIndex)].get();
    touch.isDirty = document.isDirty();
    touchNodes(document.rootNodes(), touch.nodes);
    return touch;
}

class WindowSoakTest : public ShellFixture, public ::testing::WithParamInterface<std::uint64_t> {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The canvas is drawn whole at every turn of the event loop while it changes, the
        // slowest part of a step in the sanitizer builds: the smallest window keeps it small
        // (it still shows the largest document of the session whole at 100%).
        window->resize(window->minimumSizeHint());
        prompter.saveAnswers.clear();
#if defined(__SANITIZE_ADDRESS__)
        dyingWords() = [this] { std::fprintf(stderr, "%s\n", qPrintable(report())); };
        __sanitizer_set_death_callback([] {
            if (dyingWords())
                dyingWords()();
        });
#endif
    }

    void TearDown() override {
        dyingWords() = {};
        // An open Levels adjustment ends before its document goes.
        if (auto* levels = window->findChild<LevelsWindow*>(); levels && levels->isVisible())
            levels->cancel();
        models_.clear();
        ShellFixture::TearDown();
    }

    // ---- the session ----

    void runSession(std::uint64_t seed, int actionCount) {
        seed_ = seed;
        random_ = std::make_unique<SoakRandom>(seed);
        std::cout << "window soak: seed " << seed << ", " << actionCount << " actions" << std::endl;
        newDocument(true, MemoryBudget::maybe);
        // The 100-step limit is crossed once a session, in a run of edits somewhere in its
        // first half, and a small memory budget once, in a run somewhere in its second half:
        // random actions spread over up to four documents may meet neither in a short session.
        const int stepLimitRunAt = random_->between(actionCount / 10, actionCount / 2);
        const int budgetRunAt = random_->between(actionCount / 2, actionCount * 9 / 10);
        while (actionIndex_ < actionCount && !stopped()) {
            if (actionIndex_ >= stepLimitRunAt && !stepLimitRunDone_) {
                editRun(TrimLimit::stepCount);
                stepLimitRunDone_ = true;
                continue;
            }
            if (actionIndex_ >= budgetRunAt && !budgetRunDone_) {
                editRun(TrimLimit::memoryBudget);
                budgetRunDone_ = true;
                continue;
            }
            runOneAction();
            if (actionIndex_ % kDeepCheckInterval == 0 && !stopped())
                undoAndRedoEverything();
        }
        // At the end every document's whole history.
        for (std::size_t n = 0; n < windowState().documents().size() && !stopped(); ++n) {
            begin(QStringLiteral("final check, next tab"));
            undoAndRedoEverything();
            pressKey(Qt::Key_Tab);
            finishAction();
        }
        if (stopped()) {
            ADD_FAILURE() << report().toStdString();
            return;
        }
        int countTrims = 0;
        int budgetTrims = 0;
        for (const DocumentHistoryModel* model : everyModel()) {
            countTrims += model->countTrims();
            budgetTrims += model->budgetTrims();
        }
        std::cout << "window soak: " << actionIndex_ << " actions, " << deepChecks_
                  << " full undo and redo walks, " << countTrims << " trims to the step limit, "
                  << budgetTrims << " to the memory budget" << std::endl;
        // What the session is meant to go through, it went through.
        EXPECT_GT(countTrims, 0);
        EXPECT_GT(budgetTrims, 0);
    }

    bool stopped() const {
        return !failure_.isEmpty() || ::testing::Test::HasFailure();
    }

    void fail(const QString& message) {
        if (failure_.isEmpty())
            failure_ = message.isEmpty() ? QStringLiteral("failed") : message;
    }

    QString report() const {
        QString text =
            QStringLiteral(
                "window soak seed %1 (replay: %2VELVIK_SOAK_SEED=%1 "
                "VELVIK_SOAK_TRACE=1), action %3: %4\nthe last actions:")
                .arg(seed_)
                .arg(longSession() ? QStringLiteral("VELVIK_LONG_SESSION=1 ") : QString())
                .arg(actionIndex_)
                .arg(failure_.isEmpty() ? QStringLiteral("see above") : failure_);
        for (const QString& line : log_)
            text += QStringLiteral("\n  ") + line;
        return text;
    }

    // Starts the log line of the next action.
    void begin(const QString& what) {
        ++actionIndex_;
        log(QStringLiteral("#%1 %2").arg(actionIndex_).arg(what));
        makeMainWindowActive();
    }

    // A window manager gives the main window the focus back once another window closes; the
    // offscreen platform may take it away a while after the Levels window hides, so this is
    // done again before every key.
    void makeMainWindowActive() {
        QCoreApplication::processEvents();  // a change of focus may still be queued
        if (QApplication::activeWindow() == window.get() &&
            QGuiApplication::focusWindow() == window->windowHandle())
            return;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            fail(QStringLiteral("the main window cannot be made active"));
    }

    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        makeMainWindowActive();
        ShellFixture::pressKey(key, modifiers);
    }
    void typeCharacter(char character) {
        makeMainWindowActive();
        ShellFixture::typeCharacter(character);
    }

    void log(const QString& line) {
        if (tracing())
            std::cout << line.toStdString() << std::endl;
        log_.push_back(line);
        while (log_.size() > kLogTail)
            log_.pop_front();
    }
    void note(const QString& detail) {
        log(QStringLiteral("     ") + detail);
    }

    // ---- checks after each action ----

    void finishAction() {
        QCoreApplication::processEvents();
        if (stopped())
            return;
        if (!window->isVisible())
            return fail(QStringLiteral("the main window is gone"));
        if (QWidget* modal = QApplication::activeModalWidget()) {
            fail(QStringLiteral("a modal window is still open: %1")
                     .arg(QLatin1String(modal->metaObject()->className())));
            modal->close();
            return;
        }
        if (!prompter.warnings.empty()) {
            const auto& warning = prompter.warnings.back();
            return fail(QStringLiteral("alert \"%1\": %2").arg(warning.title, warning.text));
        }
        if (auto* panel = window->findChild<LevelsWindow*>(); panel && panel->isAdjusting()) {
            const DocumentPtr leftOpen = levelsLeftOpen_.lock();
            if (!leftOpen || panel->adjustedDocument() != leftOpen)
                return fail(QStringLiteral("Levels is still adjusting after the action"));
        } else {
            levelsLeftOpen_.reset();  // ended by a command on its document, or by closing it
        }
        if (state().toolState().currentTool() == Tool::freeTransform)
            return fail(QStringLiteral("free transform is still the tool after the action"));
        syncModels();
        const DocumentPtr active = windowState().activeDocument();
        if (!active)
            return fail(QStringLiteral("no document is active"));
        const bool levelsOpenHere = levelsLeftOpen_.lock() == active;
        if (state().hasPendingEdit(*active) && !levelsOpenHere)
            return fail(QStringLiteral("an edit is left open on the active document"));
        checkEditMenu(*active);
        for (auto& [id, model] : models_) {
            const DocumentPtr document = model->document();
            if (document == active || actionIndex_ % kBackgroundCheckInterval == 0)
                model->check(QStringLiteral("after the action"));
        }
    }

    std::map<const Document*, DocumentTouch> touchEveryDocument() const {
        std::map<const Document*, DocumentTouch> touches;
        for (const DocumentPtr& document : windowState().documents())
            touches[document.get()] = touchOf(*document);
        return touches;
    }

    // Every document still open that the action neither started nor ended on, nor acted on by
    // name (Levels' OK from another tab), is as it was.
    void checkUntouched(const std::map<const Document*, DocumentTouch>& before,
                        std::initializer_list<const Document*> actedOn) {
        if (stopped())
            return;
        for (const DocumentPtr& document : windowState().documents()) {
            if (std::find(actedOn.begin(), actedOn.end(), document.get()) != actedOn.end())
                continue;
            const auto it = before.find(document.get());
            const DocumentTouch after = touchOf(*document);
            if (it != before.end() && !(after == it->second) &&
                !onlyOldestStepsTrimmed(it->second, after))
                return fail(QStringLiteral("\"%1\", which the action did not act on, changed: %2")
                                .arg(document->name(), touchChange(it->second, after)));
        }
    }

    void checkEditMenu(const Document& document) {
        const UndoStack& stack = document.undoStack();
        const auto count = static_cast<std::int64_t>(stack.operations().size());
        if (count > stack.maxOperations() || stack.currentIndex() < -1 ||
            stack.currentIndex() >= count)
            return fail(QStringLiteral("the history holds %1 steps with currentIndex %2")
                            .arg(count)
                            .arg(stack.currentIndex()));
        QAction* undo = window->actions().action(ActionID::undo);
        QAction* redo = window->actions().action(ActionID::redo);
        const auto title = [](const QString& word, const std::optional<QString>& name) {
            return name ? word + QLatin1Char(' ') + *name : word;
        };
        const QString undoTitle = title(QStringLiteral("Undo"), stack.undoActionName());
        const QString redoTitle = title(QStringLiteral("Redo"), stack.redoActionName());
        if (undo->text() != undoTitle || redo->text() != redoTitle ||
            stack.undoMenuTitle() != undoTitle || stack.redoMenuTitle() != redoTitle)
            return fail(QStringLiteral("the Edit menu shows \"%1\" and \"%2\" for \"%3\" and "
                                       "\"%4\"")
                            .arg(undo->text(), redo->text(), undoTitle, redoTitle));
        // Undo is offered while Levels is open on the document: it ends the adjustment first.
        const bool levelsOpenHere = levels().isAdjusting(document);
        if (undo->isEnabled() != (stack.currentIndex() >= 0 || levelsOpenHere) ||
            redo->isEnabled() != (stack.currentIndex() < count - 1))
            return fail(QStringLiteral("Undo enabled %1 and Redo enabled %2 at index %3 of %4")
                            .arg(undo->isEnabled())
                            .arg(redo->isEnabled())
                            .arg(stack.currentIndex())
                            .arg(count));
    }

    // A model for each open document; those of closed ones are kept for the counts.
    void syncModels() {
        for (const DocumentPtr& document : windowState().documents()) {
            if (models_.count(document->id()))
                continue;
            models_[document->id()] = std::make_unique<DocumentHistoryModel>(
                document, [this](const QString& message) { fail(message); }, tracing());
        }
        for (auto it = models_.begin(); it != models_.end();) {
            if (!windowState().document(it->first)) {
                retired_.push_back(std::move(it->second));
                it = models_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::vector<const DocumentHistoryModel*> everyModel() const {
        std::vector<const DocumentHistoryModel*> all;
        for (const auto& model : retired_)
            all.push_back(model.get());
        for (const auto& [id, model] : models_)
            all.push_back(model.get());
        return all;
    }

    DocumentHistoryModel& activeModel() {
        syncModels();
        return *models_.at(windowState().activeDocument()->id());
    }

    // Undoes the active document's history to its start with Edit > Undo and redoes it with
    // Edit > Redo (the menu's route; the bursts take the keys' route): each step back must
    // show what the model saw at that step, and each step forward exactly the state seen on
    // the way back.
    void undoAndRedoEverything() {
        const DocumentPtr document = windowState().activeDocument();
        if (!document || stopped())
            return;
        ++deepChecks_;
        DocumentHistoryModel& model = activeModel();
        const UndoStack& stack = document->undoStack();
        const std::int64_t top = stack.currentIndex();
        note(QStringLiteral("undo and redo all %1 steps of \"%2\"")
                 .arg(top + 1)
                 .arg(document->name()));
        const DocumentRecord topRecord = model.check(QStringLiteral("full walk, start"));
        // The state at each step on the way back, by the operation that redo would run next.
        std::map<const UndoableOperation*, DocumentRecord> before;
        while (stack.currentIndex() >= 0 && !stopped()) {
            const std::int64_t index = stack.currentIndex();
            const UndoableOperation* undone =
                stack.operations()[static_cast<std::size_t>(index)].get();
            window->actions().action(ActionID::undo)->trigger();
            if (stack.currentIndex() != index - 1)
                return fail(QStringLiteral("Undo at %1 left the history at %2")
                                .arg(model.stepName(index))
                                .arg(stack.currentIndex()));
            before[undone] =
                model.check(QStringLiteral("full walk, undone %1").arg(model.stepName(index)));
        }
        checkEditMenu(*document);
        while (stack.currentIndex() < top && !stopped()) {
            const std::int64_t index = stack.currentIndex();
            window->actions().action(ActionID::redo)->trigger();
            if (stack.currentIndex() != index + 1)
                return fail(QStringLiteral("Redo at %1 left the history at %2")
                                .arg(model.stepName(index))
                                .arg(stack.currentIndex()));
            const QString where =
                QStringLiteral("full walk, redone %1").arg(model.stepName(index + 1));
            const DocumentRecord now = model.check(where);
            const DocumentRecord* expected = &topRecord;
            if (index + 1 < top) {
                const auto it =
                    before.find(stack.operations()[static_cast<std::size_t>(index + 2)].get());
                expected = it == before.end() ? nullptr : &it->second;
            }
            if (!expected)
                continue;
            // The selection is the model's to check: after a canvas change it depends on the
            // way there.
            if (!(soak::withoutSelection(*expected) == soak::withoutSelection(now)))
                return fail(QStringLiteral("%1: not the state seen there on the way back: %2")
                                .arg(where, soak::describeDifference(*expected, now)));
        }
        checkEditMenu(*document);
    }

    template <class Dialog>
    void expectAnswered(const ModalAnswer<Dialog>& answer) {
        if (!answer.answered())
            fail(QStringLiteral("the dialog %1 did not come up")
                     .arg(QLatin1String(Dialog::staticMetaObject.className())));
    }

    // ---- the pieces of the window ----

    CanvasView& canvas() const {
        CanvasView* view = window->contentView()->activeCanvasView();
        EXPECT_NE(view, nullptr);
        return *view;
    }
    LevelsWindow& levels() const {
        return window->actions().levelsWindow();
    }
    panels::LayerPanelView* layerPanel() const {
        return window->findChild<panels::LayerPanelView*>();
    }

    // A point in or near the document (a tenth of a side beyond each edge), where the view
    // shows it, kept inside the canvas widget.
    QPoint randomViewPoint() {
        const DocumentPtr document = windowState().activeDocument();
        const double w = static_cast<double>(document->canvasWidth());
        const double h = static_cast<double>(document->canvasHeight());
        return viewPoint(
            {random_->between(-0.1 * w, 1.1 * w), random_->between(-0.1 * h, 1.1 * h)});
    }
    QPoint viewPoint(QPointF documentPoint) const {
        const QPointF view = canvas().documentToView(documentPoint).value_or(QPointF());
        const QRect area = canvas().rect().adjusted(1, 1, -2, -2);
        return {std::clamp(qRound(view.x()), area.left(), area.right()),
                std::clamp(qRound(view.y()), area.top(), area.bottom())};
    }

    Qt::KeyboardModifiers randomDragModifiers() {
        const int roll = random_->below(20);
        if (roll < 12)
            return Qt::NoModifier;
        if (roll < 16)
            return Qt::ShiftModifier;
        if (roll < 19)
            return Qt::AltModifier;
        return Qt::ShiftModifier | Qt::AltModifier;
    }

    static QString pointText(QPoint point) {
        return QStringLiteral("(%1,%2)").arg(point.x()).arg(point.y());
    }

    // Press, moves through the points, release at the last; nothing else happens meanwhile.
    void drag(const std::vector<QPoint>& points, Qt::KeyboardModifiers modifiers) {
        QStringList path;
        for (QPoint point : points)
            path << pointText(point);
        note(QStringLiteral("drag%1 %2")
                 .arg(modifiers ? QStringLiteral(" with modifiers %1").arg(modifiers.toInt())
                                : QString(),
                      path.join(QLatin1Char(' '))));
        CanvasView& view = canvas();
        QTest::mousePress(&view, Qt::LeftButton, modifiers, points.front());
        for (std::size_t i = 1; i < points.size(); ++i)
            QTest::mouseMove(&view, points[i]);
        QTest::mouseRelease(&view, Qt::LeftButton, modifiers, points.back());
    }

    // A straight drag in a few steps, or (with path) through random points.
    void randomDrag(Qt::KeyboardModifiers modifiers, bool path = false) {
        std::vector<QPoint> points{randomViewPoint()};
        const int steps = random_->between(1, 5);
        const QPoint end = randomViewPoint();
        for (int step = 1; step <= steps; ++step) {
            if (path) {
                points.push_back(randomViewPoint());
            } else {
                const QPoint from = points.front();
                points.push_back(from + (end - from) * step / steps);
            }
        }
        drag(points, modifiers);
    }

    void click(QPoint point, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        note(QStringLiteral("click %1").arg(pointText(point)));
        QTest::mouseClick(&canvas(), Qt::LeftButton, modifiers, point);
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers, const char* name) {
        note(QLatin1String(name));
        pressKey(key, modifiers);
    }

    // ---- the actions ----

    struct Action {
        const char* name;
        int weight;
        void (WindowSoakTest::*run)();
    };

    void runOneAction() {
        static const Action actions[] = {
            {"tool gesture", 24, &WindowSoakTest::toolGesture},
            {"fill", 6, &WindowSoakTest::fillKey},
            {"invert", 5, &WindowSoakTest::invertKey},
            {"clear", 2, &WindowSoakTest::clearKey},
            {"undo burst", 8, &WindowSoakTest::undoBurst},
            {"redo burst", 6, &WindowSoakTest::redoBurst},
            {"duplicate", 3, &WindowSoakTest::duplicateKey},
            {"layer button", 6, &WindowSoakTest::layerButton},
            {"layer row", 4, &WindowSoakTest::layerRow},
            {"selection command", 6, &WindowSoakTest::selectionCommand},
            {"new document", 2, &WindowSoakTest::newDocumentAction},
            {"close document", 1, &WindowSoakTest::closeDocument},
            {"switch document", 4, &WindowSoakTest::switchDocument},
            {"size dialog", 3, &WindowSoakTest::sizeDialog},
            {"free transform", 4, &WindowSoakTest::freeTransform},
            {"levels", 3, &WindowSoakTest::levelsAction},
            {"levels left open", 2, &WindowSoakTest::levelsFinish},
            {"inspector property", 6, &WindowSoakTest::inspectorProperty},
            {"colour mode", 1, &WindowSoakTest::colorMode},
            {"crop or trim", 1, &WindowSoakTest::cropOrTrim},
            {"clipboard", 2, &WindowSoakTest::clipboard},
            {"colour keys", 1, &WindowSoakTest::colorKeys},
            {"view keys", 1, &WindowSoakTest::viewKeys},
            {"pause", 1, &WindowSoakTest::pause},
        };
        int total = 0;
        for (const Action& action : actions)
            total += action.weight;
        int roll = random_->below(total);
        for (const Action& action : actions) {
            roll -= action.weight;
            if (roll >= 0)
                continue;
            begin(QLatin1String(action.name));
            const DocumentPtr activeBefore = windowState().activeDocument();
            const std::map<const Document*, DocumentTouch> before = touchEveryDocument();
            actedOn_ = nullptr;
            if (!stopped())
                (this->*action.run)();
            finishAction();
            checkUntouched(
                before, {activeBefore.get(), windowState().activeDocument().get(), actedOn_.get()});
            return;
        }
    }

    void toolGesture() {
        switch (random_->below(10)) {
            case 0:
            case 1:
                typeCharacter('v');
                note(QStringLiteral("V: move"));
                return randomDrag(Qt::NoModifier);
            case 2:
            case 3:
                typeCharacter('m');
                note(QStringLiteral("M: %1").arg(rawValue(state().toolState().currentTool())));
                return randomDrag(randomDragModifiers());
            case 4:
                chooseLasso(false);
                return randomDrag(randomDragModifiers(), true);
            case 5:
                chooseLasso(true);
                return polygon();
            case 6:
                typeCharacter('w');
                note(QStringLiteral("W: magic wand"));
                if (random_->chance(0.6))
                    return click(randomViewPoint(), randomDragModifiers());
                return randomDrag(randomDragModifiers());
            case 7:
                typeCharacter('i');
                note(QStringLiteral("I: eyedropper"));
                return randomDrag(random_->chance(0.3) ? Qt::AltModifier : Qt::NoModifier);
            case 8: {
                const char tool = random_->pick({'z', 'h', 'b', 'e'});
                typeCharacter(tool);
                note(QStringLiteral("%1: %2")
                         .arg(QChar::fromLatin1(tool).toUpper())
                         .arg(rawValue(state().toolState().currentTool())));
                if (tool == 'z' && random_->chance(0.5))
                    return click(randomViewPoint(),
                                 random_->chance(0.5) ? Qt::AltModifier : Qt::NoModifier);
                return randomDrag(Qt::NoModifier);
            }
            default:
                // A polygon takes clicks, not a drag, to close.
                if (state().toolState().currentTool() == Tool::polygonalLassoSelect)
                    return polygon();
                // Whatever tool is current, once more.
                note(QStringLiteral("again with %1")
                         .arg(rawValue(state().toolState().currentTool())));
                return randomDrag(randomDragModifiers());
        }
    }

    // The lasso cell of the palette, clicked; its polygonal variant chosen as the cell's menu
    // would.
    void chooseLasso(bool polygonal) {
        for (ToolSlotButton* cell : window->findChildren<ToolSlotButton*>()) {
            const std::vector<Tool>& tools = cell->slot().tools();
            if (std::find(tools.begin(), tools.end(), Tool::lassoSelect) == tools.end())
                continue;
            QTest::mouseClick(cell->buttonView(), Qt::LeftButton);
            break;
        }
        const Tool tool = polygonal ? Tool::polygonalLassoSelect : Tool::lassoSelect;
        if (state().toolState().currentTool() != tool)
            state().toolState().selectTool(tool);
        note(QStringLiteral("palette: %1").arg(rawValue(tool)));
    }

    // Three to five corners, closed by a click on the first.
    void polygon() {
        std::vector<QPoint> corners;
        for (int n = random_->between(3, 5); n > 0; --n)
            corners.push_back(randomViewPoint());
        corners.push_back(corners.front());
        const Qt::KeyboardModifiers modifiers = randomDragModifiers();
        for (std::size_t i = 0; i < corners.size(); ++i)
            click(corners[i], i == 0 ? modifiers : Qt::NoModifier);
        auto* handler =
            dynamic_cast<PolyLassoSelectToolHandler*>(canvas().handler(Tool::polygonalLassoSelect));
        if (handler && handler->isActive()) {
            // Corners too close together in the view: the polygon's own Escape drops it.
            key(Qt::Key_Escape, Qt::NoModifier, "Escape: the polygon stayed open");
        }
    }

    void fillKey() {
        if (random_->chance(0.6))
            key(Qt::Key_Backspace, Qt::AltModifier, "Alt+Backspace: fill with the foreground");
        else
            key(Qt::Key_Backspace, Qt::ControlModifier, "Ctrl+Backspace: fill with the background");
    }

    void invertKey() {
        key(Qt::Key_I, Qt::ControlModifier, "Ctrl+I: invert");
    }

    void clearKey() {
        if (random_->chance(0.5))
            key(Qt::Key_Backspace, Qt::NoModifier, "Backspace: clear");
        else
            key(Qt::Key_Delete, Qt::NoModifier, "Delete: clear");
    }

    void undoBurst() {
        const int count = random_->between(1, 8);
        note(QStringLiteral("Ctrl+Z x%1").arg(count));
        for (int n = 0; n < count && !stopped(); ++n) {
            pressKey(Qt::Key_Z, Qt::ControlModifier);
            activeModel().check(QStringLiteral("undo %1 of the burst").arg(n + 1));
        }
        // Sometimes the user stops to look: late work lands (snapshot compressions settle).
        if (random_->chance(0.3))
            pause();
    }

    void redoBurst() {
        const int count = random_->between(1, 8);
        note(QStringLiteral("Ctrl+Shift+Z x%1").arg(count));
        for (int n = 0; n < count && !stopped(); ++n) {
            pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            activeModel().check(QStringLiteral("redo %1 of the burst").arg(n + 1));
        }
    }

    void pause() {
        const int milliseconds = random_->between(110, 160);
        note(QStringLiteral("pause %1 ms").arg(milliseconds));
        QTest::qWait(milliseconds);
    }

    void duplicateKey() {
        key(Qt::Key_J, Qt::ControlModifier, "Ctrl+J: duplicate");
    }

    void layerButton() {
        panels::LayerPanelView* panel = layerPanel();
        if (!panel || !panel->addLayerButton())
            return fail(QStringLiteral("no layer panel"));
        const int roll = random_->below(10);
        const auto [button, name] = roll < 4   ? std::pair(panel->addLayerButton(), "add layer")
                                    : roll < 5 ? std::pair(panel->addFolderButton(), "add folder")
                                    : roll < 7 ? std::pair(panel->deleteButton(), "delete")
                                    : roll < 9 ? std::pair(panel->maskButton(), "mask")
                                               : std::pair(panel->duplicateButton(), "duplicate");
        note(QStringLiteral("layer panel: %1%2")
                 .arg(QLatin1String(name),
                      button->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // A click on a row of the layer panel: its thumbnail or name selects the layer (and its
    // pixels rather than its mask), the mask thumbnail the mask, the eye and the lock toggle;
    // with Ctrl a thumbnail loads the layer's pixels or its mask as the selection.
    void layerRow() {
        panels::LayerOutlineView* outline = layerPanel() ? layerPanel()->outline() : nullptr;
        if (!outline)
            return fail(QStringLiteral("no layer outline"));
        std::vector<QModelIndex> rows;
        for (QModelIndex row = outline->model()->index(0, 0); row.isValid();
             row = outline->indexBelow(row))
            rows.push_back(row);
        if (rows.empty())
            return note(QStringLiteral("no rows"));
        const QModelIndex row =
            rows[static_cast<std::size_t>(random_->below(static_cast<int>(rows.size())))];
        const std::optional<panels::LayerRowLayout> layout = outline->rowLayout(row);
        if (!layout)
            return note(QStringLiteral("no layout for the row"));
        const struct {
            const char* name;
            QRectF area;
            int weight;
        } parts[] = {{"thumbnail", layout->thumbnail, 8},
                     {"mask", layout->mask, 6},
                     {"name", layout->name, 3},
                     {"eye", layout->eye, 2},
                     {"lock", layout->lock, 1}};
        int total = 0;
        for (const auto& part : parts)
            total += part.area.isEmpty() ? 0 : part.weight;
        if (total == 0)
            return note(QStringLiteral("nothing to click in the row"));
        int roll = random_->below(total);
        for (const auto& part : parts) {
            if (part.area.isEmpty() || (roll -= part.weight) >= 0)
                continue;
            const bool ctrl = (part.name == std::string_view("thumbnail") ||
                               part.name == std::string_view("mask")) &&
                              random_->chance(0.2);
            note(
                QStringLiteral("layer row %1 of %2: %3%4")
                    .arg(rows.size() - static_cast<std::size_t>(
                                           std::find(rows.begin(), rows.end(), row) - rows.begin()))
                    .arg(rows.size())
                    .arg(QLatin1String(part.name),
                         ctrl ? QStringLiteral(" with Ctrl") : QString()));
            QTest::mouseClick(outline->viewport(), Qt::LeftButton,
                              ctrl ? Qt::ControlModifier : Qt::NoModifier,
                              part.area.center().toPoint());
            return;
        }
    }

    void selectionCommand() {
        switch (random_->below(5)) {
            case 0:
            case 1:
                return key(Qt::Key_A, Qt::ControlModifier, "Ctrl+A: select all");
            case 2:
                return key(Qt::Key_D, Qt::ControlModifier, "Ctrl+D: deselect");
            case 3:
                return key(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier,
                           "Ctrl+Shift+I: inverse");
            default:
                return key(Qt::Key_Escape, Qt::NoModifier, "Escape: deselect");
        }
    }

    void newDocumentAction() {
        newDocument(false, MemoryBudget::maybe);
    }

    // Ctrl+N, answered with a small size and a mode, or cancelled; with first, always made, as
    // an action of its own. Some documents get a small memory budget, so that the history
    // is trimmed to it.
    enum class MemoryBudget { none, maybe, smallest };
    void newDocument(bool first, MemoryBudget memoryBudget) {
        const bool create =
            first || (windowState().documents().size() < kMaxDocuments && random_->chance(0.75));
        const int width = random_->between(64, 200);
        const int height = random_->between(48, 150);
        const int modeSteps = random_->between(-2, 1);  // from "RGB 8-bit"
        const bool byButton = random_->chance(0.5);
        if (first)
            begin(QStringLiteral("new document"));
        note(create ? QStringLiteral("Ctrl+N: %1x%2, mode %3 steps from RGB 8-bit")
                          .arg(width)
                          .arg(height)
                          .arg(modeSteps)
                    : QStringLiteral("Ctrl+N, cancelled"));
        const ModalAnswer<NewDocumentDialog> answer([=](NewDocumentDialog& dialog) {
            if (!create) {
                QTest::keyClick(dialog.widthField(), Qt::Key_Escape);
                return;
            }
            typeInto(dialog.widthField(), QString::number(width));
            typeInto(dialog.heightField(), QString::number(height));
            for (int step = 0; step < std::abs(modeSteps); ++step)
                QTest::keyClick(dialog.colorModePopup(), modeSteps < 0 ? Qt::Key_Up : Qt::Key_Down);
            if (byButton)
                QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
            else
                QTest::keyClick(dialog.heightField(), Qt::Key_Return);
        });
        const std::size_t had = windowState().documents().size();
        pressKey(Qt::Key_N, Qt::ControlModifier);
        expectAnswered(answer);
        if (windowState().documents().size() != had + (create ? 1 : 0))
            return fail(QStringLiteral("New... left %1 documents, %2 before")
                            .arg(windowState().documents().size())
                            .arg(had));
        const bool limitMemory = memoryBudget == MemoryBudget::smallest ||
                                 (memoryBudget == MemoryBudget::maybe && random_->chance(0.5));
        if (create && limitMemory) {
            const std::int64_t budget = memoryBudget == MemoryBudget::smallest
                                            ? kSmallestMemoryBudget
                                            : random_->pick({24, 64, 160}) * 1024;
            windowState().activeDocument()->undoStack().setMemoryBudget(budget);
            note(QStringLiteral("memory budget %1 KB").arg(budget / 1024));
        }
        if (first)
            finishAction();
    }

    // The close box closes the active document, its changes not saved.
    void closeDocument() {
        if (windowState().documents().size() < 2)
            return note(QStringLiteral("only one document: kept"));
        note(QStringLiteral("close box on \"%1\"").arg(windowState().activeDocument()->name()));
        prompter.saveAnswers = {Prompter::UnsavedChangesAnswer::dontSave};
        window->close();
        prompter.saveAnswers.clear();
    }

    void switchDocument() {
        switch (random_->below(4)) {
            case 0:
                return key(Qt::Key_Tab, Qt::NoModifier, "Tab: next tab");
            case 1:
                return key(Qt::Key_Backtab, Qt::ShiftModifier, "Shift+Tab: previous tab");
            case 2:
                canvas().setFocus();
                return key(Qt::Key_Tab, Qt::ControlModifier, "Ctrl+Tab on the canvas: recent");
            default:
                canvas().setFocus();
                return key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
                           "Ctrl+Shift+Tab on the canvas: recent, backwards");
        }
    }

    // Image > Canvas Size... or Image Size..., mostly cancelled; otherwise a new small size.
    void sizeDialog() {
        const bool canvasSize = random_->chance(0.5);
        const bool accept = random_->chance(0.4);
        const int width = random_->between(40, 200);
        const int height = random_->between(30, 150);
        const int anchor = random_->below(9);
        const int method = random_->below(3);
        const bool byKey = random_->chance(0.5);
        note(QStringLiteral("%1: %2").arg(
            canvasSize ? QStringLiteral("Canvas Size...") : QStringLiteral("Image Size..."),
            accept ? QStringLiteral("%1x%2, anchor %3, method %4")
                         .arg(width)
                         .arg(height)
                         .arg(anchor)
                         .arg(method)
                   : QStringLiteral("cancelled")));
        const auto answer = [=](auto& dialog) {
            if (!accept) {
                if (byKey)
                    QTest::keyClick(dialog.widthField(), Qt::Key_Escape);
                else
                    QTest::mouseClick(dialog.rejectButton(), Qt::LeftButton);
                return;
            }
            typeInto(dialog.widthField(), QString::number(width));
            typeInto(dialog.heightField(), QString::number(height));
            if (byKey)
                QTest::keyClick(dialog.heightField(), Qt::Key_Return);
            else
                QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
        };
        if (canvasSize) {
            const ModalAnswer<CanvasSizeDialog> answered([=](CanvasSizeDialog& dialog) {
                QTest::mouseClick(dialog.anchorButton(anchor / 3, anchor % 3), Qt::LeftButton);
                answer(dialog);
            });
            window->actions().action(ActionID::canvasSize)->trigger();
            expectAnswered(answered);
        } else {
            const ModalAnswer<ImageSizeDialog> answered([=](ImageSizeDialog& dialog) {
                // Unlocked, so that the height typed is the height.
                QTest::mouseClick(dialog.lockButton(), Qt::LeftButton);
                for (int step = 0; step < method; ++step)
                    QTest::keyClick(dialog.resamplePopup(), Qt::Key_Down);
                answer(dialog);
            });
            window->actions().action(ActionID::imageSize)->trigger();
            expectAnswered(answered);
        }
    }

    // Ctrl+T, up to two drags of the frame, then Return, Enter or Escape.
    void freeTransform() {
        key(Qt::Key_T, Qt::ControlModifier, "Ctrl+T: free transform");
        if (state().toolState().currentTool() != Tool::freeTransform)
            return note(QStringLiteral("(nothing to transform)"));
        for (int drags = random_->between(0, 2); drags > 0; --drags)
            randomDrag(random_->chance(0.2) ? Qt::ShiftModifier : Qt::NoModifier);
        switch (random_->below(5)) {
            case 0:
            case 1:
                return key(Qt::Key_Return, Qt::NoModifier, "Return: apply");
            case 2:
                return key(Qt::Key_Enter, Qt::KeypadModifier, "Enter: apply");
            default:
                return key(Qt::Key_Escape, Qt::NoModifier, "Escape: cancel");
        }
    }

    // Ctrl+L, a few slider steps, then OK or Cancel by button, key or close box.
    void levelsAction() {
        key(Qt::Key_L, Qt::ControlModifier, "Ctrl+L: Levels");
        LevelsWindow& panel = levels();
        if (!panel.isAdjusting())
            return note(QStringLiteral("(no layer to adjust)"));
        for (int steps = random_->between(0, 3); steps > 0; --steps) {
            LevelsValueRow* row =
                random_->pick({panel.blackRow(), panel.gammaRow(), panel.whiteRow()});
            const bool up = random_->chance(0.5);
            note(QStringLiteral("slider %1").arg(up ? "up" : "down"));
            QTest::keyClick(row->slider(), up ? Qt::Key_PageUp : Qt::Key_PageDown);
        }
        // Sometimes left open, to be finished later, maybe from another tab.
        if (random_->chance(0.3)) {
            levelsLeftOpen_ = windowState().activeDocument();
            return note(QStringLiteral("left open"));
        }
        switch (random_->below(5)) {
            case 0:
                note(QStringLiteral("OK"));
                return QTest::mouseClick(panel.okButton(), Qt::LeftButton);
            case 1:
                note(QStringLiteral("Return: OK"));
                return QTest::keyClick(&panel, Qt::Key_Return);
            case 2:
                note(QStringLiteral("Cancel"));
                return QTest::mouseClick(panel.cancelButton(), Qt::LeftButton);
            case 3:
                note(QStringLiteral("Escape: cancel"));
                return QTest::keyClick(&panel, Qt::Key_Escape);
            default:
                note(QStringLiteral("close box"));
                panel.close();
        }
    }

    // The Levels window left open, finished whichever document is shown: OK records one step on
    // the adjusted document, Cancel and the close box none.
    void levelsFinish() {
        LevelsWindow& panel = levels();
        if (!panel.isVisible())
            return note(QStringLiteral("(Levels is not open)"));
        const DocumentPtr adjusted = panel.isAdjusting() ? panel.adjustedDocument() : nullptr;
        actedOn_ = adjusted;
        const std::size_t steps = adjusted ? adjusted->undoStack().operations().size() : 0;
        note(QStringLiteral("on \"%1\", \"%2\" shown")
                 .arg(adjusted ? adjusted->name() : QStringLiteral("(closed)"),
                      windowState().activeDocument()->name()));
        if (random_->chance(0.3)) {
            note(QStringLiteral("slider up"));
            QTest::keyClick(panel.blackRow()->slider(), Qt::Key_PageUp);
        }
        switch (random_->below(3)) {
            case 0:
                note(QStringLiteral("OK"));
                QTest::mouseClick(panel.okButton(), Qt::LeftButton);
                if (adjusted &&
                    (adjusted->undoStack().undoActionName() != QStringLiteral("Levels") ||
                     adjusted->undoStack().operations().size() > steps + 1))
                    fail(QStringLiteral("OK did not record one Levels step on its document"));
                break;
            case 1:
                note(QStringLiteral("Cancel"));
                QTest::mouseClick(panel.cancelButton(), Qt::LeftButton);
                break;
            default:
                note(QStringLiteral("close box"));
                panel.close();
        }
        if (panel.isVisible())
            fail(QStringLiteral("the Levels window stayed open"));
    }

    // The inspector's controls of the selected node: a typed opacity, a drag of the opacity
    // drop-down's slider, or the blend-mode pop-up moved by a key.
    void inspectorProperty() {
        panels::LayerPanelView* panel = layerPanel();
        panels::NodePropertiesSection* section = panel ? panel->propertiesSection() : nullptr;
        if (!section)
            return note(QStringLiteral("(no node selected)"));
        panels::SliderDropdown& opacity = *section->opacityControl();
        const DocumentPtr document = windowState().activeDocument();
        const LayerNode node = *document->selectedLayer();
        // The shown node has the value the control was given.
        const auto expectOpacity = [&](float expected) {
            if (std::abs(panels::nodeOpacity(node) - expected) > 1e-4f)
                fail(QStringLiteral("the selected node's opacity is %1, not %2")
                         .arg(panels::nodeOpacity(node))
                         .arg(expected));
        };
        switch (random_->below(3)) {
            case 0: {
                const int percent = random_->between(0, 100);
                note(QStringLiteral("opacity typed: %1").arg(percent));
                QTest::mouseClick(opacity.valueLabel(), Qt::LeftButton);
                QLineEdit* field = opacity.valueField();
                if (!field->isVisible())
                    return fail(QStringLiteral("the opacity field did not open"));
                field->selectAll();
                QTest::keyClicks(field, QString::number(percent));
                QTest::keyClick(field, Qt::Key_Return);
                return expectOpacity(static_cast<float>(percent) / 100.0f);
            }
            case 1: {
                const int from = random_->between(0, 1000);
                const int to = random_->between(0, 1000);
                note(QStringLiteral("opacity slider: %1 to %2").arg(from).arg(to));
                QTest::mouseClick(opacity.chevronButton(), Qt::LeftButton);
                if (!opacity.isPanelShown())
                    return fail(QStringLiteral("the opacity slider did not drop down"));
                QSlider& slider = *opacity.panel()->slider();
                slider.setSliderDown(true);  // the press on the handle
                slider.setValue(from);
                slider.setValue(to);
                slider.setSliderDown(false);
                QTest::mouseClick(opacity.chevronButton(), Qt::LeftButton);
                return expectOpacity(static_cast<float>(to) / 1000.0f);
            }
            default: {
                const bool down = random_->chance(0.5);
                note(QStringLiteral("blend mode: %1").arg(down ? "next" : "previous"));
                QComboBox& picker = *section->blendModePicker();
                const int from = static_cast<int>(panels::nodeBlendMode(node));
                const int expected = std::clamp(from + (down ? 1 : -1), 0, picker.count() - 1);
                picker.setFocus();
                QTest::keyClick(&picker, down ? Qt::Key_Down : Qt::Key_Up);
                // The focus goes back to the canvas, as a click there would take it.
                canvas().setFocus();
                if (static_cast<int>(panels::nodeBlendMode(node)) != expected)
                    fail(QStringLiteral("the selected node's blend mode is %1, not %2")
                             .arg(static_cast<int>(panels::nodeBlendMode(node)))
                             .arg(expected));
                return;
            }
        }
    }

    void colorMode() {
        const ActionID mode = random_->pick({ActionID::modeGrayscale8, ActionID::modeGrayscale16,
                                             ActionID::modeRGB8, ActionID::modeRGB16});
        QAction* action = window->actions().action(mode);
        note(QStringLiteral("Image > Mode > %1").arg(action->text()));
        action->trigger();
    }

    void cropOrTrim() {
        if (random_->chance(0.5)) {
            note(QStringLiteral("Image > Crop"));
            window->actions().action(ActionID::crop)->trigger();
        } else {
            key(Qt::Key_Period, Qt::ControlModifier, "Ctrl+.: trim");
        }
    }

    void clipboard() {
        switch (random_->below(4)) {
            case 0:
                key(Qt::Key_C, Qt::ControlModifier, "Ctrl+C: copy");
                return key(Qt::Key_V, Qt::ControlModifier, "Ctrl+V: paste");
            case 1:
                return key(Qt::Key_X, Qt::ControlModifier, "Ctrl+X: cut");
            case 2:
                return key(Qt::Key_C, Qt::ControlModifier, "Ctrl+C: copy");
            default:
                return key(Qt::Key_V, Qt::ControlModifier, "Ctrl+V: paste");
        }
    }

    void colorKeys() {
        const char character = random_->pick({'x', 'd'});
        note(character == 'x' ? QStringLiteral("X: swap colours")
                              : QStringLiteral("D: reset colours"));
        typeCharacter(character);
    }

    void viewKeys() {
        switch (random_->below(4)) {
            case 0:
                return key(Qt::Key_Plus, Qt::ControlModifier, "Ctrl++: zoom in");
            case 1:
                return key(Qt::Key_Minus, Qt::ControlModifier, "Ctrl+-: zoom out");
            case 2:
                return key(Qt::Key_0, Qt::ControlModifier, "Ctrl+0: fit");
            default:
                return key(Qt::Key_1, Qt::ControlModifier, "Ctrl+1: 100%");
        }
    }

    // More than a full history of edits in a row, so that the oldest steps are trimmed while
    // the session watches: on a new document, whose history only the step limit trims.
    // A run of edits in a new document until its history is trimmed to the step limit or to
    // the smallest memory budget.
    enum class TrimLimit { stepCount, memoryBudget };
    void editRun(TrimLimit limit) {
        const bool toBudget = limit == TrimLimit::memoryBudget;
        newDocument(true, toBudget ? MemoryBudget::smallest : MemoryBudget::none);
        // Not every edit records a step (Select All over a full selection, a drag that
        // selects nothing): the run goes on until the oldest steps were trimmed.
        DocumentHistoryModel& model = activeModel();
        const auto trims = [&] { return toBudget ? model.budgetTrims() : model.countTrims(); };
        const int trimsBefore = trims();
        const int editsAtLeast = toBudget ? 0 : 100;
        for (int n = 0; n < 200 && !stopped(); ++n) {
            if (n > editsAtLeast && trims() > trimsBefore)
                break;
            begin(QStringLiteral("edit run, edit %1").arg(n + 1));
            switch (random_->below(5)) {
                case 0:
                    invertKey();
                    break;
                case 1:
                    key(Qt::Key_Backspace, Qt::AltModifier, "Alt+Backspace: fill");
                    break;
                case 2:
                    key(Qt::Key_A, Qt::ControlModifier, "Ctrl+A: select all");
                    break;
                case 3:
                    typeCharacter('m');
                    randomDrag(Qt::NoModifier);
                    break;
                default:
                    key(Qt::Key_Backspace, Qt::ControlModifier, "Ctrl+Backspace: fill");
                    break;
            }
            finishAction();
        }
    }

    std::uint64_t seed_ = 0;
    std::unique_ptr<SoakRandom> random_;
    // The document of a Levels adjustment the session left open, until it ends.
    std::weak_ptr<Document> levelsLeftOpen_;
    // A document the action acted on without showing it (Levels' OK from another tab).
    DocumentPtr actedOn_;
    int actionIndex_ = 0;
    bool stepLimitRunDone_ = false;
    bool budgetRunDone_ = false;
    int deepChecks_ = 0;
    QString failure_;
    std::deque<QString> log_;
    std::map<QUuid, std::unique_ptr<DocumentHistoryModel>> models_;
    std::vector<std::unique_ptr<DocumentHistoryModel>> retired_;
};

TEST_P(WindowSoakTest, ARandomSessionKeepsEveryDocumentTrueToItsHistory) {
    std::uint64_t seed = GetParam();
    if (const std::optional<std::uint64_t> replay = replayedSeed()) {
        if (GetParam() != 1)
            GTEST_SKIP() << "replaying seed " << *replay << " in the first session only";
        seed = *replay;
    } else if (longSession()) {
        seed = std::random_device()() ^ (GetParam() << 32);
    }
    runSession(seed, longSession() ? kLongSessionActions : kShortSessionActions);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WindowSoakTest, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace velvik::testing
