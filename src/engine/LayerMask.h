#pragma once

#include <QObject>
#include <QUuid>

#include <memory>

#include "engine/MaskTexture.h"

namespace velvik {

// A layer's mask: hides the parts of its layer where the mask is 0 when the canvas composites
// it. Owned by its Layer through std::shared_ptr; main thread only.
class LayerMask : public QObject {
    Q_OBJECT

public:
    // maskTexture must not be null. id defaults to a new random one (loading a document
    // supplies the stored id).
    explicit LayerMask(MaskTexturePtr maskTexture, QUuid id = QUuid::createUuid());

    QUuid id() const { return id_; }
    const MaskTexturePtr& maskTexture() const { return maskTexture_; }

    // When false the canvas composites the layer as if it had no mask. Compares.
    bool isEnabled() const { return isEnabled_; }
    void setIsEnabled(bool isEnabled);

Q_SIGNALS:
    void isEnabledChanged();

private:
    const QUuid id_;
    const MaskTexturePtr maskTexture_;
    bool isEnabled_ = true;
};

using LayerMaskPtr = std::shared_ptr<LayerMask>;

}  // namespace velvik
