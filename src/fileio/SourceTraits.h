#pragma once

#include <QByteArrayView>

#include <optional>

namespace velvik::fileio {

// What an image file's own header says about its samples, where the decoder's output hides
// it: Qt expands grey-with-alpha PNG and TIFF images to RGBA, and GIF images to 32 bits per
// pixel, so the colour mode is decided from these facts when they are known.
struct SourceTraits {
    // The samples are grey (a one-channel colour model, with or without alpha).
    bool grey = false;
    // Bits of one sample as stored in the file; 0 when unknown.
    int bitsPerComponent = 0;
    // For an indexed-colour file whose palette the decoder does not hand on: whether every
    // entry of the palette is grey.
    std::optional<bool> paletteIsGrey;
};

// Reads the traits from the first bytes of a PNG, TIFF or GIF file (the whole file for
// GIF, whose first image may carry its own palette after other blocks). Any other content,
// or a header cut short or malformed, gives the default traits; never reads out of bounds.
SourceTraits sniffSourceTraits(QByteArrayView file);

}  // namespace velvik::fileio
