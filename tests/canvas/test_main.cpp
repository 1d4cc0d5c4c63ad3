#include <QApplication>

#include <gtest/gtest.h>

// Canvas tests need an application object: the canvas view and pane are widgets, and the
// composite-thumbnail refresh uses timers. They never need a display: frames are drawn into
// offscreen drawables and widget tests run on the offscreen platform.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
