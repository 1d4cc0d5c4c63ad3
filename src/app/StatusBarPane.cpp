/*
 * Shows zoom, pointer position, canvas size, memory use and running file work in a strip at the
 * bottom of the window. The pane holds the document weakly and follows it through signal
 * connections that are replaced whenever another document is set. Every signal leads to the same
 * full refresh, which rereads all values, so no label depends on which signal came or in what
 * order. File activity belongs to the application state and is followed for the pane's whole life,
 * with or without a document.
 */
#include "app/StatusBarPane.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>

#include "app/AppState.h"
#include "app/FileActivity.h"

namespace velvik {
namespace {

constexpr qreal kFontSize = 11;  // points, as the other small texts of the window

QWidget* makeDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 12);
    // A plain widget doesn't paint its Window colour unless auto-fill is on, so the line would be
    // invisible without this.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 60));
    line->setPalette(palette);
    return line;
}

QLabel* makeLabel(QWidget* parent, bool monospaced = false) {
    auto* label = new QLabel(parent);
    // A fixed-width font keeps the position label from changing width as digits change, as long as
    // their number stays the same.
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
    font.setPointSizeF(kFontSize);
    label->setFont(font);
    return label;
}

// Plain decimal digits, never grouped or localised.
QString decimal(std::int64_t value) {
    return QString::number(value);
}

}  // namespace

StatusBarPane::StatusBarPane(QWidget* parent)
    : QWidget(parent),
      activity_(makeLabel(this)),
      zoom_(makeLabel(this)),
      position_(makeLabel(this, true)),
      size_(makeLabel(this)),
      memory_(makeLabel(this)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    setPalette(palette);
    memory_->setForegroundRole(QPalette::PlaceholderText);
    activity_->setForegroundRole(QPalette::PlaceholderText);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    // This stretch and the equal one at the end share the spare width and so centre the group.
    layout->addStretch();
    layout->addWidget(zoom_);
    layout->addWidget(makeDivider(this));
    layout->addWidget(position_);
    layout->addWidget(makeDivider(this));
    layout->addWidget(size_);
    layout->addWidget(makeDivider(this));
    layout->addWidget(memory_);
    layout->addStretch();
    // The file work under way sits at the left edge, out of the way of the centred group.
    activity_->setParent(this);
    // This label is outside the layout, so its place is set by hand, using the same 8 and 4 as the
    // layout's margins. For the same reason refresh has to size it.
    activity_->move(8, 4);

    connect(&AppState::shared().fileActivity(), &FileActivity::changed, this,
            &StatusBarPane::refresh);
    // The first refresh runs without a document and puts the labels in their empty state.
    refresh();
}

QString StatusBarPane::formatByteCount(std::int64_t bytes) {
    const auto value = static_cast<double>(bytes);
    // Units are decimal and the largest is tested first: 1,500,000 gives 1.5 MB, 1,499 gives 1 KB
    // and 999 gives 999 B.
    if (bytes >= 1'000'000'000)
        return QString::number(value / 1e9, 'f', 1) + QStringLiteral(" GB");
    if (bytes >= 1'000'000)
        return QString::number(value / 1e6, 'f', 1) + QStringLiteral(" MB");
    if (bytes >= 1'000)
        return QString::number(value / 1000, 'f', 0) + QStringLiteral(" KB");
    return decimal(bytes) + QStringLiteral(" B");
}

QString StatusBarPane::positionText(const std::optional<QPointF>& position,
                                    const std::optional<DragSize>& dragSize) {
    if (!position)
        return QStringLiteral("X: --  Y: --");
    // Positions are whole pixels; truncation toward zero keeps them exact.
    QString text = QStringLiteral("X: %1  Y: %2")
                       .arg(decimal(static_cast<std::int64_t>(position->x())),
                            decimal(static_cast<std::int64_t>(position->y())));
    // The drag size is appended only to a known position: 12, 7 with a drag of 30 by 20 reads X:
    // 12  Y: 7  W: 30  H: 20.
    if (dragSize)
        text += QStringLiteral("  W: %1  H: %2")
                    .arg(decimal(dragSize->width), decimal(dragSize->height));
    return text;
}

void StatusBarPane::setDocument(const DocumentPtr& document) {
    document_ = document;
    // The connections are moved before the refresh, and both steps also run for null, which
    // detaches the old document and hides its values.
    connectDocument();
    refresh();
}

void StatusBarPane::connectDocument() {
    // Without this, a document no longer shown would keep triggering refreshes, and returning to
    // it would connect everything a second time.
    for (const QMetaObject::Connection& connection : documentConnections_)
        disconnect(connection);
    documentConnections_.clear();
    const DocumentPtr document = document_.lock();
    if (!document)
        return;
    Document* d = document.get();
    // The braced list needs one common pointer type, so these signals must share a signature. The
    // undo stack is a different class, hence its separate connections below.
    for (auto signal : {&Document::zoomLevelIndexChanged, &Document::customZoomLevelChanged,
                        &Document::cursorDocumentPositionChanged, &Document::dragSizeChanged,
                        &Document::canvasWidthChanged, &Document::canvasHeightChanged,
                        &Document::rootNodesChanged, &Document::colorModeChanged,
                        &Document::needsCompositingChanged})
        documentConnections_ << connect(d, signal, this, &StatusBarPane::refresh);
    documentConnections_ << connect(&d->undoStack(), &UndoStack::operationsChanged, this,
                                    &StatusBarPane::refresh);
    documentConnections_ << connect(&d->undoStack(), &UndoStack::currentIndexChanged, this,
                                    &StatusBarPane::refresh);
}

void StatusBarPane::refresh() {
    // The lock holds the document for the length of the refresh. One that has been destroyed gives
    // null and is treated like no document.
    const DocumentPtr document = document_.lock();
    zoom_->setVisible(document != nullptr);
    size_->setVisible(document != nullptr);
    memory_->setVisible(document != nullptr);
    const std::optional<QPointF> position =
        document ? document->cursorDocumentPosition() : std::nullopt;
    position_->setText(positionText(position, document ? document->dragSize() : std::nullopt));
    // The position label stays visible without a document, showing dashes in the muted placeholder
    // colour.
    position_->setForegroundRole(position ? QPalette::WindowText : QPalette::PlaceholderText);
    if (document) {
        zoom_->setText(document->zoomDisplayText());
        size_->setText(QStringLiteral("%1 × %2").arg(decimal(document->canvasWidth()),
                                                     decimal(document->canvasHeight())));
        memory_->setText(QStringLiteral("Memory: Layers %1, Undo %2")
                             .arg(formatByteCount(document->totalTextureMemory()),
                                  formatByteCount(document->undoStack().totalMemoryCost())));
    }
    activity_->setText(AppState::shared().fileActivity().texts().join(QStringLiteral("  ")));
    // A label outside a layout keeps its old size when its text changes, so longer text would be
    // cut off without this.
    activity_->adjustSize();
}

QString StatusBarPane::zoomText() const {
    // Visibility is asked relative to the pane, so the text is still reported when the pane itself
    // or its window isn't shown. A hidden label keeps its last text, which the empty string masks.
    return zoom_->isVisibleTo(this) ? zoom_->text() : QString();
}
QString StatusBarPane::positionText() const {
    return position_->text();
}
QString StatusBarPane::sizeText() const {
    return size_->isVisibleTo(this) ? size_->text() : QString();
}
QString StatusBarPane::memoryText() const {
    return memory_->isVisibleTo(this) ? memory_->text() : QString();
}
QString StatusBarPane::activityText() const {
    return activity_->text();
}

}  // namespace velvik
