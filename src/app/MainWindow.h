#pragma once

#include <QMainWindow>

namespace velvik {

class EmptyCanvasView;

// The application's one main window. Until documents can be opened it shows the
// empty-canvas view in its central area.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    EmptyCanvasView* emptyCanvasView() const { return emptyCanvasView_; }

private:
    EmptyCanvasView* emptyCanvasView_;
};

}  // namespace velvik
