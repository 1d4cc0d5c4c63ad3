#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velvik::fileio {

// One chunk of a PNG file, as it lies in the file: a four-byte length, a four-byte type, the
// data and a CRC over type and data.
struct PngChunk {
    qsizetype at = 0;          // offset of the length field
    std::uint32_t length = 0;  // the data's length as declared
    QByteArrayView type;       // four bytes
    // The data; shorter than length only in a chunk the file cuts (whole false).
    QByteArrayView data;
    // Data and CRC lie within the file.
    bool whole = false;

    bool is(const char (&name)[5]) const { return std::memcmp(type.data(), name, 4) == 0; }
    // Offset of the data, and just past the CRC.
    qsizetype dataAt() const { return at + 8; }
    qsizetype end() const { return at + 12 + static_cast<qsizetype>(length); }
    // A whole chunk whose CRC matches its type and data.
    bool crcMatches() const;
};

// How a walk over a PNG's chunks ended.
enum class PngWalkEnd {
    endChunk,  // visited IEND
    stopped,   // the visitor said so
    fileEnds,  // the file ends where the next chunk would begin (or within its length and type)
    cut,       // the last chunk visited runs past the end of the file, or declares a length
               // the format forbids (above 2^31 - 1)
};

inline constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

inline bool isPng(QByteArrayView bytes) {
    return bytes.startsWith(QByteArrayView(kPngSignature, 8));
}

// Calls visit(chunk) for each chunk after the signature, in order, up to and including IEND,
// and for a chunk whose length and type are there but whose data or CRC the file cuts (whole
// false), which ends the walk. visit returns true to go on. Never reads outside bytes; nothing
// is read of a chunk's data but what visit reads. Bytes without the signature end at once as
// fileEnds.
//
// The one walk of the program's PNG readers: the claims check, the traits and the decoder's
// layout all see a cut or oversized chunk alike.
template <class Visit>
PngWalkEnd walkPngChunks(QByteArrayView bytes, Visit&& visit) {
    if (!isPng(bytes))
        return PngWalkEnd::fileEnds;
    for (qsizetype at = 8; bytes.size() - at >= 8;) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        PngChunk chunk;
        chunk.at = at;
        chunk.length =
            std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
        chunk.type = bytes.sliced(at + 4, 4);
        const qsizetype left = bytes.size() - at - 8;
        const bool lengthAllowed = chunk.length <= 0x7FFFFFFFu;
        chunk.whole = lengthAllowed && static_cast<std::uint64_t>(chunk.length) + 4 <=
                                           static_cast<std::uint64_t>(left);
        chunk.data = bytes.sliced(at + 8, std::min<qsizetype>(chunk.length, left));
        if (!visit(static_cast<const PngChunk&>(chunk)))
            return PngWalkEnd::stopped;
        if (!chunk.whole)
            return PngWalkEnd::cut;
        if (chunk.is("IEND"))
            return PngWalkEnd::endChunk;
        at = chunk.end();
    }
    return PngWalkEnd::fileEnds;
}

}  // namespace velvik::fileio
