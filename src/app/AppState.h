#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/Document.h"
#include "engine/PixelClipboard.h"
#include "engine/ToolState.h"
#include "gpu/GpuContext.h"

namespace velvik {

namespace fileio {
class DocumentSaveQueue;
}
class BackgroundSaves;
class CanvasRenderer;
class FileActivity;
class Prompter;
class RecentDocuments;
class ShellCommands;
class WindowState;

// Stored preferences; nothing reads them yet (the dialogs fill in their own sizes).
struct AppPreferences {
    float checkerboardSize = 8.0f;
    std::int64_t defaultCanvasWidth = 1024;
    std::int64_t defaultCanvasHeight = 768;
    friend bool operator==(const AppPreferences&, const AppPreferences&) = default;
};

// The application's state root: the one document list of the window, the preferences, and,
// through the engine's EditorState, the GPU context, the tool state and the pixel clipboard.
// It also holds the shell's services every flow shares: the document save queue and the saves
// still being written, the prompter, the recent-documents list and the file activity shown in
// the status bar.
//
// One instance, made on first use on the main thread and never destroyed (documents still open
// at quit are simply dropped with the process). Main thread only.
class AppState : public QObject {
    Q_OBJECT

public:
    static AppState& shared();

    WindowState& windowState() { return *windowState_; }
    ToolState& toolState();
    gpu::GpuContext& gpuContext();

    const std::optional<PixelClipboard>& pixelClipboard() const;
    void setPixelClipboard(std::optional<PixelClipboard> clipboard);

    const AppPreferences& preferences() const { return preferences_; }
    void setPreferences(const AppPreferences& preferences);  // always reports

    // Every save of a document file goes through this one queue.
    fileio::DocumentSaveQueue& saveQueue() { return *saveQueue_; }
    // The background saves of Save and Save As not yet landed, which closing and quitting wait
    // for.
    BackgroundSaves& backgroundSaves() { return *backgroundSaves_; }
    RecentDocuments& recentDocuments() { return *recentDocuments_; }
    FileActivity& fileActivity() { return *fileActivity_; }

    // The prompter every flow asks through: real Qt dialogs unless one was installed (tests).
    // An installed prompter is not owned; installing null restores the real one.
    Prompter& prompter();
    void setPrompter(Prompter* prompter) { installedPrompter_ = prompter; }

    // Brings the document's composited texture up to date for readers outside the canvas's
    // frames (write-back, export), through a renderer of the shell's own. True when the
    // composite is current.
    bool compositeIfNeeded(Document& document);

    // Edits a window keeps open on a document outside its undo history: a canvas drag under
    // way, a tool's open edit (a free transform in progress, an open polygon), the Levels
    // preview. Before the shell changes, saves, closes or switches away from a document it
    // calls finishPendingEdits, which ends them by the one rule of the main window's shell
    // commands (ShellCommands::finishOpenEdits), so the command and the file see the
    // document's own pixels. Without a main window there is nothing to end.
    void setShellCommands(ShellCommands* commands);
    // Whether an edit is open on the document (Undo then has something to act on).
    bool hasPendingEdit(const Document& document) const;
    void finishPendingEdits(Document& document);
    // The document stops being shown or closes: only what the canvas holds open on it ends
    // (ShellCommands::leaveDocument); switching documents edits none.
    void leaveDocument(Document& document);

Q_SIGNALS:
    void preferencesChanged();
    void pixelClipboardChanged();

private:
    AppState();
    ~AppState() override;

    std::unique_ptr<WindowState> windowState_;
    AppPreferences preferences_;
    std::unique_ptr<fileio::DocumentSaveQueue> saveQueue_;
    std::unique_ptr<BackgroundSaves> backgroundSaves_;
    std::unique_ptr<RecentDocuments> recentDocuments_;
    std::unique_ptr<FileActivity> fileActivity_;
    std::unique_ptr<Prompter> qtPrompter_;
    Prompter* installedPrompter_ = nullptr;
    std::unique_ptr<CanvasRenderer> compositingRenderer_;
    QPointer<ShellCommands> shellCommands_;
};

}  // namespace velvik
