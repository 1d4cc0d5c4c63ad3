#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

namespace velvik::thumbnailer::testing {

struct ArchiveEntry {
    std::string name;
    QByteArray bytes;
    bool stored = false;  // stored (method 0) rather than deflated
};

// Writes a ZIP archive with the entries in order; fails the calling test on error.
void writeArchive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries);

// The entries of a document as Velvik saves it: a manifest, the given preview stored, and
// one small layer data entry. previewBytes is left out when null.
std::vector<ArchiveEntry> documentEntries(const QByteArray& previewBytes);

// A width x height image of one unpremultiplied colour, and its bytes in a given format.
QImage solidImage(int width, int height, QColor color);
QByteArray encodeImage(const QImage& image, const char* format = "png");

// A real PNG whose header is rewritten to declare width x height (with a correct CRC), while
// its pixel data stays that of a tiny image: a decompression bomb as far as the header goes.
QByteArray pngDeclaring(std::uint32_t width, std::uint32_t height);

// Overwrites the uncompressed-size fields of every entry in the archive's local and central
// headers, so that the archive understates (or overstates) what its entries inflate to.
void patchDeclaredSizes(const std::filesystem::path& path, std::uint32_t size);

QByteArray readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const QByteArray& bytes);

// A fresh temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace velvik::thumbnailer::testing
