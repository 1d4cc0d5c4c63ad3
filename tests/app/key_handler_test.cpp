#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include "ShellFixture.h"
#include "app/AppActions.h"
#include "commands/SelectionCommands.h"
#include "engine/Layer.h"

namespace velvik::testing {
namespace {

class KeyHandlerTest : public ShellFixture {
protected:
    std::optional<QString> lastStep(const Document& document) const {
        return document.undoStack().undoActionName();
    }
    std::vector<std::byte> layerPixels(const Document& document) const {
        return textureBytes(*Document::allLayers(document.rootNodes()).front()->texture());
    }
};

TEST_F(KeyHandlerTest, KeysCarryOutTheirRequests) {
    // Without a document the keys are taken and change nothing.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_Backtab, Qt::ShiftModifier},
          std::pair{Qt::Key_Backspace, Qt::AltModifier},
          std::pair{Qt::Key_Delete, Qt::ControlModifier}, std::pair{Qt::Key_Escape, Qt::NoModifier},
          std::pair{Qt::Key_Backspace, Qt::NoModifier}})
        pressKey(key, modifiers);
    EXPECT_TRUE(windowState().documents().empty());

    const DocumentPtr other = addDocument("Other");
    const DocumentPtr document = addDocument("Doc");
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(windowState().activeDocument(), other);
    pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(windowState().activeDocument(), document);

    document->setForegroundColor(QColor(255, 0, 0));
    document->setBackgroundColor(QColor(0, 0, 255));
    using Rgba = std::array<std::uint8_t, 4>;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool selectAllFirst;
        const char* step;
        Rgba firstPixel;
    } cases[] = {
        {Qt::Key_Backspace, Qt::AltModifier, false, "Fill", {255, 0, 0, 255}},
        {Qt::Key_Delete, Qt::ControlModifier, false, "Fill", {0, 0, 255, 255}},
        {Qt::Key_Delete, Qt::AltModifier, false, "Fill", {255, 0, 0, 255}},
        {Qt::Key_Backspace, Qt::ControlModifier, false, "Fill", {0, 0, 255, 255}},
        {Qt::Key_Escape, Qt::NoModifier, true, "Deselect", {0, 0, 255, 255}},
        {Qt::Key_Backspace, Qt::NoModifier, true, "Clear", {0, 0, 0, 0}},
        {Qt::Key_Delete, Qt::NoModifier, true, "Clear", {0, 0, 0, 0}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.step);
        if (entry.selectAllFirst)
            selectAll(*document, state().gpuContext());
        const std::size_t steps = document->undoStack().operations().size();
        pressKey(entry.key, entry.modifiers);
        EXPECT_EQ(document->undoStack().operations().size(), steps + 1);
        EXPECT_EQ(lastStep(*document), std::optional<QString>(entry.step));
        const std::vector<std::byte> pixels = layerPixels(*document);
        const Rgba first{
            std::to_integer<std::uint8_t>(pixels[0]), std::to_integer<std::uint8_t>(pixels[1]),
            std::to_integer<std::uint8_t>(pixels[2]), std::to_integer<std::uint8_t>(pixels[3])};
        EXPECT_EQ(first, entry.firstPixel);
    }

    // No open edit: Return and Shift+Escape are no keys of the shell.
    const std::size_t steps = document->undoStack().operations().size();
    pressKey(Qt::Key_Return);
    pressKey(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(document->undoStack().operations().size(), steps);
    EXPECT_EQ(windowState().activeDocument(), document);
}

TEST_F(KeyHandlerTest, TabAndDeleteWinOverTheMenuShortcuts) {
    const DocumentPtr document = addDocument("Doc");
    selectAll(*document, state().gpuContext());
    pressKey(Qt::Key_Backspace);
    // Cleared once, through the shell's key; the menu's Clear did not run as well.
    EXPECT_EQ(document->undoStack().operations().size(), 2u);  // Select All, Clear
    EXPECT_EQ(lastStep(*document), std::optional<QString>("Clear"));
    // Tab once: the next document, not the one after it.
    addDocument("Second");
    addDocument("Third");
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(windowState().activeDocument(), document);
}

TEST_F(KeyHandlerTest, FreeTransformTakesReturnEnterAndEscape) {
    const DocumentPtr document = addDocument("Doc");
    state().toolState().selectTool(Tool::move);
    // Each key ends the transform and pops the tool, so each starts it again.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Return, Qt::NoModifier}, std::pair{Qt::Key_Enter, Qt::KeypadModifier},
          std::pair{Qt::Key_Escape, Qt::NoModifier}}) {
        state().toolState().pushTemporaryTool(Tool::freeTransform);
        pressKey(key, modifiers);
        EXPECT_EQ(state().toolState().toolStack(), std::vector<Tool>{Tool::move});
    }
    // Escape ended the transform, it did not deselect.
    EXPECT_TRUE(document->undoStack().operations().empty());
    // Delete still clears, once the transform under way is applied.
    state().toolState().pushTemporaryTool(Tool::freeTransform);
    pressKey(Qt::Key_Delete);
    EXPECT_EQ(state().toolState().toolStack(), std::vector<Tool>{Tool::move});
    EXPECT_EQ(lastStep(*document), std::optional<QString>("Clear"));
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
    delete field;
}

// In a panel of its own (as the Levels window is), Tab and Shift+Tab move between its fields
// and sliders as in any dialog, and Backspace stays there: the menu's Next Tab would switch
// documents and its Clear would clear the layer, which ends the panel's work.
TEST_F(KeyHandlerTest, TabMovesBetweenTheControlsOfAPanelOfItsOwn) {
    addDocument("Doc");
    const DocumentPtr other = addDocument("Other");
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
    // Nor does Backspace on a slider reach the menu's Clear.
    const std::size_t steps = other->undoStack().operations().size();
    slider->setFocus();
    QTest::keyClick(panel.windowHandle(), Qt::Key_Backspace);
    QTest::keyClick(panel.windowHandle(), Qt::Key_Delete);
    EXPECT_EQ(other->undoStack().operations().size(), steps);
    EXPECT_EQ(windowState().activeDocument(), other);
}

// An open pop-up list (the inspector's blend modes) chooses its item with Return and closes
// with Escape; neither may reach the shell, which would keep the list open or deselect.
TEST_F(KeyHandlerTest, AnOpenPopUpListTakesItsKeys) {
    const DocumentPtr document = addDocument("Doc");
    selectAll(*document, state().gpuContext());
    auto* popUp = new QComboBox(window.get());
    popUp->addItems({"Normal", "Multiply", "Screen"});
    popUp->setGeometry(0, 0, 120, 22);
    popUp->show();
    const std::size_t steps = document->undoStack().operations().size();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        popUp->setCurrentIndex(0);
        popUp->showPopup();
        QWidget* list = QApplication::activePopupWidget();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
        QTest::keyClick(list->windowHandle(), Qt::Key_Down);
        QTest::keyClick(list->windowHandle(), key);
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        EXPECT_EQ(popUp->currentIndex(), key == Qt::Key_Return ? 1 : 0);
    }
    EXPECT_EQ(document->undoStack().operations().size(), steps);  // the selection stays
    delete popUp;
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
    EXPECT_EQ(document->undoStack().operations().size(), 1u);
}

}  // namespace
}  // namespace velvik::testing
