#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <map>
#include <memory>

#include "engine/UndoStack.h"

namespace velvik {
namespace {

// Records what runs and whether it is still alive.
struct Journal {
    std::vector<QString> events;
    std::map<QString, bool> alive;
};

class FakeOperation : public UndoableOperation {
public:
    FakeOperation(Journal& journal, QString name, std::int64_t cost = 16)
        : journal_(journal), name_(std::move(name)), cost_(cost) {
        journal_.alive[name_] = true;
    }
    ~FakeOperation() override { journal_.alive[name_] = false; }

    QString actionName() const override { return name_; }
    UndoStepResult redo() override { return step("redo "); }
    UndoStepResult undo() override { return step("undo "); }
    std::int64_t memoryCost() const override { return cost_; }
    bool memoryCostSettled() const override { return settled_; }

    // A compression landing: the cost becomes final.
    void settle(std::int64_t cost) {
        cost_ = cost;
        settled_ = true;
    }
    void setUnsettled() { settled_ = false; }

    // The next steps fail with this message (none: they run).
    void setFailure(std::optional<QString> message) { failure_ = std::move(message); }

private:
    UndoStepResult step(const QString& what) {
        if (failure_)
            return UndoStepResult::failed(*failure_);
        journal_.events.push_back(what + name_);
        return UndoStepResult::done();
    }

    Journal& journal_;
    QString name_;
    std::int64_t cost_;
    bool settled_ = true;
    std::optional<QString> failure_;
};

// A node whose opacity the fake opacity changes write.
struct Node {
    QUuid id = QUuid::createUuid();
    float opacity = 1.0f;
};

class FakeOpacityChange : public OpacityChange {
public:
    FakeOpacityChange(Node& node, float oldValue, float newValue)
        : node_(node), oldValue_(oldValue), newValue_(newValue) {}

    QString actionName() const override { return "Opacity"; }
    UndoStepResult redo() override {
        node_.opacity = newValue_;
        return UndoStepResult::done();
    }
    UndoStepResult undo() override {
        node_.opacity = oldValue_;
        return UndoStepResult::done();
    }
    std::int64_t memoryCost() const override { return 64; }
    QUuid nodeID() const override { return node_.id; }
    std::unique_ptr<OpacityChange> merged(const OpacityChange& earlier) const override {
        const auto& older = static_cast<const FakeOpacityChange&>(earlier);
        return std::make_unique<FakeOpacityChange>(node_, older.oldValue_, newValue_);
    }
    void applyNewValue() override { redo(); }

private:
    Node& node_;
    float oldValue_;
    float newValue_;
};

class UndoStackTest : public ::testing::Test {
protected:
    void push(const QString& name, std::int64_t cost = 16) {
        stack.push(std::make_unique<FakeOperation>(journal, name, cost));
    }
    std::vector<QString> names() const {
        std::vector<QString> result;
        for (const auto& operation : stack.operations())
            result.push_back(operation->actionName());
        return result;
    }

