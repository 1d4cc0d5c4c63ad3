#include "app/AppState.h"

#include <QUuid>

#include "app/BackgroundSaves.h"
#include "app/FileActivity.h"
#include "app/QtPrompter.h"
#include "app/RecentDocuments.h"
#include "app/ShellCommands.h"
#include "app/WindowState.h"
#include "canvas/CanvasRenderer.h"
#include "engine/EditorState.h"
#include "fileio/DocumentSaveQueue.h"

namespace velvik {

AppState& AppState::shared() {
    // Never destroyed: the state root lives until the process ends, and tearing it down after
    // QApplication is gone would destroy documents without their event loop.
    static AppState* const state = new AppState;
    return *state;
}

AppState::AppState()
    : windowState_(std::make_unique<WindowState>(QUuid::createUuid(), std::vector<DocumentPtr>{},
                                                 std::nullopt)),
      saveQueue_(std::make_unique<fileio::DocumentSaveQueue>()),
      backgroundSaves_(std::make_unique<BackgroundSaves>()),
      recentDocuments_(std::make_unique<RecentDocuments>()),
      fileActivity_(std::make_unique<FileActivity>()) {
    // Fetching the engine's state creates the GPU context now, with every way it can stop the
    // program, before anything of the state root is used.
    EditorState& editorState = EditorState::shared();
    connect(&editorState, &EditorState::pixelClipboardChanged, this,
            &AppState::pixelClipboardChanged);
}

AppState::~AppState() = default;

ToolState& AppState::toolState() {
    return EditorState::shared().toolState();
}

gpu::GpuContext& AppState::gpuContext() {
    return EditorState::shared().gpuContext();
}

const std::optional<PixelClipboard>& AppState::pixelClipboard() const {
    return EditorState::shared().pixelClipboard();
}

void AppState::setPixelClipboard(std::optional<PixelClipboard> clipboard) {
    EditorState::shared().setPixelClipboard(std::move(clipboard));
}

void AppState::setPreferences(const AppPreferences& preferences) {
    preferences_ = preferences;
    Q_EMIT preferencesChanged();
}

Prompter& AppState::prompter() {
    if (installedPrompter_ != nullptr)
        return *installedPrompter_;
    if (!qtPrompter_)
        qtPrompter_ = std::make_unique<QtPrompter>();
    return *qtPrompter_;
}

bool AppState::compositeIfNeeded(Document& document) {
    if (!compositingRenderer_)
        compositingRenderer_ = std::make_unique<CanvasRenderer>(gpuContext());
    return compositingRenderer_->compositeIfNeeded(document);
}

void AppState::setShellCommands(ShellCommands* commands) {
    shellCommands_ = commands;
}

bool AppState::hasPendingEdit(const Document& document) const {
    return shellCommands_ && shellCommands_->hasOpenEdit(document);
}

void AppState::finishPendingEdits(Document& document) {
    if (shellCommands_)
        shellCommands_->finishOpenEdits(document);
}

void AppState::leaveDocument(Document& document) {
    if (shellCommands_)
        shellCommands_->leaveDocument(document);
}

}  // namespace velvik
