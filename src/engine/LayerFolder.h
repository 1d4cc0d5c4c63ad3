#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

#include "engine/LayerNode.h"
#include "gpu/ColorModes.h"

namespace velvik {

// How deep folders may nest: a folder in the root list is at depth 1, one inside it at 2, and
// so on. The editing commands build no deeper tree, and document files hold exactly such
// trees, so whatever the editor builds saves and loads back.
inline constexpr int kMaxFolderDepth = 100;

// A folder of the layer tree: groups nodes (bottom-first) and composites them as one group
// with its own opacity, blend mode and visibility. Held by std::shared_ptr; main thread only.
// Setters follow the rules noted beside them ("compares" or "always reports").
class LayerFolder : public QObject {
    Q_OBJECT

public:
    LayerFolder(QUuid id, QString name, std::vector<LayerNode> children = {}, float opacity = 1.0f,
                BlendMode blendMode = BlendMode::normal, bool isVisible = true,
                bool isLocked = false);

    QUuid id() const { return id_; }

    const QString& name() const { return name_; }
    void setName(const QString& name);  // compares

    const std::vector<LayerNode>& children() const { return children_; }
    void setChildren(std::vector<LayerNode> children);  // always reports

    float opacity() const { return opacity_; }
    void setOpacity(float opacity);  // compares; 0...1

    BlendMode blendMode() const { return blendMode_; }
    void setBlendMode(BlendMode blendMode);  // compares

    bool isVisible() const { return isVisible_; }
    void setIsVisible(bool isVisible);  // compares

    // Stored, saved and shown; no editing operation reads a folder's lock.
    bool isLocked() const { return isLocked_; }
    void setIsLocked(bool isLocked);  // compares

    // Whether the layers panel shows the folder open.
    bool isExpanded() const { return isExpanded_; }
    void setIsExpanded(bool isExpanded);  // compares

Q_SIGNALS:
    void nameChanged();
    void childrenChanged();
    void opacityChanged();
    void blendModeChanged();
    void isVisibleChanged();
    void isLockedChanged();
    void isExpandedChanged();

private:
    const QUuid id_;
    QString name_;
    std::vector<LayerNode> children_;
    float opacity_;
    BlendMode blendMode_;
    bool isVisible_;
    bool isLocked_;
    bool isExpanded_ = true;
};

using LayerFolderPtr = std::shared_ptr<LayerFolder>;

}  // namespace velvik
