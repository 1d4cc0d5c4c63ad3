/*
 * Shows one number as text that can be clicked and typed over, or changed with a slider in a
 * floating panel. The control stores no value: it reads through valueSource_ and writes through
 * valueSink_, with editingChanged_ called with true before and false after, so that its owner can
 * treat a whole drag as one edit. SliderPanel converts slider positions to values, and
 * SliderDropdown forwards its signals to those callbacks. While the panel is open, a filter on the
 * application watches for presses outside it and for movement of the window; dismissPanel removes
 * panel and filter together.
 */
#include "panels/SliderDropdown.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "panels/PanelIcons.h"
#include "panels/PanelStyle.h"
#include "panels/PanelWidgets.h"

namespace velvik::panels {
namespace {

// Shared by the label and the field that replaces it, so the row does not shift when typing
// begins.
constexpr int kValueWidth = 36;
constexpr int kPanelGap = 4;

}  // namespace

// ---- SliderDropdown ----

SliderDropdown::SliderDropdown(const QString& label, Range range, bool displayAsPercent,
                               QWidget* parent)
    : QWidget(parent),
      range_(range),
      displayAsPercent_(displayAsPercent),
      caption_(new QLabel(label, this)),
      valueLabel_(new QLabel(this)),
      valueField_(new QLineEdit(this)),
      chevron_(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    caption_->setFont(captionFont());
    setTextColor(*caption_, secondaryTextColor());

    valueLabel_->setFont(captionFont());
    valueLabel_->setFixedWidth(kValueWidth);
    valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueLabel_->setCursor(Qt::IBeamCursor);
    // A QLabel has no clicked signal, so its presses are caught in eventFilter.
    valueLabel_->installEventFilter(this);

    valueField_->setFont(captionFont());
    valueField_->setFixedWidth(kValueWidth);
    valueField_->setAlignment(Qt::AlignCenter);
    valueField_->setFrame(false);
    valueField_->hide();
    connect(valueField_, &QLineEdit::editingFinished, this, &SliderDropdown::commitTextEdit);

    chevron_->setAutoRaise(true);
    chevron_->setIcon(glyphIcon(Glyph::chevronDown, secondaryTextColor(), 10));
    chevron_->setIconSize(QSize(10, 10));
    chevron_->setFixedSize(16, 16);
    chevron_->setFocusPolicy(Qt::NoFocus);
    chevron_->setAccessibleName(label + QStringLiteral(" slider"));
    connect(chevron_, &QToolButton::clicked, this, &SliderDropdown::togglePanel);

    layout->addWidget(caption_);
    layout->addWidget(valueLabel_);
    layout->addWidget(valueField_);
    layout->addWidget(chevron_);
    refresh();
}

SliderDropdown::~SliderDropdown() {
    // The panel is a window of its own: it goes with its control, and so does the filter.
    dismissPanel();
}

float SliderDropdown::value() const {
    return valueSource_ ? valueSource_() : range_.lower;
}

void SliderDropdown::refresh() {
    valueLabel_->setText(displayText());
    if (panel_)
        panel_->showValue(value());
}

QString SliderDropdown::formatValue(float value, bool displayAsPercent) {
    // Rounded to the nearest: 0.53 is stored as 0.529999..., which must still read 53.
    const double shown = displayAsPercent ? static_cast<double>(value) * 100.0 : value;
    const long long whole = std::llround(shown);
    const QString digits = QString::number(whole);
    return displayAsPercent ? digits + QLatin1Char('%') : digits;
}

QString SliderDropdown::displayText() const {
    return formatValue(value(), displayAsPercent_);
}

// Accepts whole numbers with an optional sign; a percent sign is dropped wherever it stands. Empty
// text, "12.5" or a space gives none. For a percentage over 0 to 1, "150%" becomes 150, is clamped
// to 100 and returns 1.0, while "-5" returns 0.
std::optional<float> SliderDropdown::parseTypedValue(const QString& text, Range range,
                                                     bool displayAsPercent) {
    QString digits = text;
    digits.remove(QLatin1Char('%'));
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (digits.isEmpty() || !wholeNumber.match(digits).hasMatch())
        return std::nullopt;
    bool ok = false;
    // A number too long for 64 bits passes the pattern but fails here, and is rejected rather than
    // clamped.
    const long long parsed = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const auto n = static_cast<float>(parsed);
    if (displayAsPercent)
        return std::min(std::max(n, range.lower * 100.0f), range.upper * 100.0f) / 100.0f;
    return std::min(std::max(n, range.lower), range.upper);
}

void SliderDropdown::beginTextEdit() {
    QString text = displayText();
    text.remove(QLatin1Char('%'));
    valueField_->setText(text);
    valueLabel_->hide();
    valueField_->show();
    valueField_->setFocus(Qt::MouseFocusReason);
    valueField_->selectAll();
}

void SliderDropdown::commitTextEdit() {
    // editingFinished comes for Return and again for the loss of focus that hiding causes.
    if (!valueField_->isVisible() || committing_)
        return;
    // Set before hide(), which can send editingFinished back into this method before it returns.
    // The nested call stops at the check above, so the typed value is applied once.
    committing_ = true;
    valueField_->hide();
    valueLabel_->show();
    committing_ = false;
    const std::optional<float> typed =
        parseTypedValue(valueField_->text(), range_, displayAsPercent_);
    if (typed && *typed != value())
        applyEdit(*typed);
    // Reads the value back from the source, so rejected text simply gives way to the value that
    // still holds.
    refresh();
}

// The order matters to an owner such as NodePropertiesSection: it ignores values that arrive
// before the edit has begun, and records the step when the edit ends.
void SliderDropdown::applyEdit(float newValue) {
    if (editingChanged_)
        editingChanged_(true);
    if (valueSink_)
        valueSink_(newValue);
    if (editingChanged_)
        editingChanged_(false);
}

bool SliderDropdown::isPanelShown() const {
    return panel_ && panel_->isVisible();
}

void SliderDropdown::togglePanel() {
    if (isPanelShown())
        dismissPanel();
    else
        showPanel();
}

void SliderDropdown::showPanel() {
    // A control that is not visible has no place on the screen for the panel to hang from.
    if (window() == nullptr || !isVisible())
        return;
    panel_ = new SliderPanel(range_, this);
    panel_->showValue(value());
    connect(panel_, &SliderPanel::editingChanged, this, [this](bool editing) {
        if (editingChanged_)
            editingChanged_(editing);
    });
    connect(panel_, &SliderPanel::valueChanged, this, [this](float newValue) {
        if (valueSink_)
            valueSink_(newValue);
        // Shows what the source now returns, not the value requested, so the label stays right
        // when the sink ignores a write.
        valueLabel_->setText(displayText());
    });
    placePanel();
    panel_->show();
    panel_->raise();
    // Installed on the application because presses outside the panel go to other widgets, which
    // this control would not hear from otherwise.
    qApp->installEventFilter(this);
}

void SliderDropdown::dismissPanel() {
    // qApp is null once the application object is gone, and the destructor can still come here.
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
    if (panel_) {
        panel_->hide();
        // Deleted later because this can run while an event is still being delivered. The pointer
        // is cleared at once, so the control counts as closed from here on.
        panel_->deleteLater();
        panel_ = nullptr;
    }
}

void SliderDropdown::placePanel() {
    if (!panel_)
        return;
    const QRect control(mapToGlobal(QPoint(0, 0)), size());
    // QRect's center() and bottom() fall one short of the geometric edge, hence each + 1: a
    // control with its top at 200 and a height of 20 has its bottom() at 219, and the panel starts
    // at 224.
    QPoint origin(control.center().x() + 1 - SliderPanel::kWidth / 2,
                  control.bottom() + 1 + kPanelGap);
    // Kept on the screen, so that no part of the slider is out of reach.
    if (const QScreen* display = screen()) {
        const QRect available = display->availableGeometry();
        // std::clamp needs an upper bound no lower than the lower one. On a screen narrower than
        // the panel the inner max supplies that, and the panel starts at the left edge.
        origin.setX(
            std::clamp(origin.x(), available.left(),
                       std::max(available.left(), available.right() + 1 - SliderPanel::kWidth)));
    }
    panel_->move(origin);
}

bool SliderDropdown::eventFilter(QObject* watched, QEvent* event) {
    // Tested before the panel check, since the value can be clicked with no panel open. Returning
    // true consumes the press.
    if (watched == valueLabel_ && event->type() == QEvent::MouseButtonPress) {
        beginTextEdit();
        return true;
    }
    if (!panel_)
        return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            // A left or right press outside the panel closes it and still reaches its target;
            // the chevron's own press is left to its click, which toggles.
            const auto* press = static_cast<QMouseEvent*>(event);
            auto* widget = qobject_cast<QWidget*>(watched);
            const bool relevant =
                press->button() == Qt::LeftButton || press->button() == Qt::RightButton;
            // Closing on the chevron's press would let the click that follows find no panel and
            // open it again. The filter also sees events sent to objects that are not widgets,
            // such as a QWindow; the cast gives null for those and they are passed over.
            if (relevant && widget != nullptr && widget->window() != panel_ && widget != chevron_)
                dismissPanel();
            break;
        }
        case QEvent::Move:
        case QEvent::Resize:
            // The panel follows its window, like a child window.
            if (watched == window())
                placePanel();
            break;
        default:
            break;
    }
    return false;
}

