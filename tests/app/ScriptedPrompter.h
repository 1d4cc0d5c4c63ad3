/*
 * Stands in for the user in front of modal questions: a test sets the answers beforehand, the code
 * under test asks through the Prompter interface, and the test then reads what was recorded. Save
 * questions and save panels use up their queued answers from the front, one per call. The open and
 * export panels give their single stored answer on every call until the test changes it.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

#include "app/Prompter.h"

namespace velvik::testing {

// Answers the shell's questions from lists the test fills, and records what was asked. An
// unexpected question fails the test through the recorded list (answers run out: cancel).
class ScriptedPrompter : public Prompter {
public:
    struct Warning {
        QString title;
        QString text;
    };

    void showWarning(const QString& title, const QString& text) override {
        warnings.push_back({title, text});
    }
    UnsavedChangesAnswer askToSaveChanges(const QString& documentName) override {
        askedToSave << documentName;
        // The question is recorded before this check, so one that finds no answer still shows up
        // in askedToSave.
        if (saveAnswers.empty())
            return UnsavedChangesAnswer::cancel;
        // Copied out first, because pop_front destroys the element that front refers to.
        const UnsavedChangesAnswer answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    QStringList runOpenPanel() override {
        ++openPanelRuns;
        return openPanelAnswer;
    }
    std::optional<QString> runSavePanel(const QString& folder,
                                        const QString& proposedFileName) override {
        // Both lists grow on each call, so equal indexes in them describe the same panel.
        savePanelFolders << folder;
        savePanelProposals << proposedFileName;
        if (savePanelAnswers.empty())
            return std::nullopt;
        const std::optional<QString> answer = savePanelAnswers.front();
        savePanelAnswers.pop_front();
        return answer;
    }
    std::optional<ExportChoice> runExportPanel(const QString& folder,
                                               const QString& baseName) override {
        exportPanelFolders << folder;
        exportPanelBaseNames << baseName;
        return exportAnswer;
    }

    std::vector<Warning> warnings;
    QStringList askedToSave;
    std::deque<UnsavedChangesAnswer> saveAnswers;
    int openPanelRuns = 0;
    QStringList openPanelAnswer;
    QStringList savePanelFolders;  // the folder each save panel was opened in
    QStringList savePanelProposals;
    // A queued nullopt differs from an empty queue only in being used up: with {nullopt, "a"} the
    // first call returns nullopt, the second "a", the third nullopt again.
    std::deque<std::optional<QString>> savePanelAnswers;
    QStringList exportPanelFolders;
    QStringList exportPanelBaseNames;
    std::optional<ExportChoice> exportAnswer;
};

}  // namespace velvik::testing
