#pragma once

#include <QByteArrayView>
#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "fileio/DocumentIOError.h"
#include "fileio/ImageDecoder.h"

namespace velvik::fileio {

// Memory for a large buffer that is written in full before it is read, so not zero-filled
// (malloc, freed with free). It asks for huge pages: the first write to each 4 KiB page is a
// fault, and faulting in hundreds of megabytes page by page can cost more than decoding them.
struct FreeDeleter {
    void operator()(std::uint8_t* data) const { std::free(data); }
};
using LargeBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;
LargeBuffer allocateLarge(std::size_t bytes);

// Decodes the PNG files that are most of what gets opened, and the largest, on every core:
// images of every colour type and depth, interlaced or not (grey of 1 to 16 bits, palette of 1 to
// 8, grey with alpha, RGB and RGBA of 8 or 16), with or without tRNS, in sRGB or without colour
// information (no iCCP, gAMA or cHRM chunk unless gammaMeansSrgb says gAMA and cHRM mean sRGB).
// A tRNS key is held against the whole stored sample, 16 bits in a 16-bit file. The image data is
// inflated by libdeflate in one go into a buffer of its exact size; its rows are then unfiltered in
// column strips, one per core, each strip converting its part of a row into the drawing format as
// soon as it is unfiltered; an interlaced image's seven passes are each unfiltered on a core of
// their own, which put their pixels in place.
//
// The result is the image Qt's reader gives for the same file, converted to 8-bit RGBA
// premultiplied (Format_RGBA8888_Premultiplied, rows tightly packed), sample for sample.
// nullopt for every file this decoder leaves to the general reader: another kind of PNG,
// anything it does not fully understand, and damaged data (a bad CRC in a critical chunk,
// image data that is no valid stream or inflates to more than the image, a missing IEND), so
// that those get the same verdict as ever. tooLarge for a side outside 1...maxSide or more
// decoded bytes than maxDecodedBytes, decided from the header before anything is allocated.
// notAnImage for the damage the general reader refuses too, without its second allocation:
// of any PNG, before anything is allocated, what could only be found after allocating for
// what the file claims (see pngClaim: a chunk longer than the rest of the file, too
// little image data for the image its header declares); after inflating, a whole stream
// that ends before the image does, or a row of no known filter type.
std::optional<IOResult<QImage>> decodeCommonPng(QByteArrayView file, const DecodeLimits& limits,
                                                bool gammaMeansSrgb);

// The 16-bit RGB PNGs with a tRNS colour key whose colour chunks call for conversion (an
// iCCP, or a gAMA or cHRM the import does not take for sRGB's), which decodeCommonPng leaves to
// the general reader and Qt's reader scrambles: decoded the same way into Format_RGBA64, not
// premultiplied, the key's pixels transparent, with the colour space Qt's reader gives the same
// colour chunks. nullopt for any other file; failures as decodeCommonPng's.
std::optional<IOResult<QImage>> decodeKeyedDeepPng(QByteArrayView file, const DecodeLimits& limits);

using MakePngDestination =
    std::function<std::optional<DrawingDestination>(std::int64_t width, std::int64_t height)>;

// What became of a decode into a destination.
enum class PngOutcome {
    decoded,
    // Left to the general reader, as decodeCommonPng's nullopt.
    generalReader,
    // A side outside 1...maxSide, too many decoded bytes, or no memory (a destination of
    // nullopt included).
    tooLarge,
    // Damage the general reader refuses too, as decodeCommonPng's notAnImage.
    damaged,
};

// The same decoding, straight into memory the caller gives (see DrawingDestination), so that
// nothing passes over the pixels again. makeDestination is
// called once with the image's width and height, after the header has been checked against
// the limits and before the image data is inflated. The file's own memory serves for joining
// its image data: its bytes are unspecified afterwards once makeDestination has been called.
// Unless decoded, the destination's contents are unspecified.
PngOutcome decodeCommonPngInto(std::span<std::uint8_t> file, const DecodeLimits& limits,
                               bool gammaMeansSrgb, const MakePngDestination& makeDestination);

}  // namespace velvik::fileio
