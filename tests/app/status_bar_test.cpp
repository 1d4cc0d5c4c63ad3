/*
 * Checks the status bar's text from two sides: the static formatters are called directly with
 * fixed values, then the bar of a real window is read after each change to the active document.
 * The window test touches only the document, so the bar has to follow by itself.
 */
#include <QLocale>

#include "ShellFixture.h"
#include "app/ContentView.h"
#include "app/StatusBarPane.h"

namespace velvik::testing {
namespace {

TEST(StatusBarFormatTest, ByteCounts) {
    // Numbers never follow the locale.
    const QLocale previous;
    // German writes a decimal comma and groups thousands with dots, so text built with the default
    // locale would fail below. The default is process-wide, hence the restore at the end.
    QLocale::setDefault(QLocale(QLocale::German));
    // The unit is chosen before rounding: 999999 is below a million, so it reads 1000 KB, not 1.0
    // MB. KB shows no decimals, MB and GB one.
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {{0, "0 B"},          {999, "999 B"},           {1000, "1 KB"},
                 {1499, "1 KB"},      {999999, "1000 KB"},      {1000000, "1.0 MB"},
                 {3145728, "3.1 MB"}, {999999999, "1000.0 MB"}, {1000000000, "1.0 GB"}};
    for (const auto& entry : cases)
        EXPECT_EQ(StatusBarPane::formatByteCount(entry.bytes), entry.text) << entry.bytes;
    QLocale::setDefault(previous);
}

TEST(StatusBarFormatTest, Positions) {
    EXPECT_EQ(StatusBarPane::positionText(std::nullopt, std::nullopt), "X: --  Y: --");
    EXPECT_EQ(StatusBarPane::positionText(QPointF(300, 200), std::nullopt), "X: 300  Y: 200");
    EXPECT_EQ(StatusBarPane::positionText(QPointF(300, 200), DragSize{120, 80}),
              "X: 300  Y: 200  W: 120  H: 80");
    EXPECT_EQ(StatusBarPane::positionText(QPointF(12000, 3), std::nullopt), "X: 12000  Y: 3");
}

using StatusBarTest = ShellFixture;

TEST_F(StatusBarTest, FollowsTheActiveDocument) {
    StatusBarPane& bar = *window->contentView()->statusBar();
    EXPECT_EQ(bar.positionText(), "X: --  Y: --");
    EXPECT_TRUE(bar.zoomText().isEmpty());
    EXPECT_TRUE(bar.sizeText().isEmpty());

    const DocumentPtr document = addDocument("Doc", 1024, 768, ColorMode::rgb8);
    EXPECT_EQ(bar.sizeText(), QString::fromUtf8("1024 × 768"));
    // 1024 × 768 pixels at four bytes each make 3145728 bytes, which formats as 3.1 MB.
    EXPECT_EQ(bar.memoryText(), "Memory: Layers 3.1 MB, Undo 0 B");
    EXPECT_EQ(bar.zoomText(), document->zoomDisplayText());
    document->setCursorDocumentPosition(QPointF(300, 200));
    EXPECT_EQ(bar.positionText(), "X: 300  Y: 200");
    document->setDragSize(DragSize{120, 80});
    EXPECT_EQ(bar.positionText(), "X: 300  Y: 200  W: 120  H: 80");
    document->setDragSize(std::nullopt);
    document->setCursorDocumentPosition(std::nullopt);
    EXPECT_EQ(bar.positionText(), "X: --  Y: --");
    document->setZoomLevelIndex(23);
    EXPECT_EQ(bar.zoomText(), "16x");
}

}  // namespace
}  // namespace velvik::testing
