#pragma once

#include <QFileInfo>
#include <QString>

#include <optional>

#include "engine/ImageFileFormat.h"

namespace velvik::fileio {

// The format named by a path's extension, compared without regard to case: "png"; "jpg" or
// "jpeg"; "tiff" or "tif"; "gif"; "bmp". Any other extension, or none, gives none.
inline std::optional<ImageFileFormat> imageFileFormatForPath(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("png"))
        return ImageFileFormat::png;
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return ImageFileFormat::jpeg;
    if (extension == QLatin1String("tiff") || extension == QLatin1String("tif"))
        return ImageFileFormat::tiff;
    if (extension == QLatin1String("gif"))
        return ImageFileFormat::gif;
    if (extension == QLatin1String("bmp"))
        return ImageFileFormat::bmp;
    return std::nullopt;
}

}  // namespace velvik::fileio
