#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

#include "engine/LayerMask.h"
#include "gpu/ColorModes.h"
#include "gpu/Texture.h"

namespace velvik::gpu {
class GpuContext;
}

namespace velvik {

// A raster layer: one texture of canvas size in the layer format of the document's colour
// mode (private storage, shader read and write) and an optional mask. Held by std::shared_ptr
// (through LayerNode and undo operations); main thread only.
//
// Each field has a getter, a setter and a <field>Changed() signal. Setters marked "compares"
// store an equal value silently; "always reports" emits on every assignment.
class Layer : public QObject {
    Q_OBJECT

public:
    Layer(QUuid id, QString name, gpu::TexturePtr texture = nullptr, float opacity = 1.0f,
          BlendMode blendMode = BlendMode::normal, bool isVisible = true, bool isLocked = false);

    QUuid id() const { return id_; }

    const QString& name() const { return name_; }
    void setName(const QString& name);  // compares

    const gpu::TexturePtr& texture() const { return texture_; }
    void setTexture(gpu::TexturePtr texture);  // always reports

    float opacity() const { return opacity_; }
    void setOpacity(float opacity);  // compares; 0...1

    BlendMode blendMode() const { return blendMode_; }
    void setBlendMode(BlendMode blendMode);  // compares

    bool isVisible() const { return isVisible_; }
    void setIsVisible(bool isVisible);  // compares

    // Honoured only by the canvas's move and free-transform tools.
    bool isLocked() const { return isLocked_; }
    void setIsLocked(bool isLocked);  // compares

    const LayerMaskPtr& mask() const { return mask_; }
    void setMask(LayerMaskPtr mask);  // always reports

    bool isMaskLinked() const { return isMaskLinked_; }
    void setIsMaskLinked(bool isMaskLinked);  // compares

    // Pixel edits go to the mask instead of the pixels (see activeTexture). Compares; a change
    // also posts "activeLayerChanged" on the default notification centre, with no object.
    bool isMaskSelected() const { return isMaskSelected_; }
    void setIsMaskSelected(bool isMaskSelected);

    const std::optional<QImage>& thumbnailImage() const { return thumbnailImage_; }
    void setThumbnailImage(std::optional<QImage> image);  // compares
    bool thumbnailDirty() const { return thumbnailDirty_; }
    void setThumbnailDirty(bool dirty);  // compares

    const std::optional<QImage>& maskThumbnailImage() const { return maskThumbnailImage_; }
    void setMaskThumbnailImage(std::optional<QImage> image);  // compares
    bool maskThumbnailDirty() const { return maskThumbnailDirty_; }
    void setMaskThumbnailDirty(bool dirty);  // compares

    // One preview per colour channel: one in the grey modes, three in the RGB modes.
    const std::vector<std::optional<QImage>>& channelThumbnails() const {
        return channelThumbnails_;
    }
    void setChannelThumbnails(std::vector<std::optional<QImage>> images);  // compares
    bool channelThumbnailsDirty() const { return channelThumbnailsDirty_; }
    void setChannelThumbnailsDirty(bool dirty);  // compares

    // The texture pixel edits go to: the mask's when isMaskSelected and the layer has a mask,
    // else the layer's own texture (which may be null).
    gpu::TexturePtr activeTexture() const;

Q_SIGNALS:
    void nameChanged();
    void textureChanged();
    void opacityChanged();
    void blendModeChanged();
    void isVisibleChanged();
    void isLockedChanged();
    void maskChanged();
    void isMaskLinkedChanged();
    void isMaskSelectedChanged();
    void thumbnailImageChanged();
    void thumbnailDirtyChanged();
    void maskThumbnailImageChanged();
    void maskThumbnailDirtyChanged();
    void channelThumbnailsChanged();
    void channelThumbnailsDirtyChanged();

private:
    const QUuid id_;
    QString name_;
    gpu::TexturePtr texture_;
    float opacity_;
    BlendMode blendMode_;
    bool isVisible_;
    bool isLocked_;
    LayerMaskPtr mask_;
    bool isMaskLinked_ = true;
    bool isMaskSelected_ = false;
    std::optional<QImage> thumbnailImage_;
    bool thumbnailDirty_ = true;
    std::optional<QImage> maskThumbnailImage_;
    bool maskThumbnailDirty_ = true;
    std::vector<std::optional<QImage>> channelThumbnails_;
    bool channelThumbnailsDirty_ = true;
};

using LayerPtr = std::shared_ptr<Layer>;

// A new layer texture of width x height in the layer format of mode: private storage, shader
// read and write, every pixel transparent. Null when the device cannot create it.
gpu::TexturePtr makeLayerTexture(std::int64_t width, std::int64_t height, ColorMode mode,
                                 const gpu::GpuContext& context);
// As makeLayerTexture, but with unspecified pixels (gpu::Device::makeTextureForOverwrite), for
// a caller that writes every one of them before anything reads the texture.
gpu::TexturePtr makeLayerTextureForOverwrite(std::int64_t width, std::int64_t height,
                                             ColorMode mode, const gpu::GpuContext& context);

}  // namespace velvik
