/*
 * Turns the probe's text, one space-separated record per line, into a ProbeReport and answers
 * screen positions from it. A line's first word picks what it fills, and lines that match no case
 * are skipped. Order matters: layers and canvas lines count only after an active line, whose
 * document they complete.
 */
#include "ProbeReport.h"

#include <QFile>
#include <QStringList>

#include <cmath>

namespace velvik::wholeapp {

ProbeReport ProbeReport::read(const QString& path) {
    ProbeReport report;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return report;
    report.text = QString::fromUtf8(file.readAll());
    for (const QString& line : report.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = line.split(QLatin1Char(' '));
        const QString& key = words.constFirst();
        // A missing word gives -1, but a word that is not a number gives 0, as toInt() does.
        const auto integer = [&words](qsizetype i) {
            return i < words.size() ? words[i].toInt() : -1;
        };
        if (key == QLatin1String("widget") && words.size() == 6) {
            report.widgets.insert(words[1], QRect(integer(2), integer(3), integer(4), integer(5)));
        } else if (key == QLatin1String("documents")) {
            report.documents = integer(1);
        } else if (key == QLatin1String("active")) {
            report.active = ActiveDocument{};
            // Skips the seven characters of "active " and keeps the rest of the line, so a name
            // with spaces stays whole.
            report.active->name = line.mid(7);
        } else if (key == QLatin1String("layers") && report.active && words.size() == 12) {
            // Values sit at the odd positions, each after a word that is not checked.
            report.active->layers = integer(1);
            report.active->undoIndex = integer(3);
            report.active->dirty = integer(5) == 1;
            report.active->hasSelection = integer(7) == 1;
            report.active->tool = integer(9);
            report.active->composited = integer(11) == 1;
        } else if (key == QLatin1String("canvas") && report.active && words.size() == 5) {
            report.active->canvasTopLeft = QPoint(integer(1), integer(2));
            report.active->canvasBottomRight = QPoint(integer(3), integer(4));
        }
    }
    return report;
}

std::optional<QPoint> ProbeReport::widgetCentre(const QString& name) const {
    const auto found = widgets.constFind(name);
    if (found == widgets.constEnd())
        return std::nullopt;
    return found->center();
}

std::optional<QPoint> ProbeReport::screenPoint(double x, double y, int width, int height) const {
    if (!active || !active->canvasTopLeft || !active->canvasBottomRight)
        return std::nullopt;
    const QPoint a = *active->canvasTopLeft;
    const QPoint b = *active->canvasBottomRight;
    // Interpolates between the corners, so any zoom works; width and height must not be zero. With
    // corners (100, 50) and (700, 450) and a 300 x 200 document, pixel (40, 30) lands on (180,
    // 110).
    return QPoint(static_cast<int>(std::lround(a.x() + (b.x() - a.x()) * x / width)),
                  static_cast<int>(std::lround(a.y() + (b.y() - a.y()) * y / height)));
}

}  // namespace velvik::wholeapp
