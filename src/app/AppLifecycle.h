#pragma once

#include <functional>

namespace velvik {

// Quitting. Every request to quit (File > Quit, the close box with no document open, the
// session ending) asks shouldTerminate first.

// With "--uitesting" among the process's arguments: true at once. Otherwise waits for the
// background saves of the open documents (see BackgroundSaves) and answers false when one
// failed (reported, its document dirty again); then asks about each dirty document in tab order
// and answers false at the first stop. Documents are not closed.
bool shouldTerminate();

// shouldTerminate, then (when it agrees) waits for every save still queued or being written and
// ends the event loop. False when refused.
bool requestQuit();

// What requestQuit calls to end the application: it ends the event loop without closing the
// windows (whose close box would close a document instead), unless replaced (tests).
void setQuitFunction(std::function<void()> quit);

}  // namespace velvik
