#include "app/EmptyCanvasView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velvik {

EmptyCanvasView::EmptyCanvasView(QWidget* parent) : QWidget(parent) {
    auto* title = new QLabel(QStringLiteral("No Document Open"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);

    auto* hint = new QLabel(QStringLiteral("Create a new document or open an existing one."), this);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setForegroundRole(QPalette::PlaceholderText);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addStretch();
}

}  // namespace velvik
