#pragma once

#include <QString>

// Names of the notifications posted on the default NotificationCenter. Each is posted on the
// main thread with no object unless its comment says otherwise.
namespace velvik::notifications {

// A document's selected node changed, or a layer's mask selection changed.
inline const QString activeLayerChanged = QStringLiteral("activeLayerChanged");
// A document finished an undo or a redo.
inline const QString undoRedoPerformed = QStringLiteral("undoRedoPerformed");
// The current tool changed: a selection, a push of a temporary tool or a pop removing one.
inline const QString toolChanged = QStringLiteral("toolChanged");
// Layer, mask, channel or composite thumbnails were rendered again.
inline const QString thumbnailsDidUpdate = QStringLiteral("thumbnailsDidUpdate");
inline const QString focusCanvas = QStringLiteral("focusCanvas");
inline const QString zoomIn = QStringLiteral("zoomIn");
inline const QString zoomOut = QStringLiteral("zoomOut");
inline const QString zoomActualSize = QStringLiteral("zoomActualSize");
inline const QString zoomFitOnScreen = QStringLiteral("zoomFitOnScreen");
inline const QString freeTransformApply = QStringLiteral("freeTransformApply");
inline const QString freeTransformCancel = QStringLiteral("freeTransformCancel");
inline const QString cycleNextDocument = QStringLiteral("cycleNextDocument");
inline const QString cyclePreviousDocument = QStringLiteral("cyclePreviousDocument");
inline const QString commitMRUCycle = QStringLiteral("commitMRUCycle");
inline const QString openedImageDocument = QStringLiteral("openedImageDocument");

}  // namespace velvik::notifications
