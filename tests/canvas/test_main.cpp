#include <QGuiApplication>

#include <gtest/gtest.h>

// Canvas tests need an application object for the composite-thumbnail refresh's timers; they
// never need a display: every frame is drawn into an offscreen drawable.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
