// The canvas pane as a user sees it: the pictures it paints for a document with a
// transparent background (so the checkerboard shows) while the Ctrl zoom keys and the wheel
// move it.

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "CanvasTestSupport.h"
#include "canvas/CanvasPane.h"
#include "canvas/CanvasView.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "engine/ToolState.h"

namespace velvik::testing {
namespace {

class CanvasPaneScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = makeDocument(*context, ColorMode::rgb16, 256, 256);
        ASSERT_NE(document, nullptr);
        pane.resize(600, 400);
        pane.show();
        pane.setDocument(document);
    }

    QImage shot() { return pane.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static bool isBackground(QRgb pixel) { return pixel == qRgb(148, 148, 156); }
    void ctrlKey(int key) {
        QTest::keyClick(&pane.canvasView(), Qt::Key(key), Qt::ControlModifier);
    }

    std::unique_ptr<gpu::GpuContext> context = makeTestContext();
    ToolState toolState;
    CanvasPane pane{*context, toolState};
    std::shared_ptr<Document> document;
};

TEST_F(CanvasPaneScreenshotTest, ShowsTheCheckerboardAtTheInitialZoomAndFollowsTheZoom) {
    // Initial zoom: the largest table level not above fit (1.4) and 1, so 256 points centred.
    EXPECT_EQ(document->zoom(), 1.0);
    QImage image = shot();
    EXPECT_TRUE(isBackground(image.pixel(10, 10)));
    EXPECT_FALSE(isBackground(image.pixel(300, 200)));
    EXPECT_TRUE(isBackground(image.pixel(171, 200)));
    EXPECT_FALSE(isBackground(image.pixel(173, 200)));

    ctrlKey(Qt::Key_Equal);  // 512 points: taller than the view, 44 points from the left
    image = shot();
    EXPECT_TRUE(isBackground(image.pixel(40, 200)));
    EXPECT_FALSE(isBackground(image.pixel(50, 5)));

    // The other zoom keys are the menu's, which reach the canvas as its requests.
    const auto request = [](const QString& name) {
        NotificationCenter::defaultCenter().post(name);
    };
    request(notifications::zoomOut);
    request(notifications::zoomOut);  // 2/3: about 171 points
    image = shot();
    EXPECT_TRUE(isBackground(image.pixel(200, 200)));
    EXPECT_FALSE(isBackground(image.pixel(300, 200)));

    request(notifications::zoomActualSize);
    EXPECT_EQ(document->zoom(), 1.0);
    EXPECT_TRUE(isBackground(shot().pixel(171, 200)));

    request(notifications::zoomFitOnScreen);  // fit: 360 points tall, 20 from the top
    image = shot();
    EXPECT_TRUE(isBackground(image.pixel(300, 15)));
    EXPECT_FALSE(isBackground(image.pixel(300, 25)));
}

TEST_F(CanvasPaneScreenshotTest, WheelScrollsThePicture) {
    ctrlKey(Qt::Key_Equal);
    ctrlKey(Qt::Key_Equal);  // zoom 3: 768 points each way
    const QImage before = shot();
    const QPointF at(300, 200);
    QWheelEvent notch(at, pane.canvasView().mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&pane.canvasView(), &notch);
    const QImage after = shot();
    // One notch moves 40 points: the picture moves up by 40 points (the indicators aside).
    const int width = 600 - 20;
    const int height = 400 - 60;
    EXPECT_NE(after, before);
    EXPECT_EQ(after.copy(0, 0, width, height), before.copy(0, 40, width, height));
}

}  // namespace
}  // namespace velvik::testing
