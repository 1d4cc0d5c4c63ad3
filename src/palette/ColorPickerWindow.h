#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace velvik {

class ColorPickerContentView;
class ColorPickerModel;

// The one colour picker of the main window: a floating "Color Picker" tool panel, shared by
// the foreground and background swatches of the tool palette, that edits one colour and
// reports every change at once.
//
// show() loads a colour, replaces the change handler and brings the panel forward (building
// it the first time, centred on the screen; later showings keep the place the user left it
// at). The handler is called on the main thread with the reported colour (sRGB, channels in
// 1/255 steps, opacity 1) on every change of hue, saturation or brightness, and, on Cancel,
// with the colour of the latest showing exactly as it was given. OK and the panel's close box
// only hide the panel: every change has already been reported. The handler, and whatever it
// holds, is kept until the next showing replaces it.
//
// The panel is a tool window of owner (so it floats over the main window and is destroyed
// with it); owner must outlive this object. Main thread only.
class ColorPickerWindow : public QObject {
    Q_OBJECT

public:
    using ChangeHandler = std::function<void(const QColor&)>;

    explicit ColorPickerWindow(QWidget* owner);
    ~ColorPickerWindow() override;

    void show(const QColor& color, ChangeHandler onChange);

    ColorPickerModel& model() { return *model_; }
    // Null until the first showing.
    QWidget* panel() const { return panel_; }
    ColorPickerContentView* contentView() const { return contentView_; }

private:
    void buildPanel();
    void ok();
    void cancel();

    QPointer<QWidget> owner_;
    ColorPickerModel* model_;
    QPointer<QWidget> panel_;
    ColorPickerContentView* contentView_ = nullptr;
    ChangeHandler onChange_;
    QColor initialColor_{Qt::black};
};

}  // namespace velvik
