/*
 * Builds documents and images for the thumbnailer tests, and alters them so that they contradict
 * themselves. The usual path starts at encodeImage or pngDeclaring for the preview bytes, goes
 * through documentEntries for the entry list and ends in writeArchive, which puts the ZIP on disk.
 * Damage to the archive comes afterwards: patchDeclaredSizes, like a test doing its own edits,
 * reads the finished file whole, changes bytes in place and writes it back. Problems are reported
 * as test failures and not as return values, so a caller carries on after one.
 */
#include "thumbnailer/TestArchives.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QBuffer>
#include <QImageWriter>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace velvik::thumbnailer::testing {

namespace {

// The CRC-32 that PNG and ZIP share, computed bit by bit with the reflected polynomial. The
// register starts as all ones and is inverted at the end, so an input of no bytes gives 0.
std::uint32_t crc32(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction turns the low bit into a mask: 1 becomes 0xFFFFFFFF and applies the
            // polynomial, 0 stays 0 and leaves a plain shift.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG numbers are big-endian: 258 is written as 00 00 01 02.
void putBigEndian32(char* at, std::uint32_t value) {
    at[0] = static_cast<char>(value >> 24);
    at[1] = static_cast<char>(value >> 16);
    at[2] = static_cast<char>(value >> 8);
    at[3] = static_cast<char>(value);
}

// ZIP header fields and the layer header are little-endian: 258 is written as 02 01 00 00.
void putLittleEndian32(char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<char>(value >> (8 * i));
    }
}

std::uint32_t littleEndian32(const char* at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        // Goes through unsigned char because a plain char may be signed, and a byte such as 0x80
        // would then set all the higher bits of the value.
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    }
    return value;
}

}  // namespace

void writeArchive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "zip_open error " << error;
    for (const ArchiveEntry& entry : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, entry.bytes.constData(), entry.bytes.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index =
            zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        zip_set_file_compression(archive, index, entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // The archive is written here, so errors in compressing or storing the entries can surface
    // this late.
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

std::vector<ArchiveEntry> documentEntries(const QByteArray& previewBytes) {
    static constexpr const char* kLayerId = "6F1C2A4E-3B7D-4E2A-9C51-0D8B7A2E4F10";
    const QByteArray manifest = QByteArray(R"({
  "document" : {
    "backgroundColor" : "FFFFFF",
    "canvasHeight" : 3,
    "canvasWidth" : 4,
    "colorMode" : 2,
    "foregroundColor" : "000000",
    "name" : "Untitled",
    "selectedNodeID" : ")") + kLayerId +
                                R"("
  },
  "formatVersion" : 3,
  "generator" : "Velvik 0.1",
  "metadata" : {
    "createdAt" : "2024-05-01T10:00:00Z",
    "modifiedAt" : "2024-05-01T10:00:00Z"
  },
  "nodes" : [
    {
      "blendMode" : 0,
      "hasPixelData" : true,
      "id" : ")" + kLayerId + R"(",
      "isLocked" : false,
      "isVisible" : true,
      "name" : "Background",
      "opacity" : 1,
      "type" : "layer"
    }
  ]
})";
    // A 4 x 3 RGBA8 layer: "XPQM", version 1, code 2, width, height, bytes per row, flags.
    QByteArray layer(24 + 4 * 4 * 3, '\xff');
    // The header fills 24 bytes: the tag at 0, two 16-bit values at 4 and 6, four 32-bit values
    // from 8 to 23. The 48 bytes after it keep their 0xff fill, which makes every pixel opaque
    // white.
    std::memcpy(layer.data(), "XPQM", 4);
    const std::array<std::uint16_t, 2> shorts{1, 2};
    const std::array<std::uint32_t, 4> words{4, 3, 16, 0};
    for (std::size_t i = 0; i < shorts.size(); ++i) {
        layer[4 + 2 * i] = static_cast<char>(shorts[i] & 0xff);
        layer[5 + 2 * i] = static_cast<char>(shorts[i] >> 8);
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        putLittleEndian32(layer.data() + 8 + 4 * i, words[i]);
    }

    std::vector<ArchiveEntry> entries{{"manifest.json", manifest, false}};
    // Tests for null and not for empty: a non-null array of length zero still yields a preview.png
    // entry, one without content.
    if (!previewBytes.isNull()) {
        entries.push_back({"preview.png", previewBytes, true});
    }
    entries.push_back({std::string("layers/") + kLayerId + ".layerdata", layer, false});
    return entries;
}

QImage solidImage(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

QByteArray encodeImage(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // An EXPECT, since an ASSERT returns nothing and cannot be used in a function with a result.
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

QByteArray pngDeclaring(std::uint32_t width, std::uint32_t height) {
    QByteArray png = encodeImage(solidImage(2, 2, Qt::red));
    // Signature (8 bytes), then IHDR: length (4), "IHDR" (4), width (4), height (4), five
    // more bytes, CRC (4) over the type and data.
    constexpr int kIhdrType = 12;
    EXPECT_EQ(png.mid(kIhdrType, 4), QByteArray("IHDR"));
    putBigEndian32(png.data() + 16, width);
    putBigEndian32(png.data() + 20, height);
    const auto* typeAndData = reinterpret_cast<const unsigned char*>(png.constData() + kIhdrType);
    // Must follow both size writes, as the checksum covers them: 17 bytes from offset 12 to 28,
    // with the result stored at 29. A stale value would get the image refused for its checksum and
    // not for its size.
    putBigEndian32(png.data() + 29, crc32(typeAndData, 4 + 13));
    return png;
}

void patchDeclaredSizes(const std::filesystem::path& path, std::uint32_t size) {
    QByteArray bytes = readFile(path);
    // Local header "PK\3\4": uncompressed size at offset 22. Central header "PK\1\2": at 24.
    const QByteArray local("PK\x03\x04", 4);
    const QByteArray central("PK\x01\x02", 4);
    // The signature can also turn up by chance inside entry data, so the search resumes just past
    // each match and does not rely on header lengths.
    for (qsizetype at = bytes.indexOf(local); at >= 0; at = bytes.indexOf(local, at + 4)) {
        // Only real headers: the compressed size field must fit in the file.
        if (at + 30 <= bytes.size() && littleEndian32(bytes.constData() + at + 18) < 1u << 30) {
            putLittleEndian32(bytes.data() + at + 22, size);
        }
    }
    for (qsizetype at = bytes.indexOf(central); at >= 0; at = bytes.indexOf(central, at + 4)) {
        putLittleEndian32(bytes.data() + at + 24, size);
    }
    // Field widths don't change, so the file keeps its length and the offsets recorded in it stay
    // valid.
    writeFile(path, bytes);
}

QByteArray readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(text);
}

void writeFile(const std::filesystem::path& path, const QByteArray& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    ASSERT_TRUE(out.good()) << path;
}

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in this very string, so path_ can be taken from it
    // only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "pictlet-test-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace velvik::thumbnailer::testing
