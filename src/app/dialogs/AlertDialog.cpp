/*
 * Builds a modal question with an icon, a bold message, wrapped text, two buttons and an empty
 * area of fixed size for the caller's controls. Controls go into that area through place or
 * addLabel, before runModal blocks for the answer. Positions there count from the bottom left
 * corner, and labelColumnShift tells how far controls must move right to clear their labels.
 */
#include "app/dialogs/AlertDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace velvik {

AlertDialog::AlertDialog(const QString& messageText, const QString& informativeText,
                         QSize accessorySize, const QString& acceptTitle,
                         const QString& rejectTitle, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(messageText);
    setModal(true);

    auto* icon = new QLabel(this);
    const int iconSide = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this)
                        .pixmap(iconSide, iconSide));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* message = new QLabel(messageText, this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);

    auto* informative = new QLabel(informativeText, this);
    informative->setWordWrap(true);

    accessory_ = new QWidget(this);
    // The size must be fixed here, because place reads the height before any layout has run.
    accessory_->setFixedSize(accessorySize);

    auto* buttons = new QDialogButtonBox(this);
    acceptButton_ = buttons->addButton(acceptTitle, QDialogButtonBox::AcceptRole);
    rejectButton_ = buttons->addButton(rejectTitle, QDialogButtonBox::RejectRole);
    acceptButton_->setDefault(true);
    // Return always answers with the first button, whichever control has the focus.
    rejectButton_->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setHorizontalSpacing(16);
    layout->setVerticalSpacing(8);
    layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(message, 0, 1);
    layout->addWidget(informative, 1, 1);
    layout->addWidget(accessory_, 2, 1, Qt::AlignLeft);
    layout->addWidget(buttons, 3, 0, 1, 2);
    layout->setRowMinimumHeight(3, 40);
    layout->setAlignment(buttons, Qt::AlignBottom);
}

// Turns a distance from the bottom into Qt's distance from the top: in an area 100 high, y 10 and
// height 20 give 100 - 10 - 20 = 70. The area takes ownership of the child. Call it before the
// dialog is shown, since Qt does not show a child added to a visible parent by itself.
void AlertDialog::place(QWidget* child, int x, int y, int width, int height) {
    child->setParent(accessory_);
    child->setGeometry(x, accessory_->height() - y - height, width, height);
}

QLabel* AlertDialog::addLabel(const QString& text, int x, int y, int width, int height) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(label, x, y, width, height);
    return label;
}

void AlertDialog::setInitialField(QLineEdit* field) {
    field->setFocus();
    // With the text selected, typing replaces it.
    field->selectAll();
}

bool AlertDialog::runModal() {
    setWindowModality(Qt::ApplicationModal);
    // Escape and the close box reject the dialog, so they give false.
    return exec() == QDialog::Accepted;
}

int labelColumnShift(std::initializer_list<QString> labels, int labelX, int controlX, bool bold) {
    constexpr int kGap = 6;
    QFont font = QApplication::font();
    font.setBold(bold);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& label : labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    // With labelX 10, a widest label of 80 and controlX 90, the shift is 10 + 80 + 6 - 90 = 6.
    // Labels that fit give 0, never a move to the left.
    return std::max(0, labelX + widest + kGap - controlX);
}

}  // namespace velvik
