/*
 * Checks that the options bar shows the right controls for the active tool and that the controls
 * and the tool state stay in step both ways. A change of tool, settings or document goes into the
 * state or the bar, and the tests read back the labels, notes and check marks; keys and clicks on
 * the controls are read back from the state's settings records. The bar's content is either an
 * options view with slider rows and toggles, a plain label with a note, or nothing when there is
 * no document.
 */
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/Document.h"
#include "engine/ToolState.h"
#include "palette/OptionSliderRow.h"
#include "palette/ToolFamilyOptions.h"
#include "palette/ToolOptionsPane.h"

namespace velvik {
namespace {

// toolState and document come before bar, since bar is constructed on a reference to toolState and
// is destroyed first.
class ToolOptionsPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bar is really laid out and shown, because the tests click at positions taken from
        // the widgets' sizes.
        bar.resize(1000, 50);
        bar.show();
        bar.setDocument(document.get());
    }

    // Null when the bar holds a note or nothing at all. The helpers below dereference the result,
    // so a test must have a tool with controls selected before calling them.
    ToolOptionsView* options() const { return qobject_cast<ToolOptionsView*>(bar.optionsWidget()); }
    // The label texts of the shown slider rows and toggles, and the rows' value texts.
    std::vector<QString> controlTitles() const {
        std::vector<QString> titles;
        for (OptionSliderRow* row : options()->sliderRows())
            titles.push_back(row->titleLabel()->text());
        for (QCheckBox* toggle : options()->toggles())
            titles.push_back(toggle->text());
        return titles;
    }
    std::vector<QString> valueTexts() const {
        std::vector<QString> texts;
        for (OptionSliderRow* row : options()->sliderRows())
            texts.push_back(row->valueLabel()->text());
        return texts;
    }
    // Empty when the content is not a label, which tells real controls apart from a note.
    QString noteText() const {
        auto* note = qobject_cast<QLabel*>(bar.optionsWidget());
        return note != nullptr ? note->text() : QString();
    }

    ToolState toolState;
    std::shared_ptr<Document> document =
        Document::createEmpty(QStringLiteral("Untitled"), 8, 8, ColorMode::rgb8);
    ToolOptionsPane bar{toolState};
};

TEST_F(ToolOptionsPaneTest, WithoutADocumentTheBarIsEmpty) {
    bar.setDocument(nullptr);
    EXPECT_EQ(bar.optionsWidget(), nullptr);
    EXPECT_FALSE(bar.shownTool().has_value());
    EXPECT_EQ(bar.sizeHint().height(), 16);
    bar.setDocument(document.get());
    // A fresh tool state already has a shown tool, the hand.
    EXPECT_EQ(bar.shownTool(), Tool::hand);
    EXPECT_LE(bar.sizeHint().height(), ToolOptionsPane::kMaximumHeight);
    // The document goes away without the bar being told through setDocument; it must notice this
    // and drop its content.
    document.reset();
    EXPECT_EQ(bar.optionsWidget(), nullptr);
}

TEST_F(ToolOptionsPaneTest, EachToolShowsItsHeaderAndOptions) {
    using Titles = std::vector<QString>;
    const QString feather[] = {QStringLiteral("Feather:")};
    struct Case {
        Tool tool;
        Titles titles;  // empty: a note instead of controls
        Titles values;
        QString note;
    };
    // The titles list slider rows first and toggles after them, while the values cover slider rows
    // only. Zoom has a single toggle, hence one title and no value, and the four selection tools
    // share one feather row.
    const Case cases[] = {
        {Tool::hand, {}, {}, QStringLiteral("No options available")},
        {Tool::move, {}, {}, QStringLiteral("No options available")},
        {Tool::eyedropper, {}, {}, QStringLiteral("No options available")},
        {Tool::freeTransform, {}, {}, QStringLiteral("Press Enter to apply, Escape to cancel")},
        {Tool::rectangleSelect, {feather[0]}, {QStringLiteral("0px")}, {}},
        {Tool::ellipseSelect, {feather[0]}, {QStringLiteral("0px")}, {}},
        {Tool::lassoSelect, {feather[0]}, {QStringLiteral("0px")}, {}},
        {Tool::polygonalLassoSelect, {feather[0]}, {QStringLiteral("0px")}, {}},
        {Tool::magicWand,
         {QStringLiteral("Tolerance:"), QStringLiteral("Contiguous"),
          QStringLiteral("Anti-aliased"), QStringLiteral("Sample All Layers")},
         {QStringLiteral("32")},
         {}},
        {Tool::brush,
         {QStringLiteral("Size:"), QStringLiteral("Hardness:"), QStringLiteral("Flow:")},
         {QStringLiteral("20px"), QStringLiteral("80%"), QStringLiteral("100%")},
         {}},
        {Tool::eraser,
         {QStringLiteral("Size:"), QStringLiteral("Hardness:")},
         {QStringLiteral("20px"), QStringLiteral("80%")},
         {}},
        {Tool::zoom, {QStringLiteral("Scrubby Zoom")}, {}, {}},
    };
    for (const Case& c : cases) {
        // One bar goes through all the cases, so controls left over from the tool before would
        // show up as extra titles.
        toolState.selectTool(c.tool);
        const std::string name = rawValue(c.tool).toStdString();
        ASSERT_NE(bar.headerTitle(), nullptr) << name;
        EXPECT_EQ(bar.headerTitle()->text(), displayName(c.tool)) << name;
        if (c.titles.empty()) {
            EXPECT_EQ(noteText(), c.note) << name;
            continue;
        }
        ASSERT_NE(options(), nullptr) << name;
        EXPECT_EQ(controlTitles(), c.titles) << name;
        EXPECT_EQ(valueTexts(), c.values) << name;
    }
}

