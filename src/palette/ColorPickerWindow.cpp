#include "palette/ColorPickerWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "palette/ColorPickerContentView.h"
#include "palette/ColorPickerModel.h"

namespace velvik {

ColorPickerWindow::ColorPickerWindow(QWidget* owner)
    : QObject(owner), owner_(owner), model_(new ColorPickerModel(this)) {}

ColorPickerWindow::~ColorPickerWindow() {
    // The panel is a child of the owner; when this object goes first, take the panel with it.
    delete panel_.data();
}

void ColorPickerWindow::show(const QColor& color, ChangeHandler onChange) {
    onChange_ = std::move(onChange);
    initialColor_ = color;
    // Loaded before the panel exists on the first showing, so building it reports nothing; a
    // later showing reports the loaded colour to the new handler when it changes the model.
    model_->setColor(color);
    const bool first = panel_.isNull();
    if (first)
        buildPanel();
    else
        contentView_->resetEntries();
    panel_->show();
    if (first) {
        if (QScreen* screen =
                panel_->screen() ? panel_->screen() : QGuiApplication::primaryScreen()) {
            QRect frame = panel_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            panel_->move(frame.topLeft());
        }
    }
    panel_->raise();
    panel_->activateWindow();
    contentView_->setFocus(Qt::ActiveWindowFocusReason);
}

void ColorPickerWindow::buildPanel() {
    panel_ = new QWidget(owner_, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                     Qt::CustomizeWindowHint);
    panel_->setWindowTitle(QStringLiteral("Color Picker"));
    // Closing only hides it, so it keeps its place and its state for the next showing.
    panel_->setAttribute(Qt::WA_DeleteOnClose, false);
    contentView_ = new ColorPickerContentView(*model_, panel_);
    contentView_->setOnChange([this](const QColor& color) {
        if (onChange_)
            onChange_(color);
    });
    contentView_->setOnOK([this] { ok(); });
    contentView_->setOnCancel([this] { cancel(); });
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contentView_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ColorPickerWindow::ok() {
    panel_->close();
}

void ColorPickerWindow::cancel() {
    if (onChange_) {
        // A copy: the handler may show the picker again and replace itself.
        const ChangeHandler handler = onChange_;
        handler(initialColor_);
    }
    panel_->close();
}

}  // namespace velvik
