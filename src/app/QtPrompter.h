#pragma once

#include "app/Prompter.h"

namespace velvik {

// The application's prompter: application-modal QMessageBox alerts (warning icon) and Qt's own
// (non-native) file dialogs, so every platform shows the same panels, the export panel can
// carry its "Format:" pop-up, and tests can drive them.
class QtPrompter final : public Prompter {
public:
    void showWarning(const QString& title, const QString& text) override;
    UnsavedChangesAnswer askToSaveChanges(const QString& documentName) override;
    QStringList runOpenPanel() override;
    std::optional<QString> runSavePanel(const QString& folder,
                                        const QString& proposedFileName) override;
    std::optional<ExportChoice> runExportPanel(const QString& folder,
                                               const QString& baseName) override;
};

}  // namespace velvik
