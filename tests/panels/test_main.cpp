#include <QApplication>

#include <gtest/gtest.h>

// Widget tests need one QApplication for the whole run. They never need a display: the
// offscreen platform is used unless the caller chose another (test discovery runs this
// program outside CTest's environment).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
