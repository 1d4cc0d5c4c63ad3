#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/EmptyCanvasView.h"
#include "app/MainWindow.h"
#include "app/VelvikApplication.h"

namespace velvik {
namespace {

QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->isVisible())
            texts << label->text();
    }
    return texts;
}

TEST(MainWindowTest, ShowsTheEmptyCanvasViewWithoutADocument) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ASSERT_NE(window.emptyCanvasView(), nullptr);
    EXPECT_EQ(window.centralWidget(), window.emptyCanvasView());
    const QStringList texts = labelTexts(window);
    EXPECT_TRUE(texts.contains("No Document Open"));
    EXPECT_TRUE(texts.contains("Create a new document or open an existing one."));
}

TEST(LaunchOptionsTest, RecognisesUiTesting) {
    EXPECT_TRUE(parseLaunchOptions({"velvik", "--uitesting"}).uiTesting);
    EXPECT_FALSE(parseLaunchOptions({"velvik"}).uiTesting);
    EXPECT_FALSE(parseLaunchOptions({"velvik", "--uitest"}).uiTesting);
}

}  // namespace
}  // namespace velvik
