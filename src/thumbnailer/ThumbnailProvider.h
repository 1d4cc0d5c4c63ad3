#pragma once

#include <QImage>
#include <QSizeF>

#include <string>
#include <variant>

namespace velvik::thumbnailer {

// A thumbnail ready to draw: the decoded preview and the size it is drawn at.
struct ThumbnailReply {
    QImage image;        // the whole preview, Format_ARGB32_Premultiplied
    QSizeF contextSize;  // see thumbnailContextSize; fractional, never above the image's size

    // Draws the whole image into a transparent image of contextSize rounded to whole pixels
    // (thumbnailPixelSize), with smooth scaling; no background, frame or badge is added.
    QImage draw() const;
};

// Why a thumbnail request failed. noPreview and invalidImage are the provider's own errors,
// with fixed codes; archiveError passes on an error of the archive reader (opening the file,
// or reading or inflating the entry).
enum class ThumbnailError { noPreview = 0, invalidImage = 1, archiveError = 2 };

struct ThumbnailFailure {
    ThumbnailError error = ThumbnailError::archiveError;
    std::string message;  // one line, without the file name
};

// Makes the thumbnail of a Velvik document from the flattened preview the document stores in
// its "preview.png" entry. It keeps nothing between requests: each one opens its own archive
// and decodes its own image, so requests may run on any threads at the same time.
class ThumbnailProvider {
public:
    // Reads the preview of the document file at path (bytes of a file-system path) and fits
    // it in a square whose side is the larger of maximumSize's width and height. An entry or
    // image beyond the limits of PreviewLimits.h is an invalid image. Never throws.
    std::variant<ThumbnailReply, ThumbnailFailure> provideThumbnail(const std::string& path,
                                                                    QSizeF maximumSize) const;
};

}  // namespace velvik::thumbnailer
