#pragma once

#include <QColor>
#include <QFont>

namespace velvik::panels {

// The inspector's fixed colours (opaque sRGB) and text styles, shared by every list and section
// so that the column reads as one surface.
inline QColor panelBackgroundColor() {
    return QColor(222, 222, 222);
}
inline QColor rowBackgroundColor() {
    return QColor(239, 239, 239);
}
inline QColor selectedRowColor() {
    return QColor(193, 197, 204);
}
inline QColor rowSeparatorColor() {
    return QColor(255, 255, 255);
}
inline QColor secondaryTextColor() {
    return QColor(110, 110, 110);
}
inline QColor darkGreyTint() {
    return QColor(85, 85, 85);
}
inline QColor systemRedTint() {
    return QColor(255, 59, 48);
}

// Alpha of an eye button whose node or channel is hidden.
inline constexpr double kHiddenEyeOpacity = 0.3;

// The inspector's width in points.
inline constexpr int kInspectorWidth = 340;

// Text styles: a section title, row captions (information rows, the opacity control) and the
// 12-point names of list rows.
QFont headlineFont();
QFont captionFont();
QFont rowNameFont();

}  // namespace velvik::panels
