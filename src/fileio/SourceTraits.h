#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace velvik::fileio {

// What an image file's own header says, where the decoder's output hides it: Qt expands
// grey-with-alpha PNG and TIFF images to RGBA, and GIF images to 32 bits per pixel, so the
// colour mode is decided from these facts when they are known; and Qt drops colour profiles
// it cannot parse, reads CMYK without its profile, and ignores the orientation of PNG and
// WebP files, so the import does those from here.
struct SourceTraits {
    // The samples are grey (a one-channel colour model, with or without alpha).
    bool grey = false;
    // Bits of one sample as stored in the file; 0 when unknown.
    int bitsPerComponent = 0;
    // For an indexed-colour file whose palette the decoder does not hand on: whether every
    // entry of the palette is grey.
    std::optional<bool> paletteIsGrey;
    // The embedded ICC profile as stored (PNG iCCP inflated, JPEG APP2 segments joined in
    // order, WebP ICCP chunk, TIFF tag 34675); empty when there is none.
    QByteArray iccProfile;
    // The EXIF orientation (1...8) of a JPEG, PNG (eXIf) or WebP (EXIF) file; 0 when none.
    int exifOrientation = 0;
    // A JPEG whose samples have four components (CMYK or YCCK).
    bool cmyk = false;
    // A PNG without sRGB or iCCP chunk whose gAMA is within 1% of 1/2.2 and that has no cHRM
    // or one that gives the sRGB primaries and white point (a grey image's, the white point):
    // what many programs write for sRGB.
    bool gammaMeansSrgb = false;
};

// Largest embedded colour profile accepted; real ones are a few kilobytes, CMYK ones a
// few megabytes at most.
inline constexpr qsizetype kMaxIccProfileBytes = qsizetype{16} << 20;

// Reads the traits of a PNG, JPEG, WebP, TIFF or GIF file from its headers and metadata
// blocks (skipping over the image data). Any other content, or a header cut short or
// malformed, gives the default traits (or those read before the damage); never reads out of
// bounds.
SourceTraits sniffSourceTraits(QByteArrayView file);

}  // namespace velvik::fileio
