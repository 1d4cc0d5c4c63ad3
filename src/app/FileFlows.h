#pragma once

#include <QString>
#include <QStringList>

namespace velvik {

// The File menu's flows on the active document of AppState::shared(). Each asks through the
// state root's prompter and reports its own failures; main thread only.

// Opens each path in order, as a document (a ".quelm" file, any letter case, or a folder) or
// as an image imported into a new one-layer document. Each document that opens is noted as
// recent and posted with "openedImageDocument", so the window adds and activates it. Failures
// are gathered and shown together once every path was tried ("Failed to Open", or "Failed to
// Open N Files", one "name: reason" line each). Returns at once; documents load in the
// background, one after the other. An empty list does nothing.
void openFiles(const QStringList& paths);

// An image file dropped on the canvas: imported as a new document and posted with
// "openedImageDocument"; a failure shows its own "Failed to Open Image" alert. For the canvas
// pane's drop callback, called once per dropped file after the drop has returned.
void importDroppedImage(const QString& path);

// The open panel, then openFiles with what was chosen.
void runOpenPanel();

// File > Save: a document file is saved in place in the background (clean at once, dirty again
// and "Failed to Save" when the write fails; closing and quitting wait for the write, see
// BackgroundSaves); an image still holding one plain layer is written back into its file at
// once; anything else posts "saveAsDocument".
void saveActiveDocument();

// File > Save As: the save panel, then the document points at the chosen document file, is
// renamed after it, marked clean and saved there in the background, as Save does.
void runSaveAsPanel();

// File > Export Image: the export panel, then the flattened image is written in the chosen
// format ("Failed to Export" on failure). The document is not changed.
void runExportPanel();

}  // namespace velvik
