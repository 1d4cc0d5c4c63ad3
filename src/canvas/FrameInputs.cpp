/*
 * Compares the inputs of two frames field by field; one difference is enough for repeats to say
 * no.
 */
#include "canvas/FrameInputs.h"

namespace velvik {
namespace {

bool sameUniforms(const gpu::CanvasViewUniforms& a, const gpu::CanvasViewUniforms& b) {
    return a.viewportWidth == b.viewportWidth && a.viewportHeight == b.viewportHeight &&
           a.canvasWidth == b.canvasWidth && a.canvasHeight == b.canvasHeight &&
           a.viewportOffsetX == b.viewportOffsetX && a.viewportOffsetY == b.viewportOffsetY &&
           a.zoom == b.zoom && a.scaleFactor == b.scaleFactor;
}

// Two empty or expired pointers count as different, so a frame without a composited texture never
// repeats.
template <class T>
bool sameLiveObject(const std::weak_ptr<T>& a, const std::weak_ptr<T>& b) {
    const std::shared_ptr<T> first = a.lock();
    return first != nullptr && first == b.lock();
}

}  // namespace

// Either frame showing the selection rules out a repeat, so the first frame after the outline
// disappears is drawn again and removes it.
bool FrameInputs::repeats(const FrameInputs& last) const {
    return !showsSelection && !last.showsSelection && sameLiveObject(drawable, last.drawable) &&
           sameUniforms(uniforms, last.uniforms) && document == last.document &&
           sameLiveObject(compositedTexture, last.compositedTexture) &&
           compositeGeneration == last.compositeGeneration &&
           channelVisibility == last.channelVisibility && overlayRevisions == last.overlayRevisions;
}

}  // namespace velvik
