#pragma once

#include <QString>

// Names of the notifications posted on the default NotificationCenter. Each is posted on the
// main thread with no object unless its comment says otherwise. Parts of the program that do
// not call each other meet through these: the menus, the key handler and the canvas view ask,
// the main window's root view or the canvas view carries out.
namespace velvik::notifications {

// ---- posted by the model ----

// A document's selected node changed, or a layer's mask selection changed.
inline const QString activeLayerChanged = QStringLiteral("activeLayerChanged");
// A document finished an undo or a redo.
inline const QString undoRedoPerformed = QStringLiteral("undoRedoPerformed");
// The current tool changed: a selection, a push of a temporary tool or a pop removing one.
inline const QString toolChanged = QStringLiteral("toolChanged");
// A canvas gesture or an edit the canvas kept open (a polygon, a free transform) ended, with
// or without a step; rules that count open edits (Undo's) are looked at again.
inline const QString canvasEditEnded = QStringLiteral("canvasEditEnded");
// Layer, mask, channel or composite thumbnails were rendered again.
inline const QString thumbnailsDidUpdate = QStringLiteral("thumbnailsDidUpdate");

// ---- documents handed to the main window (object: the Document) ----

// A document opened from a file or imported from a dropped image; the root view adds it to the
// window's list and notes its file as recent.
inline const QString openedImageDocument = QStringLiteral("openedImageDocument");
// A newly created document; the root view adds it to the window's list.
inline const QString createdNewDocument = QStringLiteral("createdNewDocument");

// ---- requests carried out by the main window's root view ----

// Save could not write in place: run Save As for the active document.
inline const QString saveAsDocument = QStringLiteral("saveAsDocument");
inline const QString cycleNextTab = QStringLiteral("cycleNextTab");
inline const QString cyclePreviousTab = QStringLiteral("cyclePreviousTab");
// Ctrl+Tab and Ctrl+Shift+Tab on the canvas: most recently used order.
inline const QString cycleNextDocument = QStringLiteral("cycleNextDocument");
inline const QString cyclePreviousDocument = QStringLiteral("cyclePreviousDocument");
// Ctrl released after cycling: the active document becomes the most recently used.
inline const QString commitMRUCycle = QStringLiteral("commitMRUCycle");
inline const QString fillWithForegroundColor = QStringLiteral("fillWithForegroundColor");
inline const QString fillWithBackgroundColor = QStringLiteral("fillWithBackgroundColor");
inline const QString clearSelection = QStringLiteral("clearSelection");
inline const QString deselect = QStringLiteral("deselect");
// Push free transform as a temporary tool, unless it is current already.
inline const QString freeTransform = QStringLiteral("freeTransform");

// ---- the Open Recent menu reloads its list ----

inline const QString recentDocumentsChanged = QStringLiteral("recentDocumentsChanged");

// ---- requests carried out by the canvas view ----

inline const QString zoomIn = QStringLiteral("zoomIn");
inline const QString zoomOut = QStringLiteral("zoomOut");
inline const QString zoomActualSize = QStringLiteral("zoomActualSize");
inline const QString zoomFitOnScreen = QStringLiteral("zoomFitOnScreen");
// Take the keyboard focus unless a text field is being edited.
inline const QString focusCanvas = QStringLiteral("focusCanvas");
// Commit or cancel the free transform in progress, then pop the temporary tool.
inline const QString freeTransformApply = QStringLiteral("freeTransformApply");
inline const QString freeTransformCancel = QStringLiteral("freeTransformCancel");

}  // namespace velvik::notifications
