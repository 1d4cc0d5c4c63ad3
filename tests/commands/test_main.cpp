#include <QGuiApplication>

#include <gtest/gtest.h>

// Command tests need an application object for the thumbnail refresh's timers and for QImage
// plugins; they never need a display.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