    Journal journal;
    UndoStack stack;
};

TEST_F(UndoStackTest, NewStackHasNothingToUndoOrRedo) {
    EXPECT_EQ(stack.memoryBudget(), 524288000);
    EXPECT_EQ(stack.maxOperations(), 100);
    EXPECT_EQ(stack.currentIndex(), -1);
    stack.undo();
    stack.redo();
    EXPECT_EQ(stack.currentIndex(), -1);
    EXPECT_FALSE(stack.undoActionName().has_value());
    EXPECT_FALSE(stack.redoActionName().has_value());
    EXPECT_EQ(stack.undoMenuTitle(), "Undo");
    EXPECT_EQ(stack.redoMenuTitle(), "Redo");
    EXPECT_EQ(stack.totalMemoryCost(), 0);
}

TEST_F(UndoStackTest, UndoRedoAndANewPushDropTheRedoTail) {
    push("A");
    push("B");
    stack.redo();  // nothing to redo right after a push
    EXPECT_TRUE(journal.events.empty());
    stack.undo();
    EXPECT_EQ(stack.currentIndex(), 0);
    EXPECT_EQ(stack.undoActionName(), "A");
    EXPECT_EQ(stack.redoActionName(), "B");
    EXPECT_EQ(stack.undoMenuTitle(), "Undo A");
    EXPECT_EQ(stack.redoMenuTitle(), "Redo B");
    stack.redo();
    stack.undo();
    EXPECT_EQ(journal.events, (std::vector<QString>{"undo B", "redo B", "undo B"}));

    push("C");
    EXPECT_FALSE(journal.alive["B"]);
    EXPECT_EQ(names(), (std::vector<QString>{"A", "C"}));
    EXPECT_EQ(stack.currentIndex(), 1);

    stack.undo();
    stack.undo();
    stack.undo();  // past the bottom: nothing
    EXPECT_EQ(stack.currentIndex(), -1);
    push("D");
    EXPECT_FALSE(journal.alive["A"]);
    EXPECT_FALSE(journal.alive["C"]);
    EXPECT_EQ(names(), (std::vector<QString>{"D"}));
    EXPECT_EQ(stack.currentIndex(), 0);
}

TEST_F(UndoStackTest, AFailedStepKeepsTheIndexAndReportsWhy) {
    push("A");
    auto failing = std::make_unique<FakeOperation>(journal, "B");
    FakeOperation* b = failing.get();
    stack.push(std::move(failing));

    b->setFailure(QStringLiteral("Failed to create layer texture"));
    const UndoStepResult undone = stack.undo();
    EXPECT_FALSE(undone.ok());
    EXPECT_EQ(undone.failureMessage, "Failed to create layer texture");
    EXPECT_EQ(stack.currentIndex(), 1);  // still offered, A not skipped
    EXPECT_EQ(stack.undoMenuTitle(), "Undo B");

    b->setFailure(std::nullopt);
    EXPECT_TRUE(stack.undo().ok());
    EXPECT_EQ(stack.currentIndex(), 0);

    b->setFailure(QStringLiteral("Failed to create display texture"));
    const UndoStepResult redone = stack.redo();
    EXPECT_EQ(redone.failureMessage, "Failed to create display texture");
    EXPECT_EQ(stack.currentIndex(), 0);
    EXPECT_EQ(stack.redoMenuTitle(), "Redo B");
    EXPECT_EQ(journal.events, std::vector<QString>{"undo B"});
}

TEST_F(UndoStackTest, KeepsTheNewestHundred) {
    for (int i = 0; i < 101; ++i)
        push(QString::number(i));
    EXPECT_EQ(names().front(), "1");
    EXPECT_EQ(names().back(), "100");
    EXPECT_EQ(stack.currentIndex(), 99);
    EXPECT_FALSE(journal.alive["0"]);
}

TEST_F(UndoStackTest, DropsTheOldestOverBudgetButKeepsTheNewest) {
    push("A", 250'000'000);
    push("B", 300'000'000);
    EXPECT_EQ(names(), (std::vector<QString>{"B"}));
    EXPECT_EQ(stack.currentIndex(), 0);
    push("C", 600'000'000);  // larger than the whole budget: stays alone
    EXPECT_EQ(names(), (std::vector<QString>{"C"}));
    EXPECT_EQ(stack.totalMemoryCost(), 600'000'000);

    UndoStack small;
    small.setMemoryBudget(100);
    for (const auto& [name, cost] : {std::pair{"a", 40}, {"b", 40}, {"c", 40}}) {
        small.push(std::make_unique<FakeOperation>(journal, name, cost));
    }
    EXPECT_EQ(small.operations().size(), 2u);  // a went: 120 > 100
    EXPECT_EQ(small.undoActionName(), "c");
    EXPECT_EQ(small.totalMemoryCost(), 80);
}

// Observers (the Edit menu) read the stack while it reports; a trim that told them before it
// moved the index sent them past the end of the list at the 101st step.
TEST_F(UndoStackTest, EveryReportFindsTheStackConsistent) {
    int inconsistent = 0;
    int reports = 0;
    const auto check = [&] {
        ++reports;
        const auto count = static_cast<std::int64_t>(stack.operations().size());
        if (stack.currentIndex() < -1 || stack.currentIndex() >= count) {
            ++inconsistent;
            return;
        }
        // What the Edit menu reads on every report.
        (void)stack.undoMenuTitle();
        (void)stack.redoMenuTitle();
    };
    QObject::connect(&stack, &UndoStack::operationsChanged, check);
    QObject::connect(&stack, &UndoStack::currentIndexChanged, check);

    for (int i = 0; i < 150; ++i)
        push(QString::number(i));
    stack.setMemoryBudget(1000);
    for (int i = 0; i < 20; ++i) {
        push(QStringLiteral("big %1").arg(i), 600);  // each push drops the one before
        stack.undo();
        stack.redo();
    }
    stack.undo();
    stack.undo();
    push("after undo", 800);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(inconsistent, 0);
    EXPECT_EQ(names(), std::vector<QString>{"after undo"});
}

// A large layer's snapshot counts its raw size until its compression lands; counting that
// raw size would drop every older step at each edit.
TEST_F(UndoStackTest, CostsStillBeingCompressedDropNothingUntilTheyLand) {
    stack.setMemoryBudget(1000);
    std::vector<FakeOperation*> pushed;
    for (const char* name : {"Fill", "Invert", "Clear"}) {
        auto operation = std::make_unique<FakeOperation>(journal, name, 4000);  // raw size
        operation->setUnsettled();
        pushed.push_back(operation.get());
        stack.push(std::move(operation));
        EXPECT_TRUE(stack.waitsForSettledCosts());
    }
    EXPECT_EQ(names(), (std::vector<QString>{"Fill", "Invert", "Clear"}));

    // Two land small and one cannot be compressed: its raw size is real, and the budget
    // then drops the older steps, on the main thread, without another push.
    pushed[0]->settle(10);
    pushed[1]->settle(10);
    pushed[2]->settle(4000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stack.waitsForSettledCosts(); }));
    EXPECT_EQ(names(), std::vector<QString>{"Clear"});
    EXPECT_EQ(stack.currentIndex(), 0);
}

