#include <QGuiApplication>

#include <gtest/gtest.h>

// The test itself needs no display (the program it drives gets a virtual one): the saved
// document is loaded and the PNG decoded on the offscreen platform.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