void SliderDropdown::hideEvent(QHideEvent* event) {
    // The panel is a window of its own and would stay on the screen after its control is hidden.
    dismissPanel();
    QWidget::hideEvent(event);
}

// ---- SliderPanel ----

SliderPanel::SliderPanel(SliderDropdown::Range range, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      range_(range),
      slider_(new QSlider(Qt::Horizontal, this)) {
    // Opening the panel leaves the window the user works in active.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, panelBackgroundColor());
    setPalette(colors);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    slider_->setRange(0, kSliderSteps);
    slider_->setFixedWidth(kWidth - 24);
    layout->addWidget(slider_, 0, Qt::AlignCenter);

    connect(slider_, &QSlider::sliderPressed, this, [this] { Q_EMIT editingChanged(true); });
    connect(slider_, &QSlider::sliderReleased, this, [this] { Q_EMIT editingChanged(false); });
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        // showValue moves the slider only to display a value; without this stop, each refresh
        // would be written back as an edit.
        if (updating_)
            return;
        // A drag is bracketed by press and release; a step by key or page is an edit alone.
        const bool alone = !slider_->isSliderDown();
        if (alone)
            Q_EMIT editingChanged(true);
        Q_EMIT valueChanged(valueAt(position));
        if (alone)
            Q_EMIT editingChanged(false);
    });
}

// Position 0 gives the lower end and kSliderSteps the upper; halfway in a range of 0 to 1 gives
// 0.5. showValue is the inverse, rounded to the nearest step.
float SliderPanel::valueAt(int position) const {
    return range_.lower +
           (range_.upper - range_.lower) * static_cast<float>(position) / kSliderSteps;
}

// An empty range would divide by zero, so it shows position 0. A slider being held is not moved:
// during a drag the sink's write can come back through refresh(), and the handle must stay under
// the pointer.
void SliderPanel::showValue(float value) {
    const float span = range_.upper - range_.lower;
    const int position =
        span > 0 ? static_cast<int>(std::lround((value - range_.lower) / span * kSliderSteps)) : 0;
    updating_ = true;
    if (!slider_->isSliderDown())
        slider_->setValue(position);
    updating_ = false;
}

}  // namespace velvik::panels
