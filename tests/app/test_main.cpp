#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/UserDefaults.h"

// Widget tests need one QApplication for the whole run. They never need a display: the
// offscreen platform is used unless the caller chose another (test discovery runs this
// program outside CTest's environment). Settings go to a folder of the run's own, so the
// user's defaults and recent documents are neither read nor changed.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settingsFolder;
    qputenv("XDG_CONFIG_HOME", settingsFolder.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    QApplication::setOrganizationName(QStringLiteral("Virelstone"));
    QApplication::setApplicationName(QStringLiteral("Velvik"));
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    velvik::userDefaults::registerDefaults();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
