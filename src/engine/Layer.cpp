/*
 * Holds the state of one raster layer, announces changes to it, and creates the textures layers
 * use. The setters hand the field, the new value and the matching signal to storeCompared or
 * storeReported, so storing and signalling stay together. The mask and the mask-selected flag are
 * stored independently, and activeTexture combines them whenever a caller asks where pixel edits
 * go. The two texture makers share one descriptor and leave it to the caller to attach the result
 * with setTexture.
 */
#include "engine/Layer.h"

#include "engine/NotificationCenter.h"
#include "engine/Notifications.h"
#include "engine/Observable.h"
#include "gpu/GpuContext.h"

namespace velvik {

// Fields are initialised directly, so construction emits no signals. The layer starts without a
// mask, and its thumbnail flags start dirty.
Layer::Layer(QUuid id, QString name, gpu::TexturePtr texture, float opacity, BlendMode blendMode,
             bool isVisible, bool isLocked)
    : id_(id),
      name_(std::move(name)),
      texture_(std::move(texture)),
      opacity_(opacity),
      blendMode_(blendMode),
      isVisible_(isVisible),
      isLocked_(isLocked) {}

void Layer::setName(const QString& name) {
    storeCompared(this, name_, name, &Layer::nameChanged);
}

// Assigning the texture already held still emits textureChanged.
void Layer::setTexture(gpu::TexturePtr texture) {
    storeReported(this, texture_, std::move(texture), &Layer::textureChanged);
}

// The value is stored as passed, with no clamping, so the caller keeps it within range.
void Layer::setOpacity(float opacity) {
    storeCompared(this, opacity_, opacity, &Layer::opacityChanged);
}

void Layer::setBlendMode(BlendMode blendMode) {
    storeCompared(this, blendMode_, blendMode, &Layer::blendModeChanged);
}

void Layer::setIsVisible(bool isVisible) {
    storeCompared(this, isVisible_, isVisible, &Layer::isVisibleChanged);
}

void Layer::setIsLocked(bool isLocked) {
    storeCompared(this, isLocked_, isLocked, &Layer::isLockedChanged);
}

// Leaves isMaskSelected_ as it is. If the mask is removed while selected, activeTexture falls back
// to the layer's texture, and a mask set later becomes the edit target at once.
void Layer::setMask(LayerMaskPtr mask) {
    storeReported(this, mask_, std::move(mask), &Layer::maskChanged);
}

void Layer::setIsMaskLinked(bool isMaskLinked) {
    storeCompared(this, isMaskLinked_, isMaskLinked, &Layer::isMaskLinkedChanged);
}

void Layer::setIsMaskSelected(bool isMaskSelected) {
    // Posted on every change, whether or not the layer has a mask or is the selected one:
    // the canvas re-reads the active texture of whatever layer is selected.
    if (storeCompared(this, isMaskSelected_, isMaskSelected, &Layer::isMaskSelectedChanged)) {
        // The flag is already stored here, so an observer that calls activeTexture gets the new
        // target.
        NotificationCenter::defaultCenter().post(notifications::activeLayerChanged);
    }
}

// Does not clear thumbnailDirty_; that takes a separate call to setThumbnailDirty.
void Layer::setThumbnailImage(std::optional<QImage> image) {
    storeCompared(this, thumbnailImage_, std::move(image), &Layer::thumbnailImageChanged);
}

void Layer::setThumbnailDirty(bool dirty) {
    storeCompared(this, thumbnailDirty_, dirty, &Layer::thumbnailDirtyChanged);
}

void Layer::setMaskThumbnailImage(std::optional<QImage> image) {
    storeCompared(this, maskThumbnailImage_, std::move(image), &Layer::maskThumbnailImageChanged);
}

void Layer::setMaskThumbnailDirty(bool dirty) {
    storeCompared(this, maskThumbnailDirty_, dirty, &Layer::maskThumbnailDirtyChanged);
}

void Layer::setChannelThumbnails(std::vector<std::optional<QImage>> images) {
    storeCompared(this, channelThumbnails_, std::move(images), &Layer::channelThumbnailsChanged);
}

void Layer::setChannelThumbnailsDirty(bool dirty) {
    storeCompared(this, channelThumbnailsDirty_, dirty, &Layer::channelThumbnailsDirtyChanged);
}

gpu::TexturePtr Layer::activeTexture() const {
    // Both tests are needed, because the flag can be set on a layer that has no mask.
    if (isMaskSelected_ && mask_)
        return mask_->maskTexture()->texture();
    return texture_;
}

namespace {

// Used by both makers below, so their textures differ only in initial contents. The colour mode
// affects just the pixel format.
gpu::TextureDescriptor layerTextureDescriptor(std::int64_t width, std::int64_t height,
                                              ColorMode mode) {
    gpu::TextureDescriptor descriptor;
    descriptor.format = layerPixelFormat(mode);
    descriptor.width = width;
    descriptor.height = height;
    descriptor.storageMode = gpu::StorageMode::Private;
    descriptor.usage = gpu::TextureUsageShaderRead | gpu::TextureUsageShaderWrite;
    return descriptor;
}

}  // namespace

gpu::TexturePtr makeLayerTexture(std::int64_t width, std::int64_t height, ColorMode mode,
                                 const gpu::GpuContext& context) {
    return context.device->makeTexture(layerTextureDescriptor(width, height, mode));
}

gpu::TexturePtr makeLayerTextureForOverwrite(std::int64_t width, std::int64_t height,
                                             ColorMode mode, const gpu::GpuContext& context) {
    return context.device->makeTextureForOverwrite(layerTextureDescriptor(width, height, mode));
}

}  // namespace velvik
