#pragma once

#include <QStringList>

namespace velvik {

// Launch options taken from the command line.
struct LaunchOptions {
    // "--uitesting": start with a test document and quit without prompting.
    bool uiTesting = false;
};

LaunchOptions parseLaunchOptions(const QStringList& arguments);

// Creates the application object and the main window, and runs the event loop.
// Returns the process exit code.
int runVelvik(int argc, char** argv);

}  // namespace velvik
