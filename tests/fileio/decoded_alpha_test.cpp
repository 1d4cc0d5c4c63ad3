#include <gtest/gtest.h>

#include <string>

#include "DecoderFixtures.h"
#include "fileio/ImageDecoder.h"

// The drawing is premultiplied: no decoder hands on a pixel whose colour exceeds its alpha,
// whatever its file holds (associated alpha below its colour, a key, a palette's alphas).
namespace velvik::fileio {
namespace {

TEST(DecodedAlphaTest, NoRouteGivesColourAboveAlpha) {
    for (const testing::DecoderFixture& file : testing::decoderFixtures()) {
        if (file.bytes.isEmpty() || !file.opens)
            continue;  // no encoder for it here, or no drawing
        SCOPED_TRACE(file.what);
        const IOResult<DecodedImage> decoded = decodeImageData(file.bytes);
        ASSERT_TRUE(decoded.ok());
        const auto drawing = decoded->drawingBytes();
        int above = 0;
        for (std::size_t at = 0; at < drawing.size(); at += 4) {
            const std::uint8_t alpha = drawing[at + 3];
            if (drawing[at] <= alpha && drawing[at + 1] <= alpha && drawing[at + 2] <= alpha)
                continue;
            if (++above <= 3) {
                ADD_FAILURE() << "pixel " << at / 4 << " is " << int(drawing[at]) << " "
                              << int(drawing[at + 1]) << " " << int(drawing[at + 2]) << " "
                              << int(alpha);
            }
        }
        EXPECT_EQ(above, 0);
    }
}

}  // namespace
}  // namespace velvik::fileio
