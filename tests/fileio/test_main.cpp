#include <QGuiApplication>

#include <gtest/gtest.h>

// Qt's image plugins (JPEG, TIFF, WebP, GIF) are loaded through the application; no display
// is needed: the offscreen platform is used unless the caller chose another.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
