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

}  // namespace velvik
