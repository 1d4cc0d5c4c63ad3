#pragma once

#include <gif_lib.h>

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "fileio/SourceTraits.h"

namespace velvik::fileio {

// The traits of a GIF file: 8 bits a component, and whether the palette its first image is
// drawn with is all grey; none when the bytes are not a GIF.
std::optional<SourceTraits> readGifTraits(QByteArrayView bytes);

// One side of the image a GIF opens as: its logical screen's, grown to hold the first frame
// (from frameStart, frameSide long) where the frame reaches past it, as browsers draw it. The
// claims rule and the decoder both size the image by this.
inline std::int64_t gifImageSide(std::int64_t screenSide, std::int64_t frameStart,
                                 std::int64_t frameSide) {
    return std::max(screenSide, frameStart + frameSide);
}

// Closes a file giflib opened, for a unique_ptr that owns it.
struct GifFileCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Reads a GIF's records up to its first frame's descriptor, skipping the extensions before it;
// where transparentIndex is given, it takes the transparent index of the last graphic control
// extension among them. False when no frame follows or the file is broken before it.
bool readUpToFirstFrame(GifFileType* gif, int* transparentIndex = nullptr);

}  // namespace velvik::fileio
