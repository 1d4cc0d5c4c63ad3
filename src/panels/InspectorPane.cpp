/*
 * Switches a fixed-width column between two stacked pages, a placeholder and the content, and
 * passes the current document on to both parts of the content page. All changes go through
 * setDocument, which the destroyed signal also calls with null.
 */
#include "panels/InspectorPane.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "engine/Document.h"
#include "panels/DocumentInfoSection.h"
#include "panels/LayerPanelView.h"
#include "panels/PanelStyle.h"
#include "panels/PanelWidgets.h"

namespace velvik::panels {

InspectorPane::InspectorPane(InspectorActions actions, QWidget* parent)
    : QWidget(parent),
      pages_(new QStackedLayout(this)),
      placeholder_(new QLabel(QStringLiteral("No Document"), this)),
      content_(new QWidget(this)),
      info_(new DocumentInfoSection(content_)),
      layerPanel_(new LayerPanelView(std::move(actions), content_)) {
    setFixedWidth(kInspectorWidth);
    // Without this the Window colour set below would not be painted, as a child widget does not
    // fill its own background by default.
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, panelBackgroundColor());
    setPalette(colors);

    placeholder_->setAlignment(Qt::AlignCenter);
    setTextColor(*placeholder_, secondaryTextColor());

    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(info_);
    layout->addWidget(makeDivider(content_));
    layout->addWidget(layerPanel_, 1);

    pages_->addWidget(placeholder_);
    pages_->addWidget(content_);
    pages_->setCurrentWidget(placeholder_);
}

InspectorPane::~InspectorPane() = default;

void InspectorPane::setDocument(Document* document) {
    if (document_)
        disconnect(document_, nullptr, this, nullptr);
    // Read before document_ is replaced. Going straight from one document to another keeps the
    // current tab. After a destroyed document this is false, as the QPointer has already cleared
    // itself.
    const bool hadDocument = document_ != nullptr;
    document_ = document;
    if (document)
        connect(document, &QObject::destroyed, this, [this] { setDocument(nullptr); });
    // A panel that appears after no document was open starts at the Layers tab.
    if (document && !hadDocument)
        layerPanel_->setTab(LayerPanelView::Tab::layers);
    info_->setDocument(document);
    layerPanel_->setDocument(document);
    pages_->setCurrentWidget(document ? content_ : static_cast<QWidget*>(placeholder_));
}

}  // namespace velvik::panels
