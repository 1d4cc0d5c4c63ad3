#pragma once

#include <QWidget>

namespace velvik {

// What the canvas area shows while no document is open.
class EmptyCanvasView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyCanvasView(QWidget* parent = nullptr);
};

}  // namespace velvik
