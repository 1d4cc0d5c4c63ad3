#include <QDialog>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include "ShellFixture.h"
#include "app/AppActions.h"
#include "commands/SelectionCommands.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"

namespace velvik::testing {
namespace {

class KeyHandlerTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        for (const QString& name :
             {notifications::cycleNextTab, notifications::cyclePreviousTab,
              notifications::fillWithForegroundColor, notifications::fillWithBackgroundColor,
              notifications::deselect, notifications::clearSelection,
              notifications::freeTransformApply, notifications::freeTransformCancel}) {
            NotificationCenter::defaultCenter().addObserver(
                name, &observer, [this, name](Document*) { posted << name; });
        }
    }

    QObject observer;
    QStringList posted;
};

TEST_F(KeyHandlerTest, KeysPostTheirRequests) {
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
    } cases[] = {
        {Qt::Key_Tab, Qt::NoModifier, notifications::cycleNextTab},
        {Qt::Key_Backtab, Qt::ShiftModifier, notifications::cyclePreviousTab},
        {Qt::Key_Backspace, Qt::AltModifier, notifications::fillWithForegroundColor},
        {Qt::Key_Delete, Qt::ControlModifier, notifications::fillWithBackgroundColor},
        {Qt::Key_Escape, Qt::NoModifier, notifications::deselect},
        {Qt::Key_Backspace, Qt::NoModifier, notifications::clearSelection},
        {Qt::Key_Delete, Qt::NoModifier, notifications::clearSelection},
    };
    // With and without a document: these requests are posted either way.
    for (bool withDocument : {false, true}) {
        if (withDocument)
            addDocument("Doc");
        for (const auto& entry : cases) {
            posted.clear();
            pressKey(entry.key, entry.modifiers);
            EXPECT_EQ(posted, QStringList({entry.expected})) << entry.expected.toStdString();
        }
    }
    posted.clear();
    pressKey(Qt::Key_Return);  // no free transform: not ours
    pressKey(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(KeyHandlerTest, TabAndDeleteWinOverTheMenuShortcuts) {
    const DocumentPtr document = addDocument("Doc");
    selectAll(*document, state().gpuContext());
    pressKey(Qt::Key_Backspace);
    // Cleared once, through the request; the menu's Clear did not run as well.
    EXPECT_EQ(posted, QStringList({notifications::clearSelection}));
    EXPECT_EQ(document->undoStack().operations().size(), 2u);  // Select All, Clear
}

TEST_F(KeyHandlerTest, FreeTransformTakesReturnEnterAndEscape) {
    addDocument("Doc");
    // The canvas ends free transform on each apply or cancel, so each key starts it again.
    const auto pressInFreeTransform = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        if (state().toolState().currentTool() != Tool::freeTransform)
            state().toolState().pushTemporaryTool(Tool::freeTransform);
        pressKey(key, modifiers);
    };
    pressInFreeTransform(Qt::Key_Return);
    pressInFreeTransform(Qt::Key_Enter, Qt::KeypadModifier);
    pressInFreeTransform(Qt::Key_Escape);
    // Delete still clears, once the transform under way is applied.
    pressInFreeTransform(Qt::Key_Delete);
    EXPECT_EQ(posted,
              QStringList({notifications::freeTransformApply, notifications::freeTransformApply,
                           notifications::freeTransformCancel, notifications::freeTransformApply,
                           notifications::clearSelection}));
}

