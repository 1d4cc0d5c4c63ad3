/*
 * Turns a document path into a drawable thumbnail or a failure: the entry is read, decoded and
 * measured in that order, and the first step to fail ends the request with its own message.
 * Scaling waits until draw, which needs only the stored image and size.
 */
#include "thumbnailer/ThumbnailProvider.h"

#include "thumbnailer/PreviewArchive.h"
#include "thumbnailer/PreviewDecoder.h"
#include "thumbnailer/PreviewLimits.h"
#include "thumbnailer/ThumbnailSize.h"

namespace velvik::thumbnailer {

QImage ThumbnailReply::draw() const {
    const QSize pixels = thumbnailPixelSize(contextSize);
    if (pixels == image.size()) {
        return image;
    }
    // Both sides are already rounded, so the ratio is ignored to get exactly that size: 300x200
    // fitted to 128 gives 128x85, where keeping the ratio would give 127x85.
    return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::variant<ThumbnailReply, ThumbnailFailure> ThumbnailProvider::provideThumbnail(
    const std::string& path, QSizeF maximumSize) const {
    PreviewEntry entry = readPreviewEntry(path, kMaxPreviewEntryBytes);
    switch (entry.status) {
        case PreviewEntry::Status::ok:
            break;
        case PreviewEntry::Status::unreadableArchive:
            return ThumbnailFailure{ThumbnailError::archiveError, std::move(entry.message)};
        case PreviewEntry::Status::noPreview:
            return ThumbnailFailure{ThumbnailError::noPreview, std::move(entry.message)};
        case PreviewEntry::Status::tooLarge:
            // An entry no Velvik writes cannot be a preview: it counts as a bad image.
            return ThumbnailFailure{ThumbnailError::invalidImage, std::move(entry.message)};
    }

    DecodedPreview decoded = decodePreview(entry.bytes, kMaxPreviewSide);
    if (decoded.image.isNull()) {
        return ThumbnailFailure{ThumbnailError::invalidImage, std::move(decoded.message)};
    }
    // A non-null image has sides of at least 1, so thumbnailContextSize never divides by zero.
    const QSizeF imageSize(decoded.image.width(), decoded.image.height());
    return ThumbnailReply{decoded.image, thumbnailContextSize(maximumSize, imageSize)};
}

}  // namespace velvik::thumbnailer
