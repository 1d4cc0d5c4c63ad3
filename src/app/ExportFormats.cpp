#include "app/ExportFormats.h"

#include <QSet>

#include "fileio/ImageFileFormatForPath.h"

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

QString pathForExportFormat(const QString& path, const ExportFormat& format) {
    // Extensions of files Velvik opens that no export format writes: a name ending in one of
    // them would still say the file is something it is not.
    static const QSet<QString> otherKnownExtensions = {
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"),
        QStringLiteral("quelm")};
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A leading full stop starts a hidden file's name, not an extension.
    if (dot <= nameStart)
        return path + QLatin1Char('.') + format.extension;
    if (const std::optional<ImageFileFormat> named = fileio::imageFileFormatForPath(path)) {
        if (fileio::fileTypeForFormat(*named) == format.fileType)
            return path;
        return path.left(dot + 1) + format.extension;
    }
    const QString extension = path.mid(dot + 1).toLower();
    if (extension.isEmpty() || otherKnownExtensions.contains(extension))
        return path.left(dot + 1) + format.extension;
    return path + QLatin1Char('.') + format.extension;
}

}  // namespace velvik
