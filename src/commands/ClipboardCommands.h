#pragma once

#include "gpu/GpuContext.h"

namespace velvik {

class Document;

// Copy, cut and paste of pixels through the process's pixel clipboard
// (EditorState::shared().pixelClipboard()), which lives in memory only and outlives documents,
// so pixels copied from one document can be pasted into another. Main thread; every GPU step
// waits for completion. Nothing is reported to the user.

// Puts the selected pixels of the selected layer (its own pixels, also while its mask is
// selected) into the clipboard: the bounding rectangle of the selection, with the pixels the
// selection does not select made transparent, in the document's layer pixel format. Records
// no undo operation and changes nothing in the document. False, and the clipboard keeps what
// it held, when no layer with a texture is selected, nothing is selected, or a texture, the
// extraction or the snapshot fails.
bool copySelection(Document& document, const gpu::GpuContext& context);

// Copy, then a fill of the selection with transparent black recorded as "Fill". When the copy
// fails nothing is cleared, so pixels are never lost without reaching the clipboard. Returns
// whether the copy succeeded.
bool cutSelection(Document& document, const gpu::GpuContext& context);

// Adds the clipboard's pixels as a new layer named "Pasted Layer" (numbered when taken) at the
// place they were copied from, clipped to the canvas; pixels of another colour mode are
// converted to the document's first. The layer is inserted above the selection and selected,
// and one "Add Layer" operation is recorded (undo removes it and restores the previous
// selection). Nothing changes, and false is returned, when the clipboard is empty or does not
// decode, nothing of it lands on the canvas, or a texture or GPU step fails. The document
// must be held by a std::shared_ptr.
bool pasteAsNewLayer(Document& document, const gpu::GpuContext& context);

}  // namespace velvik
