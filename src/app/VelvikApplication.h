#pragma once

#include <QStringList>

namespace velvik {

// Launch options taken from the command line.
struct LaunchOptions {
    // "--uitesting": start with a test document and quit without prompting.
    bool uiTesting = false;
    // The files named on the command line (the desktop entry's %F), opened as File > Open does.
    QStringList files;
};

LaunchOptions parseLaunchOptions(const QStringList& arguments);

// What the application does once its main window is up: with "--uitesting" a 256 × 256
// RGB 16-bit document "Test" is created and posted as new; named files are opened.
void finishLaunching(const LaunchOptions& options);

// Creates the application object and the main window, and runs the event loop.
// Returns the process exit code.
int runVelvik(int argc, char** argv);

}  // namespace velvik
