#pragma once

#include <QPointer>
#include <QWidget>

#include "engine/Document.h"
#include "panels/InspectorActions.h"

class QLabel;
class QStackedLayout;

namespace velvik::panels {

class DocumentInfoSection;
class LayerPanelView;

// The right-hand column of the main window, 340 points wide on the inspector's grey: the
// active document's information above the layer panel, or "No Document" while there is none.
//
// The shell makes one pane with its three actions and hands it the active document whenever
// that changes (null when the last one closes). The pane does not own the document; it also
// lets go of it by itself when the document is destroyed. Main thread only.
class InspectorPane : public QWidget {
    Q_OBJECT

public:
    explicit InspectorPane(InspectorActions actions, QWidget* parent = nullptr);
    ~InspectorPane() override;

    void setDocument(Document* document);
    Document* document() const { return document_; }

    DocumentInfoSection* infoSection() const { return info_; }
    LayerPanelView* layerPanel() const { return layerPanel_; }
    QLabel* placeholder() const { return placeholder_; }

private:
    QPointer<Document> document_;
    QStackedLayout* pages_;
    QLabel* placeholder_;
    QWidget* content_;
    DocumentInfoSection* info_;
    LayerPanelView* layerPanel_;
};

}  // namespace velvik::panels
