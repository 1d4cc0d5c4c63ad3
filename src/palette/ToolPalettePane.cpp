#include "palette/ToolPalettePane.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <memory>

#include "engine/Document.h"
#include "engine/ToolSlot.h"
#include "palette/ColorPickerWindow.h"
#include "palette/ColorSwatchArea.h"
#include "palette/PaletteStyle.h"
#include "palette/ToolSlotButton.h"

namespace velvik {
namespace {

constexpr int kCell = 36;
constexpr int kLine = 1;    // black line between and around the cells
constexpr int kMargin = 8;  // room around the grid
constexpr int kColumns = 2;
// The framed grid is 75 wide and centred in the 88-pixel pane; with whole pixels it sits 6
// from the left edge and 7 from the right.
constexpr int kGridWidth = kColumns * kCell + (kColumns + 1) * kLine;
constexpr int kGridLeft = (ToolPalettePane::kWidth - kGridWidth) / 2;
constexpr int kSpacing = 4;  // between the grid's room and the colour area

// A box painted in one colour. Nothing inside the palette's content may tell Qt it is opaque
// (no auto-filled background, no opaque paint flag): the fade draws the content translucently,
// and Qt would leave the pane unpainted under opaque children.
class FilledBox : public QWidget {
public:
    FilledBox(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

}  // namespace

ToolPalettePane::ToolPalettePane(ToolState& toolState, QWidget* parent)
    : ToolPalettePane(toolState, qtHoldTimerFactory(), parent) {}

ToolPalettePane::ToolPalettePane(ToolState& toolState, HoldTimerFactory holdTimers, QWidget* parent)
    : QWidget(parent),
      toolState_(toolState),
      content_(new QWidget(this)),
      fade_(new QGraphicsOpacityEffect(content_)),
      colorPicker_(new ColorPickerWindow(this)) {
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    content_->setGraphicsEffect(fade_);

    buildGrid(content_, std::move(holdTimers));
    const int gridBottom = kMargin + 4 * kCell + 5 * kLine + kMargin;
    colorArea_ = new ColorSwatchArea(content_);
    colorArea_->move((kWidth - colorArea_->width()) / 2, gridBottom + kSpacing);
    content_->setFixedSize(kWidth, colorArea_->geometry().bottom() + 1);
    setMinimumHeight(content_->height());

    connect(colorArea_, &ColorSwatchArea::foregroundClicked, this,
            [this] { editColor(ColorTarget::foreground); });
    connect(colorArea_, &ColorSwatchArea::backgroundClicked, this,
            [this] { editColor(ColorTarget::background); });
    connect(colorArea_, &ColorSwatchArea::swapClicked, this, &ToolPalettePane::swapColors);
    connect(colorArea_, &ColorSwatchArea::resetClicked, this, &ToolPalettePane::resetColors);
    refresh();
}

ToolPalettePane::~ToolPalettePane() {
    // The colour picker, a child, may hold the last reference to a document; its destruction
    // must not call back into this half-destroyed palette.
    for (QMetaObject::Connection& connection : documentConnections_)
        disconnect(connection);
    delete colorPicker_;
}

Document* ToolPalettePane::document() const {
    return document_;
}

void ToolPalettePane::buildGrid(QWidget* content, HoldTimerFactory holdTimers) {
    const std::vector<ToolSlot>& paletteSlots = ToolSlot::paletteSlots();
    const int rows = static_cast<int>((paletteSlots.size() + 1 + kColumns - 1) / kColumns);
    // Black behind the cells shows as the lines between them and the frame around them.
    auto* grid = new FilledBox(Qt::black, content);
    grid->setGeometry(kGridLeft, kMargin, kGridWidth, rows * kCell + (rows + 1) * kLine);

    const auto place = [](QWidget* cell, int index) {
        cell->move(kLine + (index % kColumns) * (kCell + kLine),
                   kLine + (index / kColumns) * (kCell + kLine));
    };
    int index = 0;
    for (const ToolSlot& slot : paletteSlots) {
        auto* cell = new ToolSlotButton(slot, toolState_, holdTimers, grid);
        place(cell, index++);
        slotButtons_.push_back(cell);
    }
    // A plain cell of the palette grey fills the grid's last place.
    auto* filler = new FilledBox(PaletteStyle::kPaneGrey, grid);
    filler->setFixedSize(kCell, kCell);
    place(filler, index);
}

void ToolPalettePane::setDocument(Document* document) {
    for (QMetaObject::Connection& connection : documentConnections_)
        disconnect(connection);
    document_ = document;
    if (document != nullptr) {
        documentConnections_[0] =
            connect(document, &Document::foregroundColorChanged, this, &ToolPalettePane::refresh);
        documentConnections_[1] =
            connect(document, &Document::backgroundColorChanged, this, &ToolPalettePane::refresh);
        // QPointer is already null when destroyed() arrives.
        documentConnections_[2] =
            connect(document, &QObject::destroyed, this, [this] { setDocument(nullptr); });
    }
    for (ToolSlotButton* cell : slotButtons_)
        cell->setDocument(document);
    refresh();
}

void ToolPalettePane::refresh() {
    const bool hasDocument = !document_.isNull();
    content_->setEnabled(hasDocument);
    fade_->setOpacity(hasDocument ? 1.0 : 0.4);
    if (hasDocument)
        colorArea_->setColors(document_->foregroundColor(), document_->backgroundColor());
    else
        colorArea_->setColors(Qt::black, Qt::white);
}

QSize ToolPalettePane::sizeHint() const {
    return QSize(kWidth, content_->height());
}

double ToolPalettePane::contentOpacity() const {
    return fade_->opacity();
}

void ToolPalettePane::editColor(ColorTarget target) {
    if (document_.isNull())
        return;
    const bool foreground = target == ColorTarget::foreground;
    // The handler writes into the document whose swatch was clicked, even after another one
    // has become active, and keeps it alive until the picker is shown again.
    const std::shared_ptr<Document> keep = document_->weak_from_this().lock();
    const QPointer<Document> document = document_;
    const QColor color = foreground ? document->foregroundColor() : document->backgroundColor();
    colorPicker_->show(color, [keep, document, foreground](const QColor& picked) {
        if (document.isNull())
            return;
        if (foreground)
            document->setForegroundColor(picked);
        else
            document->setBackgroundColor(picked);
    });
}

void ToolPalettePane::swapColors() {
    if (document_.isNull())
        return;
    const QColor foreground = document_->foregroundColor();
    const QColor background = document_->backgroundColor();
    document_->setForegroundColor(background);
    document_->setBackgroundColor(foreground);
}

void ToolPalettePane::resetColors() {
    if (document_.isNull())
        return;
    document_->setForegroundColor(QColor(0, 0, 0));
    document_->setBackgroundColor(QColor(255, 255, 255));
}

void ToolPalettePane::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), PaletteStyle::kPaneGrey);
}

}  // namespace velvik
