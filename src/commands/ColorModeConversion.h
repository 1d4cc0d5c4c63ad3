#pragma once

#include <QString>

#include "gpu/ColorModes.h"
#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// Converts the whole document to newMode (Image > Mode): every layer texture is replaced by a
// new one in newMode's layer format holding the converted pixels, the colour mode is set, the
// display textures are recreated, every layer's thumbnails are marked dirty, a
// ChangeColorModeOperation ("Change Color Mode") is pushed and isDirty and needsCompositing
// are set. Layers without a texture keep none; masks and the selection are kept as they are.
//
// Returns whether the document was converted. False with nothing changed and nothing
// recorded when newMode is already the document's mode, and when a texture, a conversion
// pass or an undo snapshot fails; then *failureMessage (when given) receives
// Document::kLayerTextureFailure, or Document::kDisplayTextureFailure when the display
// textures failed. Main thread; returns after the device has finished.
bool changeColorMode(Document& document, ColorMode newMode, const gpu::GpuContext& context,
                     QString* failureMessage = nullptr);

}  // namespace velvik
