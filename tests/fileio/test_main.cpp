#include <QGuiApplication>

#include <gtest/gtest.h>

// libx265 (behind libheif's HEVC encoder, which the tests use to make a HEIC fixture) keeps
// an allocation for the life of the process; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}

// Qt's image plugins (JPEG, TIFF, WebP, GIF) are loaded through the application; no display
// is needed: the offscreen platform is used unless the caller chose another.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
