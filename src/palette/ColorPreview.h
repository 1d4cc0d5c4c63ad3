#pragma once

#include <QColor>
#include <QWidget>

namespace velvik {

// The colour picker's 60 x 60 preview: the edited colour ("new") over the colour the picker
// was opened with ("current").
class ColorPreview : public QWidget {
    Q_OBJECT

public:
    explicit ColorPreview(QWidget* parent = nullptr);

    void setColors(const QColor& newColor, const QColor& originalColor);
    const QColor& newColor() const { return newColor_; }
    const QColor& originalColor() const { return originalColor_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor newColor_;
    QColor originalColor_;
};

}  // namespace velvik
