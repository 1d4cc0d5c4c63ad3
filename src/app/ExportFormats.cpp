#include "app/ExportFormats.h"

namespace velvik {

const std::array<ExportFormat, 5>& exportFormats() {
    using fileio::ImageFileType;
    static const std::array<ExportFormat, 5> formats = {{
        {QStringLiteral("PNG"), QStringLiteral("PNG image (*.png)"), ImageFileType::png,
         QStringLiteral("png")},
        {QStringLiteral("JPEG"), QStringLiteral("JPEG image (*.jpg *.jpeg)"), ImageFileType::jpeg,
         QStringLiteral("jpg")},
        {QStringLiteral("TIFF"), QStringLiteral("TIFF image (*.tiff *.tif)"), ImageFileType::tiff,
         QStringLiteral("tiff")},
        {QStringLiteral("GIF"), QStringLiteral("GIF image (*.gif)"), ImageFileType::gif,
         QStringLiteral("gif")},
        {QStringLiteral("BMP"), QStringLiteral("BMP image (*.bmp)"), ImageFileType::bmp,
         QStringLiteral("bmp")},
    }};
    return formats;
}

}  // namespace velvik