TEST_F(KeyHandlerTest, ToolKeysNeedADocumentAndNoModifier) {
    typeCharacter('v');
    EXPECT_EQ(state().toolState().currentTool(), Tool::hand);
    addDocument("Doc");
    const struct {
        char character;
        Tool tool;
    } cases[] = {{'v', Tool::move},       {'b', Tool::brush},     {'e', Tool::eraser},
                 {'i', Tool::eyedropper}, {'w', Tool::magicWand}, {'z', Tool::zoom},
                 {'h', Tool::hand}};
    for (const auto& entry : cases) {
        typeCharacter(entry.character);
        EXPECT_EQ(state().toolState().currentTool(), entry.tool) << entry.character;
    }
    // M alternates between the two marquee tools.
    typeCharacter('m');
    EXPECT_EQ(state().toolState().currentTool(), Tool::rectangleSelect);
    typeCharacter('m');
    EXPECT_EQ(state().toolState().currentTool(), Tool::ellipseSelect);
    typeCharacter('m');
    EXPECT_EQ(state().toolState().currentTool(), Tool::rectangleSelect);
    // With a modifier held no tool key counts.
    QTest::keyClick(window->windowHandle(), Qt::Key_V, Qt::ShiftModifier);
    QTest::keyClick(window->windowHandle(), Qt::Key_V, Qt::AltModifier);
    EXPECT_EQ(state().toolState().currentTool(), Tool::rectangleSelect);
    // L is no key of ours.
    typeCharacter('l');
    EXPECT_EQ(state().toolState().currentTool(), Tool::rectangleSelect);
}

TEST_F(KeyHandlerTest, ColourKeys) {
    typeCharacter('x');  // no document: swallowed, nothing changes
    const DocumentPtr document = addDocument("Doc");
    document->setForegroundColor(QColor(10, 20, 30));
    document->setBackgroundColor(QColor(200, 100, 50));
    typeCharacter('x');
    EXPECT_EQ(document->foregroundColor(), QColor(200, 100, 50));
    EXPECT_EQ(document->backgroundColor(), QColor(10, 20, 30));
    typeCharacter('d');
    EXPECT_EQ(document->foregroundColor(), QColor(Qt::black));
    EXPECT_EQ(document->backgroundColor(), QColor(Qt::white));
}

TEST_F(KeyHandlerTest, TextFieldsKeepTheirKeys) {
    const DocumentPtr document = addDocument("Doc");
    selectAll(*document, state().gpuContext());
    auto* field = new QLineEdit(window.get());
    window->statusBar();
    field->setGeometry(0, 0, 100, 20);
    field->show();
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    typeCharacter('v');
    typeCharacter('x');
    pressKey(Qt::Key_Backspace);  // deletes the x
    EXPECT_EQ(field->text(), "v");
    EXPECT_EQ(state().toolState().currentTool(), Tool::hand);
    // Ctrl+A and Ctrl+C act on the text, not on the pixels.
    pressKey(Qt::Key_A, Qt::ControlModifier);
    pressKey(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), "v");
    EXPECT_FALSE(state().pixelClipboard().has_value());
    EXPECT_EQ(document->undoStack().operations().size(), 1u);
    EXPECT_TRUE(posted.isEmpty());
    delete field;
}

// In a panel of its own (as the Levels window is), Tab and Shift+Tab move between its fields
// and sliders as in any dialog: the menu's Next Tab would switch documents, which ends the
// panel's work.
TEST_F(KeyHandlerTest, TabMovesBetweenTheControlsOfAPanelOfItsOwn) {
    addDocument("Doc");
    addDocument("Other");
    QWidget panel(window.get(), Qt::Tool);
    auto* field = new QLineEdit(&panel);
    auto* slider = new QSlider(Qt::Horizontal, &panel);
    slider->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(&panel);
    layout->addWidget(field);
    layout->addWidget(slider);
    panel.show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    field->setFocus();
    QTest::keyClick(panel.windowHandle(), Qt::Key_Tab);
    EXPECT_TRUE(slider->hasFocus());
    QTest::keyClick(panel.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(field->hasFocus());
    slider->setFocus();
    QTest::keyClick(panel.windowHandle(), Qt::Key_Tab);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(KeyHandlerTest, KeysWaitWhileAModalDialogIsUp) {
    const DocumentPtr document = addDocument("Doc");
    selectAll(*document, state().gpuContext());
    QDialog dialog(window.get());
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Backspace);
    QTest::keyClick(window->windowHandle(), Qt::Key_Backspace);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(document->undoStack().operations().size(), 1u);
}

}  // namespace
}  // namespace velvik::testing
