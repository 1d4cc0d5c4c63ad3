#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace velvik {

class AppState;

// Test-only. The whole-application test drives the real program with X input events and has
// no other way to know where a widget is or when a step has taken effect; when the variable
// VELVIK_UITEST_PROBE names a file, this rewrites that file a few times a second with the
// global geometry of a few named widgets, where the canvas shows the document, and the active
// document's state. It only reads; without the variable nothing is made.
//
// The file's lines (whole pixels in global coordinates, numbers in the C locale):
//   widget NAME X Y WIDTH HEIGHT      for each named widget that is visible
//   documents COUNT
//   active NAME                        the active document, when there is one, followed by
//   layers COUNT undo INDEX dirty 0|1 selection 0|1 tool TOOL composited 0|1
//                                      (composited: the canvas has drawn the document as it is)
//   canvas X0 Y0 X1 Y1                 where the document's corners (0,0) and (w,h) are shown
class UiTestProbe : public QObject {
public:
    static void startIfRequested(AppState& state, QWidget* window);

private:
    UiTestProbe(AppState& state, QWidget* window, QString path);
    QString describe() const;
    void write();

    AppState& state_;
    QPointer<QWidget> window_;
    QString path_;
    QString written_;
};

}  // namespace velvik
