/*
 * Keeps the bar's contents in step with two inputs: whether a document is open and which tool is
 * current. Both setDocument and the tool stack signal end in rebuild, which compares the wanted
 * tool with shownTool_ and, if they differ, throws the old content away and builds it anew.
 * Everything visible hangs under the single widget content_, so deleting that one removes the
 * header and the options together.
 */
#include "palette/ToolOptionsPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "engine/Document.h"
#include "engine/ToolState.h"
#include "palette/PaletteStyle.h"
#include "palette/ToolFamilyOptions.h"
#include "palette/ToolIcon.h"

namespace velvik {
namespace {

QLabel* makeNote(const QString& text, QWidget* parent) {
    auto* note = new QLabel(text, parent);
    PaletteStyle::makeSecondary(note);
    return note;
}

}  // namespace

ToolOptionsPane::ToolOptionsPane(ToolState& toolState, QWidget* parent)
    : QWidget(parent), toolState_(toolState), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(16, 8, 16, 8);
    row_->setSpacing(0);
    setMaximumHeight(kMaximumHeight);
    // With a fixed vertical policy the bar takes its height from the layout, so an empty row
    // leaves just the 8 + 8 pixels of margin.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&toolState_, &ToolState::toolStackChanged, this, &ToolOptionsPane::rebuild);
    rebuild();
}

ToolOptionsPane::~ToolOptionsPane() {
    // Ends the link while the members still exist. Left alone, it would last until the QObject
    // base is destroyed, after document_ and the others are gone.
    disconnect(documentDestroyed_);
}

Document* ToolOptionsPane::document() const {
    return document_;
}

void ToolOptionsPane::setDocument(Document* document) {
    // The old link goes first; otherwise the destruction of a previous document would empty a bar
    // that already serves another one. With no link made yet, this does nothing.
    disconnect(documentDestroyed_);
    document_ = document;
    if (document != nullptr) {
        // The QPointer becomes null by itself but notifies nobody, so this link is what clears the
        // bar when the document is destroyed.
        documentDestroyed_ =
            connect(document, &QObject::destroyed, this, [this] { setDocument(nullptr); });
    }
    rebuild();
}

void ToolOptionsPane::clearContent() {
    while (QLayoutItem* item = row_->takeAt(0))
        delete item;  // the stretches; the content widget is deleted below
    // Deletes the header labels and the options as children, which is why the pointers to them are
    // just reset. It also ends the controls' connections to the tool state.
    delete content_;
    content_ = nullptr;
    options_ = nullptr;
    headerTitle_ = nullptr;
    shownTool_.reset();
}

void ToolOptionsPane::rebuild() {
    // A missing document counts as having no tool, so opening, closing and tool changes share one
    // comparison. Switching between two documents under the same tool rebuilds nothing.
    const std::optional<Tool> tool =
        document_.isNull() ? std::nullopt : std::optional<Tool>(toolState_.currentTool());
    // Rebuilt only when the tool changes, so a stack change that leaves the same tool on top
    // does not interrupt a slider being dragged.
    if (tool == shownTool_ && (content_ != nullptr) == tool.has_value())
        return;
    // Must precede the building below, which overwrites content_ and the pointers into it.
    clearContent();
    if (!tool)
        return;

    content_ = new QWidget(this);
    auto* layout = new QHBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* icon = new QLabel(content_);
    icon->setPixmap(ToolIcon::pixmap(*tool, 16, devicePixelRatioF()));
    headerTitle_ = new QLabel(displayName(*tool), content_);
    headerTitle_->setFont(PaletteStyle::headlineFont());
    header->addWidget(icon);
    header->addWidget(headerTitle_);
    layout->addLayout(header);
    layout->addWidget(PaletteStyle::makeDivider(Qt::Vertical, content_, 20));
    // makeOptions uses content_ as the parent, so content_ must already be set here.
    options_ = makeOptions(*tool);
    layout->addWidget(options_);

    // Centred as one group: equal room on both sides.
    row_->addStretch(1);
    row_->addWidget(content_);
    row_->addStretch(1);
    // Recorded last, once the content matches it; the next call compares against this value.
    shownTool_ = tool;
}

QWidget* ToolOptionsPane::makeOptions(Tool tool) {
    switch (tool) {
        case Tool::rectangleSelect:
        case Tool::ellipseSelect:
        case Tool::lassoSelect:
        case Tool::polygonalLassoSelect:
            return new SelectionOptions(toolState_, content_);
        case Tool::magicWand:
            return new MagicWandOptions(toolState_, content_);
        case Tool::brush:
            return new BrushOptions(toolState_, content_);
        case Tool::eraser:
            return new EraserOptions(toolState_, content_);
        case Tool::zoom:
            return new ZoomOptions(toolState_, content_);
        case Tool::freeTransform:
            return makeNote(QStringLiteral("Press Enter to apply, Escape to cancel"), content_);
        case Tool::hand:
        case Tool::move:
        case Tool::eyedropper:
            // These tools leave the switch and get the general note after it, as would any value
            // without a case.
            break;
    }
    return makeNote(QStringLiteral("No options available"), content_);
}

// Fills the whole widget, margins included, so the bar keeps its grey when there is no content.
void ToolOptionsPane::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), PaletteStyle::kPaneGrey);
}

}  // namespace velvik
