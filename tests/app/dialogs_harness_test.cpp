// Not a test: shows each dialog and the Levels window on a real display and saves a picture of
// the screen, so that a person can look at them. Run on an X display with
//   DISPLAY=:N QT_QPA_PLATFORM=xcb velvik_app_tests --gtest_also_run_disabled_tests
//       --gtest_filter='DialogsHarness.*'
// The pictures go to $VELVIK_SHOT_DIR (default /tmp) as dialogs-<name>.png.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/DialogTestSupport.h"
#include "app/dialogs/CanvasSizeDialog.h"
#include "app/dialogs/ImageSizeDialog.h"
#include "app/dialogs/LevelsValueRow.h"
#include "app/dialogs/LevelsWindow.h"
#include "app/dialogs/NewDocumentDialog.h"

namespace velvik {
namespace {

void shoot(QWidget& widget, const QString& name) {
    // The application's own look, as runVelvik sets it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::qWait(300);
    const QString directory = qEnvironmentVariable("VELVIK_SHOT_DIR", QStringLiteral("/tmp"));
    const QPixmap screen = widget.screen()->grabWindow(0);
    ASSERT_TRUE(screen.save(QDir(directory).filePath(QStringLiteral("dialogs-%1.png").arg(name))));
    const QPixmap own = widget.grab();
    ASSERT_TRUE(own.save(QDir(directory).filePath(QStringLiteral("dialogs-%1-own.png").arg(name))));
}

TEST(DialogsHarness, DISABLED_ShowEach) {
    auto context = testing::makeTestContext();
    const std::shared_ptr<Document> document =
        testing::dialogs::patternDocument(1024, 768, ColorMode::rgb8, *context);

    NewDocumentDialog newDocument;
    shoot(newDocument, QStringLiteral("new-document"));
    newDocument.hide();

    CanvasSizeDialog canvasSize(*document);
    shoot(canvasSize, QStringLiteral("canvas-size"));
    QTest::mouseClick(canvasSize.anchorButton(0, 2), Qt::LeftButton);
    shoot(canvasSize, QStringLiteral("canvas-size-top-right"));
    canvasSize.hide();

    ImageSizeDialog imageSize(*document);
    shoot(imageSize, QStringLiteral("image-size"));
    QTest::mouseClick(imageSize.lockButton(), Qt::LeftButton);
    shoot(imageSize, QStringLiteral("image-size-unlocked"));
    imageSize.hide();

    // The real background count: its result arrives while shoot() waits.
    LevelsWindow levels(*context);
    levels.present(document);
    QTest::keyClick(levels.blackRow()->slider(), Qt::Key_PageUp);
    QTest::keyClick(levels.blackRow()->slider(), Qt::Key_PageUp);
    QTest::keyClick(levels.whiteRow()->slider(), Qt::Key_PageDown);
    QTest::keyClick(levels.gammaRow()->slider(), Qt::Key_PageUp);
    shoot(levels, QStringLiteral("levels"));
    levels.cancel();
}

}  // namespace
}  // namespace velvik
