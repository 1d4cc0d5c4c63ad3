#pragma once

namespace velvik {

// The image file types a document can have been opened from and written back to; a native
// document and one imported from any other type have none. The order of the cases is fixed.
// Reached as Document::ImageFileFormat; kept in this small header so that code which only
// maps file extensions needs no part of the model.
enum class ImageFileFormat { png, jpeg, tiff, gif, bmp };

}  // namespace velvik