TEST_F(ToolOptionsPaneTest, MagicWandTogglesShowTheirDefaultsAndWriteTheRecord) {
    toolState.selectTool(Tool::magicWand);
    // The toggles come in the order contiguous, anti-aliased, sample all layers. The reference is
    // not used after the change of tool further down, where the view is asked for again.
    const std::vector<QCheckBox*>& toggles = options()->toggles();
    ASSERT_EQ(toggles.size(), 3u);
    EXPECT_TRUE(toggles[0]->isChecked());
    EXPECT_TRUE(toggles[1]->isChecked());
    EXPECT_FALSE(toggles[2]->isChecked());
    // Clicks near the left edge at mid height, where the check mark is. A check box reacts only
    // over its mark and text, and its centre may lie beyond both.
    QTest::mouseClick(toggles[2], Qt::LeftButton, {}, QPoint(6, toggles[2]->height() / 2));
    EXPECT_TRUE(toolState.magicWandSettings().sampleAllLayers);
    QTest::mouseClick(toggles[0], Qt::LeftButton, {}, QPoint(6, toggles[0]->height() / 2));
    EXPECT_FALSE(toolState.magicWandSettings().contiguous);
    // A toggle writes its own field and leaves the rest of the record as it was.
    EXPECT_EQ(toolState.magicWandSettings().tolerance, 32);

    toolState.selectTool(Tool::zoom);
    QCheckBox* scrubby = options()->toggles().front();
    QTest::mouseClick(scrubby, Qt::LeftButton, {}, QPoint(6, scrubby->height() / 2));
    EXPECT_TRUE(toolState.zoomSettings().scrubbyZoom);
}

TEST_F(ToolOptionsPaneTest, EmptyStackAndTemporaryHandShowTheHand) {
    toolState.selectTool(Tool::brush);
    BrushSettings brush;
    // Neither the default nor a whole number: the 42px after the temporary hand is gone shows that
    // the stored size came back, cut and not rounded.
    brush.size = 42.5f;
    toolState.setBrushSettings(brush);
    toolState.pushTemporaryTool(Tool::hand);
    EXPECT_EQ(bar.shownTool(), Tool::hand);
    EXPECT_EQ(noteText(), QStringLiteral("No options available"));
    toolState.popTemporaryTool();
    EXPECT_EQ(bar.shownTool(), Tool::brush);
    EXPECT_EQ(valueTexts().front(), QStringLiteral("42px"));

    // With no tool on the stack the bar falls back to the hand instead of going empty.
    toolState.setToolStack({});
    EXPECT_EQ(bar.headerTitle()->text(), QStringLiteral("Hand"));
    EXPECT_EQ(noteText(), QStringLiteral("No options available"));
}

TEST_F(ToolOptionsPaneTest, ValueTextsAreTruncatedNotRounded) {
    toolState.selectTool(Tool::brush);
    BrushSettings brush;
    brush.size = 20.9f;
    brush.hardness = 0.53f;  // x 100 in single precision is just below 53
    // The opposite case to the hardness: 0.01 x 100 in single precision rounds to exactly 1, so
    // nothing is lost by cutting.
    brush.flow = 0.01f;
    toolState.setBrushSettings(brush);
    EXPECT_EQ(valueTexts(), (std::vector<QString>{QStringLiteral("20px"), QStringLiteral("52%"),
                                                  QStringLiteral("1%")}));
    // Cutting goes towards zero, and the result carries no minus sign. Not-a-number has no integer
    // value in C++, so it needs a text of its own, 0.
    EXPECT_EQ(OptionSliderRow::valueText(-0.7f, 1, QStringLiteral("px")), QStringLiteral("0px"));
    EXPECT_EQ(OptionSliderRow::valueText(NAN, 100, QStringLiteral("%")), QStringLiteral("0%"));
}

