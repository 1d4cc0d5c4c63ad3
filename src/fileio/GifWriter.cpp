/*
 * Turns an image into GIF bytes held in memory. The image is first reduced to palette indices;
 * giflib then encodes them and passes its output to a callback that appends it to the array being
 * returned. Records go out in file order: screen with palette, optional transparency, image
 * descriptor, rows, trailer.
 */
#include "fileio/GifWriter.h"

#include <gif_lib.h>

#include <vector>

#include "fileio/ColorQuantizer.h"

namespace velvik::fileio {
namespace {

// giflib compares the returned count with the length it asked for, so returning length reports a
// full write.
int appendToBuffer(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// A GIF colour table has a power-of-two size of at least 2; unused entries are black.
ColorMapObject* makeColourMap(const IndexedImage& indexed) {
    // Doubles until the palette fits: 5 colours give 2, 4, 8, leaving three black entries.
    int size = 2;
    while (size < static_cast<int>(indexed.palette.size()))
        size *= 2;
    std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < indexed.palette.size(); ++i)
        colours[i] = {indexed.palette[i][0], indexed.palette[i][1], indexed.palette[i][2]};
    return GifMakeMapObject(size, colours.data());
}

bool writeImage(GifFileType* gif, IndexedImage& indexed) {
    ColorMapObject* map = makeColourMap(indexed);
    if (!map)
        return false;
    // Comes before the screen descriptor, whose writing puts out the version stamp; graphic
    // control extensions need GIF89a.
    EGifSetGifVersion(gif, true);
    const bool screen =
        EGifPutScreenDesc(gif, indexed.width, indexed.height, 8, 0, map) != GIF_ERROR;
    GifFreeMapObject(map);  // the screen descriptor keeps its own copy
    if (!screen)
        return false;
    // A negative index means no transparency. The extension applies to the image after it, so it
    // precedes the descriptor.
    if (indexed.transparentIndex >= 0) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, indexed.transparentIndex};
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
            GIF_ERROR) {
            return false;
        }
    }
    // With no local colour table, the indices refer to the screen's.
    if (EGifPutImageDesc(gif, 0, 0, indexed.width, indexed.height, false, nullptr) == GIF_ERROR)
        return false;
    for (int y = 0; y < indexed.height; ++y) {
        GifPixelType* row = indexed.indices.data() + static_cast<std::size_t>(y) * indexed.width;
        if (EGifPutLine(gif, row, indexed.width) == GIF_ERROR)
            return false;
    }
    return true;
}

}  // namespace

std::optional<QByteArray> writeGif(const QImage& image, bool dither) {
    // GIF stores each side in 16 bits, hence the 65535 limit.
    if (image.isNull() || image.width() > 65535 || image.height() > 65535)
        return std::nullopt;
    IndexedImage indexed = quantizeImage(image, dither);
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, appendToBuffer, &error);
    if (!gif)
        return std::nullopt;
    const bool written = writeImage(gif, indexed);
    // Closing writes the trailer and frees the writer whether or not the image was written.
    const bool closed = EGifCloseFile(gif, &error) != GIF_ERROR;
    if (!written || !closed)
        return std::nullopt;
    return bytes;
}

}  // namespace velvik::fileio
