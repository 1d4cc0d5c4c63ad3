#include "app/VelvikApplication.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "app/MainWindow.h"

namespace velvik {

LaunchOptions parseLaunchOptions(const QStringList& arguments) {
    LaunchOptions options;
    options.uiTesting = arguments.contains(QStringLiteral("--uitesting"));
    return options;
}

int runVelvik(int argc, char** argv) {
    QApplication::setOrganizationName(QStringLiteral("Virelstone"));
    QApplication::setApplicationName(QStringLiteral("Velvik"));
    QApplication::setApplicationVersion(QStringLiteral("0.1"));
    QApplication application(argc, argv);
    // The editor is designed for a light look whatever the desktop theme says.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());

    const LaunchOptions options = parseLaunchOptions(QApplication::arguments());
    (void)options;  // The test document arrives with the document model.

    MainWindow window;
    window.show();
    return QApplication::exec();
}

}  // namespace velvik
