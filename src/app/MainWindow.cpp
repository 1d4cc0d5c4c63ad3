#include "app/MainWindow.h"

#include "app/EmptyCanvasView.h"

namespace velvik {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), emptyCanvasView_(new EmptyCanvasView(this)) {
    setWindowTitle(QStringLiteral("Velvik"));
    setCentralWidget(emptyCanvasView_);
    resize(1200, 800);
}

}  // namespace velvik
