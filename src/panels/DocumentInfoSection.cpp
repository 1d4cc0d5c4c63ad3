/*
 * Builds a titled column of label and value rows and keeps their texts in step with one document.
 * The constructor makes the rows once through addRow; setDocument then moves the signal
 * connections from the old document to the new one. Each connected signal leads to refresh, which
 * rewrites all the values rather than working out which one changed. rows() reads the texts back
 * from the widgets themselves.
 */
#include "panels/DocumentInfoSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "engine/ColorModeNames.h"
#include "engine/Document.h"
#include "panels/PanelStyle.h"
#include "panels/PanelWidgets.h"

namespace velvik::panels {

DocumentInfoSection::DocumentInfoSection(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Document"), this);
    title->setFont(headlineFont());
    layout->addWidget(title);
    // addRow appends to the column, so the order of these calls is the order on screen.
    size_ = addRow(QStringLiteral("Size:"), new QLabel(this));
    colorMode_ = addRow(QStringLiteral("Color Mode:"), new QLabel(this));
    source_ = addRow(QStringLiteral("Source:"), new MiddleElidedLabel(this));
    layers_ = addRow(QStringLiteral("Layers:"), new QLabel(this));
    zoom_ = addRow(QStringLiteral("Zoom:"), new QLabel(this));
}

DocumentInfoSection::Row DocumentInfoSection::addRow(const QString& label, QLabel* value) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(label, row);
    caption->setFont(captionFont());
    setTextColor(*caption, secondaryTextColor());
    // The value joins its caption under the row widget, so hiding that one widget hides both.
    value->setParent(row);
    value->setFont(captionFont());
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The value takes all the room beside its label (right-aligned in it), so a long file
    // name is shortened only when it does not fit there.
    layout->addWidget(caption);
    layout->addWidget(value, 1);
    // The cast holds because the constructor installs a QVBoxLayout on this widget before the
    // first addRow call.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(row);
    return Row{row, caption, value};
}

void DocumentInfoSection::setDocument(Document* document) {
    // The undo stack is a sender of its own, so it needs its own disconnect. Dropping the old
    // connections first also means that setting the same document twice does not connect it twice.
    // A destroyed document reads as null here, and Qt has already removed its connections.
    if (document_) {
        disconnect(document_, nullptr, this, nullptr);
        disconnect(&document_->undoStack(), nullptr, this, nullptr);
    }
    document_ = document;
    if (document) {
        // The braced list needs one common type, so a signal with a different signature cannot be
        // added to it and needs its own connect.
        for (auto signal : {&Document::canvasWidthChanged, &Document::canvasHeightChanged,
                            &Document::colorModeChanged, &Document::sourceFileURLChanged,
                            &Document::rootNodesChanged, &Document::zoomLevelIndexChanged,
                            &Document::customZoomLevelChanged})
            connect(document, signal, this, &DocumentInfoSection::refresh);
        // Layers inside folders come and go through commands, each of which moves the history.
        connect(&document->undoStack(), &UndoStack::currentIndexChanged, this,
                &DocumentInfoSection::refresh);
        connect(&document->undoStack(), &UndoStack::operationsChanged, this,
                &DocumentInfoSection::refresh);
    }
    refresh();
}

void DocumentInfoSection::refresh() {
    // Without a document the old texts stay in place; InspectorPane shows its placeholder page
    // instead of this section then.
    if (!document_)
        return;
    const Document& document = *document_;
    // Plain decimal numbers: no grouping, whatever the locale.
    size_.value->setText(QString::number(document.canvasWidth()) + QStringLiteral(" \u00D7 ") +
                         QString::number(document.canvasHeight()));
    colorMode_.value->setText(colorModeDisplayName(document.colorMode()));
    const std::optional<QUrl>& source = document.sourceFileURL();
    source_.widget->setVisible(source.has_value());
    source_.value->setText(source ? source->fileName() : QString());
    layers_.value->setText(QString::number(Document::countLayers(document.rootNodes())));
    zoom_.value->setText(document.zoomDisplayText());
}

QList<QPair<QString, QString>> DocumentInfoSection::rows() const {
    QList<QPair<QString, QString>> shown;
    for (const Row* row : {&size_, &colorMode_, &source_, &layers_, &zoom_}) {
        // isHidden() is true only for a row hidden itself. isVisible() would also drop rows while
        // a parent widget is not on screen.
        if (!row->widget->isHidden())
            shown.append({row->label->text(), row->value->text()});
    }
    return shown;
}

}  // namespace velvik::panels
