#pragma once

#include <QImage>

#include <string>

namespace velvik::thumbnailer {

// Writes image as a PNG file at path (bytes of a file-system path) atomically: the bytes go
// to a temporary file beside it, which replaces path only once it is complete, so a failure
// leaves path as it was and no partial file behind. Returns false and sets error to one line
// on failure.
bool writePngFile(const QImage& image, const std::string& path, std::string& error);

}  // namespace velvik::thumbnailer
