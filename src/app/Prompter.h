#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velvik {

// Every question the shell asks the user goes through one Prompter: warning alerts, the
// unsaved-changes question, and the open, save and export panels (added beside these by the
// flows that need them). The application uses the one that shows real modal Qt dialogs;
// tests install a scripted one that records what was asked and answers from a list, so no
// flow ever blocks a test in a nested event loop.
class Prompter {
public:
    enum class UnsavedChangesAnswer { save, dontSave, cancel };

    // What the export panel answered: the chosen file and the row of exportFormats() picked in
    // its "Format:" pop-up.
    struct ExportChoice {
        QString path;
        int formatIndex = 0;
    };

    virtual ~Prompter() = default;

    // A modal warning alert with one OK button: `title` is the message ("Failed to Save",
    // "Invalid Dimensions", ...), `text` the informative text below it.
    virtual void showWarning(const QString& title, const QString& text) = 0;

    // The unsaved-changes alert for the document named `documentName`, with the buttons
    // "Save", "Don't Save" and "Cancel".
    virtual UnsavedChangesAnswer askToSaveChanges(const QString& documentName) = 0;

    // The open panel (documents, images and folders, several at once). The chosen paths in
    // the panel's order; empty when cancelled.
    // The panels answer "cancelled" unless a prompter shows them, so a prompter made only for
    // alerts (a dialog's test) needs nothing more.
    virtual QStringList runOpenPanel() { return {}; }

    // The save panel for a new document file, showing `folder` with its name field holding
    // `proposedFileName` ("Sketch.quelm"); only document files may be chosen. The chosen path,
    // or none when cancelled.
    virtual std::optional<QString> runSavePanel(const QString& folder,
                                                const QString& proposedFileName) {
        (void)folder;
        (void)proposedFileName;
        return std::nullopt;
    }

    // The export panel with its "Format:" pop-up, showing `folder` and starting on the first
    // format with the name `baseName` plus that format's extension. None when cancelled.
    virtual std::optional<ExportChoice> runExportPanel(const QString& folder,
                                                       const QString& baseName) {
        (void)folder;
        (void)baseName;
        return std::nullopt;
    }
};

}  // namespace velvik
