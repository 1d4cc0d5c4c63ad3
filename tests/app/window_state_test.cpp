/*
 * Tests which documents a window holds open, which one is active and what closing them does.
 * Adding or activating a document puts it at the front of the recent-use order and makes it the
 * tool state's document, and the expectations compare these views by name. Closing a document with
 * unsaved changes goes through the fixture's prompter, which takes queued answers and records whom
 * it asked about. The last cases drive the same list through posted notifications and key presses.
 */
#include <QTemporaryDir>

#include "ShellFixture.h"
#include "app/DocumentTabBar.h"
#include "app/UserDefaults.h"
#include "commands/LayerTreeCommands.h"
#include "engine/EditorState.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "fileio/DocumentLoad.h"

namespace velvik::testing {
namespace {

using Answer = Prompter::UnsavedChangesAnswer;

// Compares documents by name rather than by id, so a failed expectation prints a readable list.
class WindowStateTest : public ShellFixture {
protected:
    // Three documents A, B, C added in that order: C is active, recent-use order C, B, A.
    void addThree() {
        a = addDocument("A");
        b = addDocument("B");
        c = addDocument("C");
    }
    // Looks up each id among the open documents without a null check, so the recent-use order must
    // not hold the id of a closed one.
    QStringList mruNames() const {
        QStringList names;
        for (const QUuid& id : windowState().mruOrder())
            names << windowState().document(id)->name();
        return names;
    }
    // Gives an empty string when nothing is active, so a wrong state fails the comparison instead
    // of dereferencing null.
    QString activeName() const {
        const DocumentPtr active = windowState().activeDocument();
        return active ? active->name() : QString();
    }