TEST_F(ToolOptionsPaneTest, ToleranceMovesInWholeStepsAndSizeInFractions) {
    toolState.selectTool(Tool::magicWand);
    QSlider* tolerance = options()->sliderRows().front()->slider();
    // The tolerance slider has whole steps, so one key press leads from 32 to 33.
    QTest::keyClick(tolerance, Qt::Key_Right);
    EXPECT_EQ(toolState.magicWandSettings().tolerance, 33);
    EXPECT_EQ(valueTexts().front(), QStringLiteral("33"));

    toolState.selectTool(Tool::brush);
    QSlider* size = options()->sliderRows().front()->slider();
    QTest::keyClick(size, Qt::Key_Right);
    const float stored = toolState.brushSettings().size;
    EXPECT_GT(stored, 20.0f);
    // One step of the size slider is not a whole pixel, so the stored size has a fraction that the
    // label does not show.
    EXPECT_NE(stored, std::floor(stored));
    EXPECT_EQ(toolState.brushSettings().hardness, 0.8f);  // the rest of the record is kept

    // A drag of the handle past the slider's end reaches the range's end.
    QStyleOptionSlider option;
    // QSlider keeps its own way of filling the style option protected, so the option is filled by
    // hand. The style needs range and position to work out where the handle is drawn.
    option.initFrom(size);
    option.orientation = Qt::Horizontal;
    option.minimum = size->minimum();
    option.maximum = size->maximum();
    option.sliderPosition = size->sliderPosition();
    option.sliderValue = size->value();
    const QRect handle =
        size->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, size);
    const int y = handle.center().y();
    // The press must land on the handle; elsewhere on the groove the slider may step by a page
    // instead of starting a drag.
    QTest::mousePress(size, Qt::LeftButton, {}, handle.center());
    QTest::mouseMove(size, QPoint(size->width() + 200, y));
    QTest::mouseRelease(size, Qt::LeftButton, {}, QPoint(size->width() + 200, y));
    // 500 is the top of the size range, and a drag 200 pixels too far must reach it exactly.
    EXPECT_EQ(toolState.brushSettings().size, 500.0f);
    EXPECT_EQ(valueTexts().front(), QStringLiteral("500px"));
}

TEST_F(ToolOptionsPaneTest, ChangesMadeElsewhereShowAtOnce) {
    toolState.selectTool(Tool::magicWand);
    MagicWandSettings wand = toolState.magicWandSettings();
    // The slider can only stand on whole tolerances, so 100.6 shows whether displaying a value
    // alters it. The label cuts it to 100.
    wand.tolerance = 100.6f;
    wand.contiguous = false;
    toolState.setMagicWandSettings(wand);
    EXPECT_EQ(valueTexts().front(), QStringLiteral("100"));
    EXPECT_FALSE(options()->toggles().front()->isChecked());
    // Showing the value does not write the slider's rounded position back.
    EXPECT_EQ(toolState.magicWandSettings().tolerance, 100.6f);
}

TEST_F(ToolOptionsPaneTest, SelectionToolsShareOneFeatherAndEraserIsIndependent) {
    toolState.selectTool(Tool::rectangleSelect);
    QSlider* feather = options()->sliderRows().front()->slider();
    // Several steps, so that the radius is clearly above 0. The lasso must then show the same
    // radius, cut to whole pixels, because both tools read one selection record.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(feather, Qt::Key_Right);
    const float radius = toolState.selectionSettings().featherRadius;
    EXPECT_GT(radius, 0);
    toolState.selectTool(Tool::lassoSelect);
    EXPECT_EQ(valueTexts().front(),
              QString::number(static_cast<int>(radius)) + QStringLiteral("px"));

    toolState.selectTool(Tool::eraser);
    // End jumps to the top of the range. The brush must keep its default 20, as the eraser has a
    // record of its own.
    QTest::keyClick(options()->sliderRows().front()->slider(), Qt::Key_End);
    EXPECT_EQ(toolState.eraserSettings().size, 500.0f);
    EXPECT_EQ(toolState.brushSettings().size, 20.0f);
}

}  // namespace
}  // namespace velvik
