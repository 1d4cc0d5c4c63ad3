#include "panels/NodePropertiesSection.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QWheelEvent>

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "panels/NodeEdits.h"
#include "panels/NodeProperties.h"
#include "panels/PanelStyle.h"
#include "panels/SliderDropdown.h"

namespace velvik::panels {
namespace {

// A pop-up that changes only when it is opened and a mode chosen: the wheel over it goes on to
// the panel, so scrolling past it never changes the mode (nor records a step per notch).
class BlendModePopUp final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

}  // namespace

QString blendModeDisplayName(BlendMode mode) {
    switch (mode) {
        case BlendMode::normal:
            return QStringLiteral("Normal");
        case BlendMode::multiply:
            return QStringLiteral("Multiply");
        case BlendMode::screen:
            return QStringLiteral("Screen");
        case BlendMode::overlay:
            return QStringLiteral("Overlay");
        case BlendMode::darken:
            return QStringLiteral("Darken");
        case BlendMode::lighten:
            return QStringLiteral("Lighten");
        case BlendMode::difference:
            return QStringLiteral("Difference");
        case BlendMode::exclusion:
            return QStringLiteral("Exclusion");
    }
    return {};
}

NodePropertiesSection::NodePropertiesSection(Document& document, const LayerNode& node,
                                             QWidget* parent)
    : QWidget(parent),
      document_(&document),
      node_(node),
      blendModes_(new BlendModePopUp(this)),
      opacity_(new SliderDropdown(QStringLiteral("Opacity:"), {0.0f, 1.0f}, true, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);

    for (const BlendMode mode : kAllBlendModes)
        blendModes_->addItem(blendModeDisplayName(mode), static_cast<int>(mode));
    blendModes_->setObjectName(QStringLiteral("blendModePopup"));
    blendModes_->setFixedWidth(120);
    blendModes_->setAccessibleName(QStringLiteral("Blend Mode"));
    connect(blendModes_, &QComboBox::activated, this, &NodePropertiesSection::chooseBlendMode);

    opacity_->valueLabel()->setObjectName(QStringLiteral("opacityValue"));
    opacity_->setValueSource([this] { return nodeOpacity(node_); });
    opacity_->setValueSink([this](float value) {
        // Only within an edit this section began: a slider still held after the section moved
        // to another node writes nothing until the next press.
        if (opacityStartValue_ && holdsNode())
            previewOpacity(*document_, node_.id(), nodeOpacity(node_), value);
    });
    opacity_->setEditingChanged([this](bool editing) { opacityEditingChanged(editing); });

    layout->addWidget(blendModes_);
    layout->addStretch(1);
    layout->addWidget(opacity_);
    watchNode();
    showNode();
}

NodePropertiesSection::~NodePropertiesSection() {
    // A value typed but not yet entered goes to the section's own document, as a rename left
    // open in the outline does when another document is shown.
    opacity_->commitTextEdit();
    if (opacityStartValue_)
        opacityEditingChanged(false);
}

void NodePropertiesSection::setNode(const LayerNode& node) {
    if (node == node_)
        return;
    if (opacityStartValue_)
        opacityEditingChanged(false);
    node_ = node;
    watchNode();
    showNode();
}

void NodePropertiesSection::watchNode() {
    disconnect(opacityConnection_);
    disconnect(blendModeConnection_);
    auto show = [this] { showNode(); };
    if (node_.isLayer()) {
        opacityConnection_ = connect(node_.layer().get(), &Layer::opacityChanged, this, show);
        blendModeConnection_ = connect(node_.layer().get(), &Layer::blendModeChanged, this, show);
    } else {
        opacityConnection_ =
            connect(node_.folder().get(), &LayerFolder::opacityChanged, this, show);
        blendModeConnection_ =
            connect(node_.folder().get(), &LayerFolder::blendModeChanged, this, show);
    }
}

void NodePropertiesSection::showNode() {
    blendModes_->setCurrentIndex(blendModes_->findData(static_cast<int>(nodeBlendMode(node_))));
    opacity_->refresh();
}

void NodePropertiesSection::chooseBlendMode(int item) {
    const auto chosen = static_cast<BlendMode>(blendModes_->itemData(item).toInt());
    // Only a choice in the picker is recorded: undo, redo and other nodes move the picker
    // through the node's signal without touching the history.
    if (holdsNode())
        runEdit(editRoute_, *document_,
                [&] { changeBlendMode(*document_, node_.id(), nodeBlendMode(node_), chosen); });
    showNode();
}

bool NodePropertiesSection::holdsNode() const {
    return document_ && Document::findNode(node_.id(), document_->rootNodes()) == node_;
}

void NodePropertiesSection::opacityEditingChanged(bool editing) {
    if (editing) {
        if (opacityStartValue_ || !holdsNode())
            return;
        // The edit runs from here to its end: what is open on the document ends first.
        runEdit(editRoute_, *document_, [] {});
        opacityStartValue_ = nodeOpacity(node_);
        document_->thumbnailManager().beginContinuousEditing();
        return;
    }
    // An end ends only the edit this section began, so the thumbnail manager's count stays
    // balanced whatever order the control reports in.
    if (!opacityStartValue_)
        return;
    const float startValue = *opacityStartValue_;
    opacityStartValue_.reset();
    if (!document_)
        return;
    if (holdsNode()) {
        commitOpacity(*document_, node_.id(), startValue, nodeOpacity(node_));
    } else {
        // An undo or a delete took the node out of the document while the slider was held:
        // nothing is recorded (a step would land inside the undo, or name a node that is gone),
        // and the node goes back to the value its history holds, the one from before the edit.
        if (node_.isLayer())
            node_.layer()->setOpacity(startValue);
        else
            node_.folder()->setOpacity(startValue);
    }
    document_->thumbnailManager().endContinuousEditing(*document_);
}

}  // namespace velvik::panels
