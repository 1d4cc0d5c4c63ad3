#pragma once

#include <QString>

#include <optional>

#include "engine/Document.h"
#include "fileio/DocumentIOError.h"
#include "fileio/ImageEncoder.h"

namespace velvik {

// The three ways a document is saved, shared by File > Save and the close-time save.
enum class SaveRoute {
    inPlace,         // its source file is a document file ("quelm", any letter case)
    imageWriteBack,  // opened from a PNG, JPEG, TIFF, GIF or BMP and still one plain layer
    newFile,         // anything else: a save panel chooses a new document file
};

SaveRoute saveRoute(const Document& document);

// Whether the path names a document file: its extension, lower-cased, is "quelm".
bool isDocumentFilePath(const QString& path);

// The document's source file as a local path; none without one.
std::optional<QString> sourceFilePath(const Document& document);

// Writes the document's flattened image, composited afresh when out of date, as fileType to
// path. The file is replaced all or nothing, so a failure never leaves a cut image behind.
// exportFailed when there is no composite, it cannot be encoded, or the file cannot be written
// (then with the system's error and the path).
fileio::IOStatus writeFlattenedImage(Document& document, const QString& path,
                                     fileio::ImageFileType fileType);

// The document file name a save panel proposes: the document's name plus ".quelm".
QString proposedDocumentFileName(const Document& document);

// The folder a save or export panel for the document opens in: the folder of the file it was
// opened from or saved to; without one (or when that folder is gone), the folder where a save
// or export panel last chose a file; before any did, the user's documents folder (or home).
QString panelFolder(const Document& document);

// Remembers the folder of a file chosen in a save or export panel, for the next document
// without a file of its own; kept in the settings, so it outlives the run.
void notePanelChoice(const QString& path);

// After a document was written to a new document file at path: it points there, is a document
// file, clean, and named after the file (without its last extension).
void adoptDocumentFile(Document& document, const QString& path);

// The words shown for a file error under "Failed to Save", "Failed to Export" and after a file
// name in "Failed to Open": why a load failed where that is known; for a file the system
// refused, the file and the system's own description ("No space left on device"); else one
// sentence per error code.
QString describeIOError(const fileio::IOFailure& failure);

}  // namespace velvik
