#pragma once

#include <QString>

namespace velvik {

class Prompter;

// Tells the user that a canvas or image resize could not run (the device refused a texture or
// a snapshot); the document is unchanged. actionTitle names the command ("Canvas Size"),
// failureMessage is the command's own message, empty when it gave none.
void showResizeFailureAlert(Prompter& prompter, const QString& actionTitle,
                            const QString& failureMessage);

}  // namespace velvik
