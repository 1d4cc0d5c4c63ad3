#pragma once

#include <QString>

namespace velvik {

// Every question the shell asks the user goes through one Prompter: warning alerts, the
// unsaved-changes question, and the open, save and export panels (added beside these by the
// flows that need them). The application uses the one that shows real modal Qt dialogs;
// tests install a scripted one that records what was asked and answers from a list, so no
// flow ever blocks a test in a nested event loop.
class Prompter {
public:
    enum class UnsavedChangesAnswer { save, dontSave, cancel };

    virtual ~Prompter() = default;

    // A modal warning alert with one OK button: `title` is the message ("Failed to Save",
    // "Invalid Dimensions", ...), `text` the informative text below it.
    virtual void showWarning(const QString& title, const QString& text) = 0;

    // The unsaved-changes alert for the document named `documentName`, with the buttons
    // "Save", "Don't Save" and "Cancel".
    virtual UnsavedChangesAnswer askToSaveChanges(const QString& documentName) = 0;
};

}  // namespace velvik
