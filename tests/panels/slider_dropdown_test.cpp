/*
 * Drives the opacity and blend-mode controls of a layer or folder as a user would, by clicks, keys
 * and slider moves, and checks the document behind them. A value travels from the slider or text
 * field to the node, then back to the label, and a whole gesture must end as one undo step or
 * none. While a slider is held, the document's thumbnail manager counts an edit in progress, and
 * every way of ending the gesture has to bring that count back. Several tests therefore delete or
 * retarget the section in the middle of an edit.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>

#include "PanelsTestSupport.h"
#include "panels/NodePropertiesSection.h"
#include "panels/SliderDropdown.h"

namespace velvik::panels {
namespace {

TEST(SliderDropdownTest, DisplayRoundsToTheNearestWholeNumber) {
    struct Case {
        float value;
        bool percent;
        const char* shown;
    };
    // 0.53f lies slightly below 0.53, so cutting off its hundredfold, 52.999997, would show 52%;
    // rounding gives 53%. Without percent the value is rounded as it is, 7.6 to 8.
    const Case cases[] = {
        {0.5f, true, "50%"},  {1.0f, true, "100%"},   {0.53f, true, "53%"}, {0.0f, true, "0%"},
        {0.29f, true, "29%"}, {255.0f, false, "255"}, {7.6f, false, "8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SliderDropdown::formatValue(c.value, c.percent), c.shown) << c.value;
}

TEST(SliderDropdownTest, TypedTextIsParsedAndClamped) {
    const SliderDropdown::Range unit{0, 1};
    struct Case {
        const char* text;
        SliderDropdown::Range range;
        bool percent;
        std::optional<float> value;
    };
    // The range is in stored units, not percent: "150" becomes 1.5 and is clamped to 1, while
    // "300" without percent is clamped to 255. Only whole numbers pass, with an optional sign and
    // percent sign; a fraction or a leading space gives no value.
    const Case cases[] = {
        {"150", unit, true, 1.0f},         {"-20", unit, true, 0.0f},
        {"75%", unit, true, 0.75f},        {"+40", unit, true, 0.4f},
        {"7.5", unit, true, std::nullopt}, {"abc", unit, true, std::nullopt},
        {"", unit, true, std::nullopt},    {"%", unit, true, std::nullopt},
        {" 5", unit, true, std::nullopt},  {"300", {0, 255}, false, 255.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SliderDropdown::parseTypedValue(QString::fromLatin1(c.text), c.range, c.percent),
                  c.value)
            << c.text;
    }
}

// A property strip over one layer, in a window as the inspector shows it.
class PropertiesSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = testing::makePanelDocument();
        layer = document->selectedLayer()->layer();
        window.resize(340, 80);
        section = new NodePropertiesSection(*document, LayerNode(layer), &window);
        section->setGeometry(0, 0, 340, 50);
        window.show();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
        // Cleared last, so that a dirty document in a test can only come from the test's own
        // edits.
        document->setIsDirty(false);
    }

    SliderDropdown& opacity() const { return *section->opacityControl(); }
    // Clicking the label swaps in the text field, and Return enters the value. The old text is
    // selected first so that the keys replace it. A failed ASSERT here leaves only this helper,
    // not the calling test.
    void type(const QString& text) {
        QTest::mouseClick(opacity().valueLabel(), Qt::LeftButton);
        QLineEdit* field = opacity().valueField();
        ASSERT_TRUE(field->isVisible());
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Reads the document, not the section, so it stays usable after a test has deleted the
    // section.
    std::size_t steps() const { return document->undoStack().operations().size(); }

    std::shared_ptr<Document> document;
    std::shared_ptr<Layer> layer;
    // Declared after the document, so the window and the section it owns are destroyed while the
    // document still exists. A test may delete the section itself, as a deleted child leaves its
    // parent's list.
    QWidget window;
    NodePropertiesSection* section = nullptr;
};

TEST_F(PropertiesSectionTest, TypedOpacityIsOneUndoStepAndShowsWhatWasTyped) {
    std::vector<bool> edits;
    type(QStringLiteral("53"));
    EXPECT_FLOAT_EQ(layer->opacity(), 0.53f);
    EXPECT_EQ(opacity().valueLabel()->text(), "53%");
    EXPECT_EQ(document->undoStack().undoActionName(), "Opacity");
    EXPECT_TRUE(document->isDirty());
    EXPECT_EQ(document->thumbnailManager().continuousEditingCount(), 0);

    // Neither entry may add a step: the first equals the current value, the second does not parse.
    const std::size_t before = steps();
    type(QStringLiteral("53"));  // the value shown: nothing happens
    type(QStringLiteral("abc"));
    EXPECT_EQ(steps(), before);
    EXPECT_FLOAT_EQ(layer->opacity(), 0.53f);

    document->undo();
    EXPECT_FLOAT_EQ(layer->opacity(), 1.0f);
    EXPECT_EQ(opacity().valueLabel()->text(), "100%");
}

TEST_F(PropertiesSectionTest, SliderDragIsOneStepAndHoldsBackTheCompositeRefresh) {
    QTest::mouseClick(opacity().chevronButton(), Qt::LeftButton);
    ASSERT_TRUE(opacity().isPanelShown());
    SliderPanel& panel = *opacity().panel();
    EXPECT_EQ(panel.size(), QSize(164, 36));
    const QRect control(opacity().mapToGlobal(QPoint(0, 0)), opacity().size());
    // QRect::bottom() is the last row inside the control, so + 1 is the first row below it and 4
    // is the gap.
    EXPECT_EQ(panel.geometry().top(), control.bottom() + 1 + 4);
    // Halving odd and even widths can put the centres one pixel apart.
    EXPECT_NEAR(panel.geometry().center().x(), control.center().x(), 1);

    QSlider& slider = *panel.slider();
    slider.setSliderDown(true);  // the press on the handle
    EXPECT_EQ(document->thumbnailManager().continuousEditingCount(), 1);
    // The slider runs from 0 to 1000 for an opacity of 0 to 1, so 700 is 0.7 and 400 is 0.4. The
    // node follows each move, but the step is recorded on release.
    slider.setValue(700);
    slider.setValue(400);
    EXPECT_FLOAT_EQ(layer->opacity(), 0.4f);
    EXPECT_EQ(opacity().valueLabel()->text(), "40%");
    slider.setSliderDown(false);
    EXPECT_EQ(document->thumbnailManager().continuousEditingCount(), 0);
    ASSERT_EQ(document->undoStack().undoActionName(), "Opacity");
    // A single undo goes from 0.4 back to 1 and not to the 0.7 passed on the way, so the drag made
    // one step.
    document->undo();
    EXPECT_FLOAT_EQ(layer->opacity(), 1.0f);

    // Away and back to the start: no step.
    const std::size_t before = steps();
    slider.setSliderDown(true);
    slider.setValue(500);
    // 1000 is the opacity of 1 that the undo restored, so the drag ends where it began.
    slider.setValue(1000);
    slider.setSliderDown(false);
    EXPECT_EQ(steps(), before);
}

TEST_F(PropertiesSectionTest, PanelClosesOnAPressOutsideItAndWithItsSection) {
    QLabel elsewhere(QStringLiteral("elsewhere"), &window);
    elsewhere.setGeometry(0, 55, 100, 20);
    elsewhere.show();
    QTest::mouseClick(opacity().chevronButton(), Qt::LeftButton);
    ASSERT_TRUE(opacity().isPanelShown());
    QTest::mouseClick(opacity().panel()->slider(), Qt::LeftButton);  // inside: stays
    EXPECT_TRUE(opacity().isPanelShown());
    // The chevron lies outside the panel. If its press merely closed the panel as any outside
    // press does, the click would open it again at once.
    QTest::mouseClick(opacity().chevronButton(), Qt::LeftButton);  // the chevron toggles
    EXPECT_FALSE(opacity().isPanelShown());

    QTest::mouseClick(opacity().chevronButton(), Qt::LeftButton);
    QTest::mousePress(&elsewhere, Qt::RightButton);
    EXPECT_FALSE(opacity().isPanelShown());

    QTest::mouseClick(opacity().chevronButton(), Qt::LeftButton);
    // The QPointer turns null if the panel is deleted with its section, so the check below accepts
    // a deleted panel as well as a hidden one.
    QPointer<SliderPanel> panel = opacity().panel();
    ASSERT_TRUE(panel);
    delete section;  // the selection went to no node
    EXPECT_TRUE(!panel || !panel->isVisible());
}

TEST_F(PropertiesSectionTest, SectionGoingAwayMidDragEndsTheEdit) {
    QTest::mouseClick(opacity().chevronButton(), Qt::LeftButton);
    QSlider& slider = *opacity().panel()->slider();
    slider.setSliderDown(true);
    slider.setValue(300);
    // The handle is never released here, so the section's destruction has to record the step and
    // end the edit in its place.
    delete section;
    EXPECT_EQ(document->thumbnailManager().continuousEditingCount(), 0);
    EXPECT_EQ(document->undoStack().undoActionName(), "Opacity");
    EXPECT_FLOAT_EQ(layer->opacity(), 0.3f);
}

// The section goes (another document is shown) while a value is typed but not entered: the
// value goes to the section's own document, as one step.
TEST_F(PropertiesSectionTest, AValueTypedWhenTheSectionGoesIsEnteredOnItsDocument) {
    QTest::mouseClick(opacity().valueLabel(), Qt::LeftButton);
    QLineEdit* field = opacity().valueField();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("30"));
    // Return was never pressed, so the pending "30" is entered by the destruction alone.
    delete section;
    EXPECT_FLOAT_EQ(layer->opacity(), 0.3f);
    EXPECT_EQ(steps(), 1u);
    EXPECT_EQ(document->thumbnailManager().continuousEditingCount(), 0);
}

// The selection moves to another layer while the slider is held (an undo, a click in the
// outline): the first layer's edit is recorded at once, the slider's later values write nothing,
// and its release ends nothing more, so an edit held open elsewhere stays counted.
TEST_F(PropertiesSectionTest, ASliderHeldAcrossAChangeOfNodeWritesOnlyTheFirstNode) {
    auto other = testing::makeTexturedLayer(*document, QStringLiteral("Other"));
    document->setRootNodes({LayerNode(layer), LayerNode(other)});
    ThumbnailManager& thumbnails = document->thumbnailManager();
    // The count goes to 1 here, to 2 when the slider goes down and back to 1 when the node
    // changes. A second decrement on release would wrongly end this other edit.
    thumbnails.beginContinuousEditing();  // another panel's edit under way
    QTest::mouseClick(opacity().chevronButton(), Qt::LeftButton);
    QSlider& slider = *opacity().panel()->slider();
    slider.setSliderDown(true);
    slider.setValue(300);
    section->setNode(LayerNode(other));
    EXPECT_EQ(document->undoStack().undoActionName(), "Opacity");
    EXPECT_FLOAT_EQ(layer->opacity(), 0.3f);
    // The handle is still down but its edit is over, so 600 must reach neither layer: the first
    // keeps 0.3 and the other keeps 1.
    slider.setValue(600);
    slider.setSliderDown(false);
    EXPECT_FLOAT_EQ(other->opacity(), 1.0f);
    EXPECT_EQ(steps(), 1u);
    EXPECT_EQ(thumbnails.continuousEditingCount(), 1);
}

TEST_F(PropertiesSectionTest, BlendModePickerListsAllModesAndRecordsEachChoice) {
    QComboBox& picker = *section->blendModePicker();
    QStringList names;
    for (int i = 0; i < picker.count(); ++i)
        names << picker.itemText(i);
    EXPECT_EQ(names, (QStringList{"Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten",
                                  "Difference", "Exclusion"}));
    picker.setFocus();
    QTest::keyClick(&picker, Qt::Key_Down);  // chooses the next mode, as a user choice
    EXPECT_EQ(layer->blendMode(), BlendMode::multiply);
    EXPECT_EQ(document->undoStack().undoActionName(), "Blend Mode");
    EXPECT_TRUE(document->isDirty());
    // The undo changes the layer, and the picker must follow without recording that as a new
    // choice.
    document->undo();
    EXPECT_EQ(layer->blendMode(), BlendMode::normal);
    EXPECT_EQ(picker.currentText(), "Normal");
}

// The wheel over the blend-mode pop-up scrolls what lies under it and leaves the mode alone.
TEST_F(PropertiesSectionTest, TheWheelOverTheBlendModePickerGoesToThePanel) {
    QComboBox& picker = *section->blendModePicker();
    const QPointF centre = QRectF(picker.rect()).center();
    // One notch is 120 units of angle. A plain combo box can take a downward notch as a step to
    // the next item, here Multiply, so an unchanged mode shows that the picker let it pass.
    for (int notch = 0; notch < 2; ++notch) {
        QWheelEvent wheel(centre, picker.mapToGlobal(centre), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&picker, &wheel);
        EXPECT_FALSE(wheel.isAccepted());  // left for the panel under it
    }
    EXPECT_EQ(layer->blendMode(), BlendMode::normal);
    EXPECT_EQ(picker.currentText(), "Normal");
    EXPECT_EQ(steps(), 0u);
}

TEST_F(PropertiesSectionTest, FolderSectionEditsTheFolder) {
    auto folder = testing::makeFolder(QStringLiteral("F"));
    document->setRootNodes({LayerNode(layer), LayerNode(folder)});
    // The fixture's section is bound to the layer, so a new one is made for the folder. A child
    // added to a window already on screen stays hidden until shown, and type() needs a visible
    // field.
    delete section;
    section = new NodePropertiesSection(*document, LayerNode(folder), &window);
    section->show();
    type(QStringLiteral("25"));
    EXPECT_FLOAT_EQ(folder->opacity(), 0.25f);
    EXPECT_FLOAT_EQ(layer->opacity(), 1.0f);
}

}  // namespace
}  // namespace velvik::panels
