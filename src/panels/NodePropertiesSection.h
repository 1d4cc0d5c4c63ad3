#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "engine/Document.h"
#include "engine/LayerNode.h"
#include "panels/InspectorActions.h"

class QComboBox;

namespace velvik::panels {

class SliderDropdown;

// The property strip of the selected layer or folder: its blend mode (a pop-up of the eight
// modes) and its opacity (a SliderDropdown shown as a percentage). Both write the node at once,
// so the canvas follows every movement, and each finished change is one undo step ("Blend
// Mode", "Opacity") that marks the document changed. While an opacity edit runs, the document's
// thumbnail manager holds back its composite refresh.
//
// The controls follow the node's own changes (undo and redo included). A section is bound to
// the document it was made for and shows one kind of node: the layer panel makes a new one when
// the active document changes or the selection goes to the other kind. Documents opened from
// one file share their node ids, so every edit first checks that the node is still in the
// section's own document; one that is not is left alone. An opacity edit whose node leaves the
// document while it runs (an undo or a delete with the slider held) records nothing and puts
// the node's value from before the edit back.
class NodePropertiesSection : public QWidget {
    Q_OBJECT

public:
    NodePropertiesSection(Document& document, const LayerNode& node, QWidget* parent = nullptr);
    // An opacity edit still running (its control vanished mid-drag) is ended, and recorded
    // while the node is in the document.
    ~NodePropertiesSection() override;

    // Shows another node of the same kind.
    void setNode(const LayerNode& node);
    // The shell's route for the section's edits (a blend mode chosen, an opacity edit begun).
    void setEditRoute(EditRoute route) { editRoute_ = std::move(route); }
    const LayerNode& node() const { return node_; }
    // The document the section edits; null once it is gone.
    Document* document() const { return document_; }

    QComboBox* blendModePicker() const { return blendModes_; }
    SliderDropdown* opacityControl() const { return opacity_; }

    // The opacity control's editing callback: true when an edit begins, false when it ends.
    void opacityEditingChanged(bool editing);

private:
    void watchNode();
    void showNode();
    void chooseBlendMode(int item);
    // Whether the section's document is alive and holds the shown node itself. The layer panel
    // moves the section on as soon as its node leaves the document, so this is false only for an
    // edit ended on the way (an opacity edit the removal cuts short); elsewhere it only defends.
    bool holdsNode() const;

    QPointer<Document> document_;
    LayerNode node_;
    QComboBox* blendModes_;
    SliderDropdown* opacity_;
    std::optional<float> opacityStartValue_;
    QMetaObject::Connection opacityConnection_;
    QMetaObject::Connection blendModeConnection_;
    EditRoute editRoute_;
};

// The display names of the blend modes, in raw-value order ("Normal" ... "Exclusion").
QString blendModeDisplayName(BlendMode mode);

}  // namespace velvik::panels
