/*
 * Checks the image format looked up from a path's extension against a table of paths, including
 * names that give no format.
 */
#include <gtest/gtest.h>

#include "fileio/ImageFileFormatForPath.h"

namespace velvik::fileio {
namespace {

TEST(ImageFileFormatForPathTest, ExtensionsMapWithoutRegardToCase) {
    // Only the last extension of the last path component counts: photo.final.png is a PNG, while
    // the dot in dir.png/file belongs to the directory.
    const std::vector<std::pair<QString, std::optional<ImageFileFormat>>> cases = {
        {"a.png", ImageFileFormat::png},      {"/x/Holiday.JPEG", ImageFileFormat::jpeg},
        {"b.jpg", ImageFileFormat::jpeg},     {"scan.tif", ImageFileFormat::tiff},
        {"scan.TIFF", ImageFileFormat::tiff}, {"anim.Gif", ImageFileFormat::gif},
        {"old.bmp", ImageFileFormat::bmp},    {"photo.final.png", ImageFileFormat::png},
        {"photo.heic", std::nullopt},         {"picture.webp", std::nullopt},
        {"no-extension", std::nullopt},       {"dir.png/file", std::nullopt},
    };
    for (const auto& [path, format] : cases)
        EXPECT_EQ(imageFileFormatForPath(path), format) << path.toStdString();
}

}  // namespace
}  // namespace velvik::fileio
