#include "app/VelvikApplication.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include "app/AboutWindow.h"
#include "app/AppLifecycle.h"
#include "app/AppState.h"
#include "app/FileFlows.h"
#include "app/MainWindow.h"
#include "app/UiTestProbe.h"
#include "app/UserDefaults.h"
#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "fileio/DocumentSaveQueue.h"

namespace velvik {

LaunchOptions parseLaunchOptions(const QStringList& arguments) {
    LaunchOptions options;
    bool onlyFiles = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!onlyFiles && argument == QLatin1String("--")) {
            onlyFiles = true;
        } else if (!onlyFiles && argument == QLatin1String("--uitesting")) {
            options.uiTesting = true;
        } else if (!onlyFiles && argument.startsWith(QLatin1Char('-'))) {
            continue;  // Qt's own options and anything unknown
        } else {
            options.files << QFileInfo(argument).absoluteFilePath();
        }
    }
    return options;
}

void finishLaunching(const LaunchOptions& options) {
    if (options.uiTesting) {
        AppState& state = AppState::shared();
        QString failure;
        const DocumentPtr document = Document::create(
            QStringLiteral("Test"), 256, 256, ColorMode::rgb16, state.gpuContext(), &failure);
        if (document)
            NotificationCenter::defaultCenter().post(notifications::createdNewDocument,
                                                     document.get());
    }
    openFiles(options.files);
}

int runVelvik(int argc, char** argv) {
    QApplication::setOrganizationName(QStringLiteral("Virelstone"));
    QApplication::setApplicationName(QStringLiteral("Velvik"));
    QApplication::setApplicationVersion(QStringLiteral("0.1"));
    QApplication application(argc, argv);
    // The editor is designed for a light look whatever the desktop theme says.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("velvik"), applicationIcon()));
    // With no window left there is nothing to quit from; the close box asks to quit itself.
    QApplication::setQuitOnLastWindowClosed(false);
    userDefaults::registerDefaults();

    const LaunchOptions options = parseLaunchOptions(QApplication::arguments());

    MainWindow window;
    window.show();
    UiTestProbe::startIfRequested(AppState::shared(), &window);
    // The main window listens for new documents by now.
    QTimer::singleShot(0, &window, [options] { finishLaunching(options); });
    // However the event loop ends, saves under way finish before the process does.
    QObject::connect(&application, &QApplication::aboutToQuit,
                     [] { AppState::shared().saveQueue().waitForIdle(); });
    return QApplication::exec();
}

}  // namespace velvik