    DocumentPtr a, b, c;
};

TEST_F(WindowStateTest, PlusButtonNamesNewDocumentsUniquely) {
    DocumentTabBar& tabBar = *window->findChild<DocumentTabBar*>();
    tabBar.newDocument();
    ASSERT_EQ(windowState().documents().size(), 1u);
    const DocumentPtr first = windowState().activeDocument();
    EXPECT_EQ(first->name(), "Untitled");
    EXPECT_EQ(first->canvasWidth(), 1024);
    EXPECT_EQ(first->canvasHeight(), 768);
    EXPECT_EQ(first->colorMode(), ColorMode::rgb16);

    addDocument("Other", 30, 20, ColorMode::grayscale8);
    // "Untitled" is taken, so the first call gives "Untitled 2" and the second "Untitled 3"; index
    // 2 below is the first of the two.
    tabBar.newDocument();
    tabBar.newDocument();
    EXPECT_EQ(documentNames(), QStringList({"Untitled", "Other", "Untitled 2", "Untitled 3"}));
    // Like the active document: the grey 30 × 20 one was active when the second was made.
    const DocumentPtr second = windowState().documents()[2];
    EXPECT_EQ(second->canvasWidth(), 30);
    EXPECT_EQ(second->colorMode(), ColorMode::grayscale8);

    // Closing frees the number 2, and the lowest free number is used even though "Untitled 3" is
    // still open.
    windowState().closeDocument(second->id());
    EXPECT_EQ(windowState().uniqueDocumentName("Untitled"), "Untitled 2");
    // The comparison is case-sensitive: a lower-case "untitled 2" does not take the name "Untitled
    // 2".
    addDocument("untitled 2");
    EXPECT_EQ(windowState().uniqueDocumentName("Untitled"), "Untitled 2");
}

TEST_F(WindowStateTest, ActivatingAndClosingFollowRecentUse) {
    addThree();
    EXPECT_EQ(mruNames(), QStringList({"C", "B", "A"}));
    // Only A moves to the front; C and B keep their order relative to each other.
    windowState().activateDocument(a->id());
    EXPECT_EQ(mruNames(), QStringList({"A", "C", "B"}));
    EXPECT_EQ(state().toolState().activeDocument(), a);

    windowState().closeDocument(a->id());
    EXPECT_EQ(activeName(), "C");  // the most recently used, not the neighbouring tab
    EXPECT_EQ(state().toolState().activeDocument(), c);

    // Closing one that is not active changes neither the active one nor its place.
    windowState().closeDocument(b->id());
    EXPECT_EQ(activeName(), "C");
    EXPECT_EQ(mruNames(), QStringList({"C"}));

    windowState().closeDocument(c->id());
    EXPECT_FALSE(windowState().activeDocumentID().has_value());
    EXPECT_EQ(state().toolState().activeDocument(), nullptr);
    // An id that belongs to no open document is refused with false.
    EXPECT_FALSE(windowState().closeDocument(QUuid::createUuid()));
}

TEST_F(WindowStateTest, RecentUseCycling) {
    EXPECT_FALSE(windowState().cycleDocumentMRU(WindowState::MRUDirection::forward));
    addThree();
    // Forward alternates between the two most recently used documents.
    EXPECT_TRUE(windowState().cycleDocumentMRU(WindowState::MRUDirection::forward));
    EXPECT_EQ(activeName(), "B");
    windowState().cycleDocumentMRU(WindowState::MRUDirection::forward);
    EXPECT_EQ(activeName(), "C");
    // Backward steps through all of them from the least recently used.
    QStringList visited;
    // Each step moves the last of the order to the front: C B A becomes A C B, then B A C, then C
    // B A again, so three steps end where they began.
    for (int i = 0; i < 3; ++i) {
        windowState().cycleDocumentMRU(WindowState::MRUDirection::backward);
        visited << activeName();
    }
    EXPECT_EQ(visited, QStringList({"A", "B", "C"}));
}

TEST_F(WindowStateTest, TabCyclingWrapsAndTouchesRecentUse) {
    addDocument("Only");
    // With a single tab there is nowhere to go, and the call reports false.
    EXPECT_FALSE(windowState().cycleTab(WindowState::TabDirection::next));
    // Removes "Only", so that the tabs below are just A, B, C and the wrap runs from C to A.
    windowState().closeAllDocuments();
    addThree();
    EXPECT_TRUE(windowState().cycleTab(WindowState::TabDirection::next));
    EXPECT_EQ(activeName(), "A");  // from the last tab to the first
    EXPECT_EQ(mruNames().first(), "A");
    windowState().cycleTab(WindowState::TabDirection::previous);
    EXPECT_EQ(activeName(), "C");
}

TEST_F(WindowStateTest, SwitchingDocumentsRestoresTheirToolsAndDropsTemporaryOnes) {
    addThree();
    state().toolState().selectTool(Tool::zoom);  // remembered for C
    windowState().activateDocument(a->id());
    state().toolState().selectTool(Tool::move);
    // Lies on top of move in A's stack. Leaving A drops it, so coming back finds move alone.
    state().toolState().pushTemporaryTool(Tool::hand);
    windowState().activateDocument(c->id());
    EXPECT_EQ(state().toolState().toolStack(), std::vector<Tool>{Tool::zoom});
    windowState().activateDocument(a->id());
    EXPECT_EQ(state().toolState().toolStack(), std::vector<Tool>{Tool::move});
}

// Closing with dirty documents: the answers, in tab order, and what is left open.
struct CloseCase {
    // Also becomes the suffix of the generated test name, so it must be unique and hold only
    // letters, digits or underscores.
    const char* name;
    std::vector<Answer> answers;
    QStringList expectedAsked;
    QStringList expectedOpen;
};

class CloseAllTest : public WindowStateTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseAllTest, AsksInTabOrderAndTheFirstStopKeepsEverything) {
    addThree();
    a->setIsDirty(true);
    c->setIsDirty(true);
    // One answer is queued for each question expected; B stays clean and is not asked about.
    for (Answer answer : GetParam().answers)
        prompter.saveAnswers.push_back(answer);
    windowState().closeAllDocuments();
    EXPECT_EQ(prompter.askedToSave, GetParam().expectedAsked);
    EXPECT_EQ(documentNames(), GetParam().expectedOpen);
}

// In SecondCancel, A was already answered with "don't save" and still stays open: nothing closes
// until the questions have all been passed.
INSTANTIATE_TEST_SUITE_P(
    Answers, CloseAllTest,
    ::testing::Values(
        CloseCase{"BothDontSave", {Answer::dontSave, Answer::dontSave}, {"A", "C"}, {}},
        CloseCase{"FirstCancel", {Answer::cancel}, {"A"}, {"A", "B", "C"}},
        CloseCase{"SecondCancel", {Answer::dontSave, Answer::cancel}, {"A", "C"}, {"A", "B", "C"}},
        // "Save" of a never-saved document whose panel is cancelled stops too.
        CloseCase{"SavePanelCancelled", {Answer::save}, {"A"}, {"A", "B", "C"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowStateTest, CloseOthersAsksOnlyAboutTheOthersAndActivatesTheKeptOne) {
    addThree();
    a->setIsDirty(true);
    b->setIsDirty(true);  // the kept one is never asked about
    windowState().activateDocument(a->id());
    state().toolState().selectTool(Tool::zoom);  // remembered for A
    windowState().activateDocument(b->id());
    state().toolState().selectTool(Tool::move);  // remembered for B
    // Makes C active, so that keeping B also has to activate it. With zoom remembered for A and
    // move for B, the tool stack below shows whose tools came back.
    windowState().activateDocument(c->id());
    prompter.saveAnswers = {Answer::dontSave};
    EXPECT_TRUE(windowState().closeOtherDocuments(b->id()));
    EXPECT_EQ(prompter.askedToSave, QStringList({"A"}));
    EXPECT_EQ(documentNames(), QStringList({"B"}));
    EXPECT_EQ(activeName(), "B");
    EXPECT_EQ(state().toolState().activeDocument(), b);
    EXPECT_EQ(state().toolState().toolStack(), std::vector<Tool>{Tool::move});
    EXPECT_EQ(windowState().mruOrder(), std::vector<QUuid>{b->id()});
}

TEST_F(WindowStateTest, CancelKeepsADirtyDocumentOpenAndDirty) {
    const DocumentPtr document = addDocument("Holiday");
    document->setIsDirty(true);
    prompter.saveAnswers = {Answer::cancel};
    EXPECT_FALSE(windowState().closeDocument(document->id()));
    EXPECT_EQ(prompter.askedToSave, QStringList({"Holiday"}));
    EXPECT_TRUE(document->isDirty());
    EXPECT_EQ(documentNames(), QStringList({"Holiday"}));
}

TEST_F(WindowStateTest, WithoutConfirmationDirtyDocumentsCloseUnasked) {
    setSetting(userDefaults::confirmUnsavedChangesKey, false);
    addThree();
    a->setIsDirty(true);
    windowState().closeAllDocuments();
    EXPECT_TRUE(prompter.askedToSave.isEmpty());
    EXPECT_TRUE(windowState().documents().empty());
    // Taken away again, the registered default asks once more.
    clearSettings();
    const DocumentPtr document = addDocument("D");
    document->setIsDirty(true);
    // No answer is queued here; only the fact that the question was asked is checked.
    windowState().closeDocument(document->id());
    EXPECT_EQ(prompter.askedToSave, QStringList({"D"}));
}

TEST(UserDefaultsTest, ThumbnailSizeOutsideItsRangeFallsBack) {
    // Must use the organisation and application names that the getter reads, or the stored values
    // would not reach it.
    QSettings settings(QStringLiteral("Virelstone"), QStringLiteral("Velvik"));
    // Both ends of 16 to 256 are accepted. Values just outside, 15 and 257, give the default 48
    // rather than the nearest limit, as does text that is no number.
    const struct {
        QVariant stored;
        int expected;
    } cases[] = {{QVariant(), 48}, {64, 64},  {16, 16}, {256, 256},
                 {15, 48},         {257, 48}, {-5, 48}, {QStringLiteral("big"), 48}};
    for (const auto& entry : cases) {
        // An invalid QVariant stands for a missing key, which is removed rather than stored.
        if (entry.stored.isValid())
            settings.setValue(userDefaults::layerThumbnailSizeKey, entry.stored);
        else
            settings.remove(userDefaults::layerThumbnailSizeKey);
        settings.sync();
        EXPECT_EQ(userDefaults::layerThumbnailSize(), entry.expected)
            << entry.stored.toString().toStdString();
    }
    // Settings outlast the test, so the last stored value is cleared for whatever runs next.
    settings.clear();
}

}  // namespace
}  // namespace velvik::testing

namespace velvik::testing {
namespace {

TEST_F(WindowStateTest, CyclingRequestsReachTheList) {
    // Each expectation directly follows its post, so the handlers must have finished by the time
    // post returns.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(notifications::cycleNextDocument);  // nothing open: nothing happens
    addThree();
    center.post(notifications::cycleNextDocument);
    EXPECT_EQ(activeName(), "B");
    center.post(notifications::commitMRUCycle);
    EXPECT_EQ(mruNames(), QStringList({"B", "C", "A"}));
    // Goes to the end of the order B, C, A, which is A.
    center.post(notifications::cyclePreviousDocument);
    EXPECT_EQ(activeName(), "A");
    // The keys follow tab order: from A to B, then back to A. Stepping back by recent use from B,
    // A, C would reach C instead.
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(activeName(), "B");
    pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(activeName(), "A");
}

}  // namespace
}  // namespace velvik::testing
