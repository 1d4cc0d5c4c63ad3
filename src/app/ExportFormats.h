#pragma once

#include <QString>

#include <array>

#include "fileio/ImageEncoder.h"

namespace velvik {

// One row of the export panel's "Format:" pop-up.
struct ExportFormat {
    QString label;       // the pop-up item
    QString nameFilter;  // what the panel lists while the row is chosen
    fileio::ImageFileType fileType;
    QString extension;  // put into the name field, without a full stop
};

// The five formats in pop-up order; the first is every export's default.
const std::array<ExportFormat, 5>& exportFormats();

// The path with a file name that agrees with format, so a file's name never contradicts the
// bytes in it: kept when its extension already names the format, in any letter case ("jpg" or
// "jpeg" for JPEG, "tif" or "tiff" for TIFF); another image or document extension is replaced
// ("picture.png" as JPEG gives "picture.jpg"); anything else gets the format's extension added
// ("my.photo" gives "my.photo.jpg", "picture" gives "picture.jpg").
QString pathForExportFormat(const QString& path, const ExportFormat& format);

}  // namespace velvik
