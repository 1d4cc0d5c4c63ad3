/*
 * Wraps an existing mask texture and switches the mask on or off, emitting after the store and
 * only on a real change.
 */
#include "engine/LayerMask.h"

namespace velvik {

LayerMask::LayerMask(MaskTexturePtr maskTexture, QUuid id)
    : id_(id), maskTexture_(std::move(maskTexture)) {
    Q_ASSERT(maskTexture_ != nullptr);
}

void LayerMask::setIsEnabled(bool isEnabled) {
    if (isEnabled_ == isEnabled)
        return;
    isEnabled_ = isEnabled;
    Q_EMIT isEnabledChanged();
}

}  // namespace velvik
