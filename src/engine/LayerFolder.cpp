/*
 * Changes the fields of a layer tree folder and signals the changes. The constructor fills the
 * fields directly, so building a folder emits nothing. Every setter hands its field and matching
 * signal to a helper that stores first and emits second, so a directly connected slot already
 * reads the new value.
 */
#include "engine/LayerFolder.h"

#include "engine/Observable.h"

namespace velvik {

LayerFolder::LayerFolder(QUuid id, QString name, std::vector<LayerNode> children, float opacity,
                         BlendMode blendMode, bool isVisible, bool isLocked)
    : id_(id),
      name_(std::move(name)),
      children_(std::move(children)),
      opacity_(opacity),
      blendMode_(blendMode),
      isVisible_(isVisible),
      isLocked_(isLocked) {}

void LayerFolder::setName(const QString& name) {
    storeCompared(this, name_, name, &LayerFolder::nameChanged);
}

void LayerFolder::setChildren(std::vector<LayerNode> children) {
    // Assigning an equal list emits too: node equality only tells whether the same objects are
    // held, not whether anything inside them changed.
    storeReported(this, children_, std::move(children), &LayerFolder::childrenChanged);
}

void LayerFolder::setOpacity(float opacity) {
    storeCompared(this, opacity_, opacity, &LayerFolder::opacityChanged);
}

void LayerFolder::setBlendMode(BlendMode blendMode) {
    storeCompared(this, blendMode_, blendMode, &LayerFolder::blendModeChanged);
}

void LayerFolder::setIsVisible(bool isVisible) {
    storeCompared(this, isVisible_, isVisible, &LayerFolder::isVisibleChanged);
}

void LayerFolder::setIsLocked(bool isLocked) {
    storeCompared(this, isLocked_, isLocked, &LayerFolder::isLockedChanged);
}

void LayerFolder::setIsExpanded(bool isExpanded) {
    storeCompared(this, isExpanded_, isExpanded, &LayerFolder::isExpandedChanged);
}

}  // namespace velvik
