#pragma once

#include "fileio/DocumentIOError.h"
#include "fileio/ImageDecoder.h"
#include "gpu/GpuContext.h"
#include "gpu/Texture.h"

namespace velvik::fileio {

// Fills a layer texture with a decoded image. The texture must have the image's size and the
// layer format of colorMode. The drawing buffer goes into a shared RGBA8 staging texture;
// from there one command buffer blit-copies it (rgb8) or converts it with "convertTexture"
// from rgb8 to colorMode (the other modes), and is waited for. The premultiplied samples
// arrive as they are: nothing is divided by alpha.
//
// loadFailed when the texture does not fit the image, the staging texture cannot be made,
// or the command buffer, its encoder or its work cannot be had or does not complete; the
// layer texture's contents are then unspecified and it must not be used.
IOStatus uploadImage(const DecodedImage& image, gpu::Texture& layerTexture, ColorMode colorMode,
                     const gpu::GpuContext& context);

// The rows of a new layer texture (in the layer format of colorMode, nothing reading it yet) as
// the destination of a decoder's drawing: rgb8 takes the drawing's pixels as they are, the
// other modes each run of pixels converted as uploadImage converts it, so that a layer filled
// either way holds the same bytes. Whoever fills it records the change (Texture::markChanged)
// afterwards.
DrawingDestination layerDrawingDestination(gpu::Texture& layerTexture, ColorMode colorMode);

}  // namespace velvik::fileio
