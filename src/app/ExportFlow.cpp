// File > Export Image.

#include "app/AppState.h"
#include "app/DocumentWriting.h"
#include "app/ExportFormats.h"
#include "app/FileFlows.h"
#include "app/Prompter.h"
#include "app/WindowState.h"

namespace velvik {

void runExportPanel() {
    AppState& state = AppState::shared();
    const DocumentPtr document = state.windowState().activeDocument();
    if (!document)
        return;
    const std::optional<Prompter::ExportChoice> choice =
        state.prompter().runExportPanel(panelFolder(*document), document->name());
    if (!choice || choice->path.isEmpty())
        return;
    notePanelChoice(choice->path);
    const int index = std::clamp(choice->formatIndex, 0, int(exportFormats().size()) - 1);
    const ExportFormat& format = exportFormats()[static_cast<std::size_t>(index)];
    // The panel already made the name agree with the format; a name from anywhere else must too.
    const fileio::IOStatus status =
        writeFlattenedImage(*document, pathForExportFormat(choice->path, format), format.fileType);
    if (!status)
        state.prompter().showWarning(QStringLiteral("Failed to Export"),
                                     describeIOError(status.failure()));
}

}  // namespace velvik
