#pragma once

#include <QPointer>
#include <QWidget>

#include "engine/Document.h"
#include "panels/InspectorActions.h"

class QToolButton;
class QVBoxLayout;

namespace velvik::panels {

class ChannelListView;
class LayerOutlineView;
class NodePropertiesSection;

// The layer panel under the document information: a Layers/Channels switch, then either the
// selected node's property strip, the layer outline and a toolbar (Layers), or the channel list
// (Channels). The toolbar adds a layer or a folder (the shell's actions), deletes the selected
// node or its selected mask, adds or removes the selected layer's mask and duplicates the
// selected node; its enabling follows the model at once.
//
// The tab is kept while the document changes. The outline and the channel list are built each
// time their tab is shown (reading the thumbnail size then) and dropped when it is left.
class LayerPanelView : public QWidget {
    Q_OBJECT

public:
    enum class Tab { layers, channels };

    explicit LayerPanelView(InspectorActions actions, QWidget* parent = nullptr);
    ~LayerPanelView() override;

    void setDocument(Document* document);
    Document* document() const { return document_; }

    Tab tab() const { return tab_; }
    void setTab(Tab tab);

    // Parts, for the shell's and tests' inspection; null while their tab is not shown (or, for
    // the property section, while no node is selected).
    QToolButton* layersTabButton() const { return layersTab_; }
    QToolButton* channelsTabButton() const { return channelsTab_; }
    LayerOutlineView* outline() const { return outline_; }
    ChannelListView* channelList() const { return channelList_; }
    NodePropertiesSection* propertiesSection() const { return properties_; }
    QToolButton* addLayerButton() const { return addLayer_; }
    QToolButton* addFolderButton() const { return addFolder_; }
    QToolButton* deleteButton() const { return delete_; }
    QToolButton* maskButton() const { return mask_; }
    QToolButton* duplicateButton() const { return duplicate_; }

    // The toolbar's own actions.
    void deleteSelected();
    void toggleLayerMask();
    void duplicateSelected();

private:
    QToolButton* makeToolButton(const QString& name);
    void buildPage();
    // Re-evaluates the property section and the toolbar from the model.
    void refresh();
    void refreshProperties();
    void refreshToolbar();

    InspectorActions actions_;
    QPointer<Document> document_;
    Tab tab_ = Tab::layers;
    QToolButton* layersTab_;
    QToolButton* channelsTab_;
    QVBoxLayout* pageLayout_;
    QWidget* layersPage_ = nullptr;
    QWidget* propertiesArea_ = nullptr;
    QVBoxLayout* propertiesLayout_ = nullptr;
    NodePropertiesSection* properties_ = nullptr;
    LayerOutlineView* outline_ = nullptr;
    ChannelListView* channelList_ = nullptr;
    QToolButton* addLayer_ = nullptr;
    QToolButton* addFolder_ = nullptr;
    QToolButton* delete_ = nullptr;
    QToolButton* mask_ = nullptr;
    QToolButton* duplicate_ = nullptr;
};

}  // namespace velvik::panels