// The costs may land after the user has undone some steps. The budget then drops done steps
// only: a step undone and dropped would leave the steps after it to be redone on a document
// that lacks its change.
TEST_F(UndoStackTest, CostsLandingAfterUndoDropOnlyStepsThatAreDone) {
    stack.setMemoryBudget(1000);
    std::vector<FakeOperation*> pushed;
    for (const char* name : {"Fill", "Invert", "Clear"}) {
        auto operation = std::make_unique<FakeOperation>(journal, name, 4000);
        operation->setUnsettled();
        pushed.push_back(operation.get());
        stack.push(std::move(operation));
    }
    stack.undo();
    stack.undo();
    ASSERT_EQ(stack.currentIndex(), 0);  // Fill done; Invert and Clear to redo
    for (FakeOperation* operation : pushed)
        operation->settle(4000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stack.waitsForSettledCosts(); }));
    EXPECT_EQ(names(), (std::vector<QString>{"Invert", "Clear"}));
    EXPECT_EQ(stack.currentIndex(), -1);

    // Redo runs the steps in their order; the next push drops them and trims to the budget.
    journal.events.clear();
    stack.redo();
    stack.redo();
    EXPECT_EQ(journal.events, (std::vector<QString>{"redo Invert", "redo Clear"}));
    stack.undo();
    push("Levels", 4000);
    EXPECT_EQ(names(), std::vector<QString>{"Levels"});
    EXPECT_EQ(stack.currentIndex(), 0);
}

TEST_F(UndoStackTest, SettledCostsKeepEveryStepWithinTheBudget) {
    stack.setMemoryBudget(1000);
    auto first = std::make_unique<FakeOperation>(journal, "Fill", 4000);
    first->setUnsettled();
    FakeOperation* fill = first.get();
    stack.push(std::move(first));
    push("Invert", 300);
    fill->settle(300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stack.waitsForSettledCosts(); }));
    EXPECT_EQ(names(), (std::vector<QString>{"Fill", "Invert"}));
}

