#pragma once

#include <QApplication>

namespace velvik::bench {

// The one application object of a benchmark program that shows widgets: the documents'
// thumbnail refresh starts timers and the canvas view is a widget. It never needs a display.
inline void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

}  // namespace velvik::bench
