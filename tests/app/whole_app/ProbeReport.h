#pragma once

// What the program's test probe last wrote (see app/UiTestProbe.h): where the named widgets
// and the document are on the screen, and the active document's state.

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace velvik::wholeapp {

struct ActiveDocument {
    QString name;
    int layers = 0;
    int undoIndex = -1;
    bool dirty = false;
    bool hasSelection = false;
    int tool = -1;
    bool composited = false;  // the canvas has drawn the document as it is
    // The document's corners (0,0) and (width,height) on the screen, when the canvas shows it.
    std::optional<QPoint> canvasTopLeft;
    std::optional<QPoint> canvasBottomRight;
};

struct ProbeReport {
    QString text;
    QMap<QString, QRect> widgets;
    int documents = -1;
    std::optional<ActiveDocument> active;

    // The report in the file; one with documents -1 when there is none yet.
    static ProbeReport read(const QString& path);
    std::optional<QPoint> widgetCentre(const QString& name) const;
    // Where document pixel (x, y) is on the screen, when the canvas shows the active document.
    std::optional<QPoint> screenPoint(double x, double y, int width, int height) const;
};

}  // namespace velvik::wholeapp