// Costs may land while steps are undone. The trim they bring drops only steps that are done:
// an undone step's redo is what the later steps were recorded over.
TEST_F(UndoStackTest, LandedCostsNeverDropAnUndoneStep) {
    struct Case {
        int undos;
        std::vector<QString> kept;
        std::int64_t index;
    };
    const Case cases[] = {
        {0, {"Invert", "Clear"}, 1},
        {2, {"Invert", "Clear"}, -1},
        {3, {"Fill", "Invert", "Clear"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.undos);
        Journal journal;
        UndoStack stack;
        stack.setMemoryBudget(1000);
        stack.push(std::make_unique<FakeOperation>(journal, "Fill", 600));
        auto second = std::make_unique<FakeOperation>(journal, "Invert", 4000);
        second->setUnsettled();
        FakeOperation* invert = second.get();
        stack.push(std::move(second));
        stack.push(std::make_unique<FakeOperation>(journal, "Clear", 10));
        for (int undo = 0; undo < c.undos; ++undo)
            stack.undo();
        invert->settle(600);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !stack.waitsForSettledCosts(); }));
        std::vector<QString> kept;
        for (const auto& operation : stack.operations())
            kept.push_back(operation->actionName());
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(stack.currentIndex(), c.index);
    }
}

TEST_F(UndoStackTest, PushAndApplyRunsTheActionThenTrims) {
    stack.setMaxOperations(3);
    push("A");
    push("B");
    push("C");
    stack.pushAndApply(std::make_unique<FakeOperation>(journal, "D"),
                       [&] { journal.events.push_back("apply D"); });
    EXPECT_EQ(names(), (std::vector<QString>{"B", "C", "D"}));
    EXPECT_EQ(stack.currentIndex(), 2);
    EXPECT_EQ(journal.events, (std::vector<QString>{"apply D"}));
}

TEST_F(UndoStackTest, ConsecutiveOpacityChangesOfOneNodeMerge) {
    Node layer;
    stack.pushAndApply(std::make_unique<FakeOpacityChange>(layer, 1.0f, 0.5f));
    stack.pushAndApply(std::make_unique<FakeOpacityChange>(layer, 0.5f, 0.2f));
    EXPECT_EQ(layer.opacity, 0.2f);
    EXPECT_EQ(stack.operations().size(), 1u);
    EXPECT_EQ(stack.currentIndex(), 0);
    stack.undo();
    EXPECT_EQ(layer.opacity, 1.0f);
}

TEST_F(UndoStackTest, OpacityChangesMergeOnlyWhenNothingLiesBetween) {
    Node layer, other;
    // Another step between the two changes.
    stack.pushAndApply(std::make_unique<FakeOpacityChange>(layer, 1.0f, 0.5f));
    push("Fill");
    stack.pushAndApply(std::make_unique<FakeOpacityChange>(layer, 0.5f, 0.2f));
    EXPECT_EQ(stack.operations().size(), 3u);

    // Another node's change.
    stack.pushAndApply(std::make_unique<FakeOpacityChange>(other, 1.0f, 0.3f));
    EXPECT_EQ(stack.operations().size(), 4u);

    // An undone change is dropped as redo tail, not merged.
    stack.undo();
    EXPECT_EQ(other.opacity, 1.0f);
    stack.pushAndApply(std::make_unique<FakeOpacityChange>(other, 1.0f, 0.7f));
    EXPECT_EQ(stack.operations().size(), 4u);
    stack.undo();
    EXPECT_EQ(other.opacity, 1.0f);
    stack.undo();
    EXPECT_EQ(layer.opacity, 0.5f);
}

TEST_F(UndoStackTest, CountsReportOnlyRealChanges) {
    int budget = 0, maximum = 0, index = 0;
    QObject::connect(&stack, &UndoStack::memoryBudgetChanged, [&] { ++budget; });
    QObject::connect(&stack, &UndoStack::maxOperationsChanged, [&] { ++maximum; });
    QObject::connect(&stack, &UndoStack::currentIndexChanged, [&] { ++index; });
    stack.setMemoryBudget(stack.memoryBudget());
    stack.setMaxOperations(stack.maxOperations());
    stack.undo();
    EXPECT_EQ(budget + maximum + index, 0);
    stack.setMemoryBudget(1);
    stack.setMaxOperations(5);
    push("A");
    EXPECT_EQ(budget, 1);
    EXPECT_EQ(maximum, 1);
    EXPECT_EQ(index, 1);
}

}  // namespace
}  // namespace velvik
