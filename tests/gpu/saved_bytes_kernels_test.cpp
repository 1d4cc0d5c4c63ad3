// The kernels that save a layer's bytes while they change it (invertColors and
// fillWithSelection with a buffer at index 1): the buffer must end as the layer was, every
// pixel of it, and the layer as the same kernel leaves it without the buffer. Likewise both
// from a source texture into another (a texture at index 2): the destination must end as the
// source changed in place would, whatever it held, and the source as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PixelKernelTestSupport.h"
#include "gpu/GpuContext.h"

namespace velvik::gpu {
namespace {

using testing::makeMask;
using testing::makeTexture;
using testing::readBytes;

using Bytes = std::vector<std::uint8_t>;

// Wide enough that rows hold several kernel chunks (the last one short) and tall enough that
// the dispatch is cut into several bands of rows.
constexpr std::int64_t kWidth = 530;
constexpr std::int64_t kHeight = 70;

// Bytes that differ everywhere and carry no pattern a wrong offset would reproduce.
Bytes scrambledBytes(std::size_t count) {
    Bytes bytes(count);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// A rectangle selected from x 200 to 300 (across the chunk boundary at 256), rows 20 to 49,
// with a half-selected border, in a mask width x height; chunks outside it hold nothing
// selected.
std::vector<float> rectangleWithSoftEdge(std::int64_t width = kWidth,
                                         std::int64_t height = kHeight) {
    std::vector<float> values(static_cast<std::size_t>(width * height), 0.0f);
    for (std::int64_t y = 19; y <= 50; ++y) {
        for (std::int64_t x = 199; x <= 300; ++x) {
            const bool edge = y == 19 || y == 50 || x == 199 || x == 300;
            values[static_cast<std::size_t>(y * width + x)] = edge ? 0.5f : 1.0f;
        }
    }
    return values;
}

// Where two byte images first differ, as a pixel position, for failure messages.
std::string firstDifference(const Bytes& actual, const Bytes& expected, std::size_t pixelBytes,
                            std::int64_t width = kWidth) {
    if (actual.size() != expected.size())
        return "sizes differ";
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            const std::size_t pixel = i / pixelBytes;
            const auto w = static_cast<std::size_t>(width);
            return "first at pixel (" + std::to_string(pixel % w) + ", " +
                   std::to_string(pixel / w) + ")";
        }
    }
    return "equal";
}

enum class Change { Invert, Fill };

struct SavedCase {
    std::string name;
    Change change;
    PixelFormat format;
    ColorMode mode;
    bool withSelection;
};

std::vector<SavedCase> savedCases() {
    std::vector<SavedCase> cases;
    const struct {
        const char* name;
        PixelFormat format;
        ColorMode mode;
    } formats[] = {{"rgba8", PixelFormat::RGBA8Unorm, ColorMode::rgb8},
                   {"rgba16f", PixelFormat::RGBA16Float, ColorMode::rgb16},
                   {"grey8", PixelFormat::RG8Unorm, ColorMode::grayscale8}};
    for (const auto& f : formats) {
        cases.push_back(
            {std::string("invert all ") + f.name, Change::Invert, f.format, f.mode, false});
        cases.push_back(
            {std::string("invert selected ") + f.name, Change::Invert, f.format, f.mode, true});
        cases.push_back(
            {std::string("fill selected ") + f.name, Change::Fill, f.format, f.mode, true});
    }
    return cases;
}

class SavedBytesKernelsTest : public ::testing::Test {
protected:
    // Runs the case's change on layer, saving into saved when given.
    bool change(const SavedCase& c, Texture& layer, Texture* selection, Buffer* saved) {
        if (c.change == Change::Invert)
            return context->invertColors(layer, c.mode, selection, saved);
        FillRecord record;
        record.color = {0.9f, 0.3f, 0.1f, 0.8f};
        record.colorMode = static_cast<std::uint32_t>(c.mode);
        return context->dispatch(context->fillWithSelectionPipeline, layer,
                                 [&](ComputeCommandEncoder& encoder) {
                                     encoder.setTexture(&layer, 0);
                                     encoder.setTexture(selection, 1);
                                     encoder.setBytes(&record, sizeof record, 0);
                                     if (saved != nullptr)
                                         encoder.setBuffer(saved, 0, 1);
                                 });
    }

    // Runs the case's change from source into destination.
    bool changeInto(const SavedCase& c, Texture& source, Texture& destination, Texture* selection) {
        if (c.change == Change::Invert)
            return context->invertColorsInto(source, destination, c.mode, selection);
        FillRecord record;
        record.color = {0.9f, 0.3f, 0.1f, 0.8f};
        record.colorMode = static_cast<std::uint32_t>(c.mode);
        return context->dispatch(context->fillWithSelectionPipeline, destination,
                                 [&](ComputeCommandEncoder& encoder) {
                                     encoder.setTexture(&destination, 0);
                                     encoder.setTexture(selection, 1);
                                     encoder.setTexture(&source, 2);
                                     encoder.setBytes(&record, sizeof record, 0);
                                 });
    }

    // The case's change from a source into a destination that holds old bytes (as one from
    // the device's pool would) writes what the change in place writes, and leaves the source.
    void expectChangeIntoMatchesInPlace(const SavedCase& c, std::int64_t width,
                                        std::int64_t height) {
        const std::size_t pixelBytes = bytesPerPixel(c.format);
        const Bytes original =
            scrambledBytes(static_cast<std::size_t>(width * height) * pixelBytes);
        auto selection = c.withSelection
                             ? makeMask(device, width, height, rectangleWithSoftEdge(width, height))
                             : nullptr;
        auto inPlace = makeTexture(device, c.format, width, height, original);
        auto source = makeTexture(device, c.format, width, height, original);
        auto destination =
            makeTexture(device, c.format, width, height, Bytes(original.size(), 0xA5));

        ASSERT_TRUE(change(c, *inPlace, selection.get(), nullptr));
        ASSERT_TRUE(changeInto(c, *source, *destination, selection.get()));

        EXPECT_TRUE(readBytes(*destination) == readBytes(*inPlace))
            << firstDifference(readBytes(*destination), readBytes(*inPlace), pixelBytes, width);
        EXPECT_TRUE(readBytes(*source) == original);
    }

    static Bytes bufferBytes(const Buffer& buffer, std::size_t count) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(buffer.contents());
        return Bytes(data, data + count);
    }

    std::unique_ptr<GpuContext> context = testing::makePixelKernelContext();
    Device& device = *context->device;
};

TEST_F(SavedBytesKernelsTest, SavesEveryPixelAndChangesTheLayerAsWithoutSaving) {
    for (const SavedCase& c : savedCases()) {
        SCOPED_TRACE(c.name);
        const std::size_t pixelBytes = bytesPerPixel(c.format);
        const Bytes original = scrambledBytes(kWidth * kHeight * pixelBytes);
        auto selection =
            c.withSelection ? makeMask(device, kWidth, kHeight, rectangleWithSoftEdge()) : nullptr;
        auto plain = makeTexture(device, c.format, kWidth, kHeight, original);
        auto saving = makeTexture(device, c.format, kWidth, kHeight, original);
        BufferPtr saved = device.makeBuffer(original.size());
        ASSERT_TRUE(saved);
        std::memset(saved->contents(), 0xA5, original.size());

        ASSERT_TRUE(change(c, *plain, selection.get(), nullptr));
        ASSERT_TRUE(change(c, *saving, selection.get(), saved.get()));

        const Bytes savedBytes = bufferBytes(*saved, original.size());
        EXPECT_TRUE(savedBytes == original) << firstDifference(savedBytes, original, pixelBytes);
        EXPECT_TRUE(readBytes(*saving) == readBytes(*plain))
            << firstDifference(readBytes(*saving), readBytes(*plain), pixelBytes);
        EXPECT_FALSE(readBytes(*saving) == original);
    }
}

TEST_F(SavedBytesKernelsTest, ABufferShorterThanTheLayerIsRefused) {
    for (const SavedCase& c : savedCases()) {
        SCOPED_TRACE(c.name);
        const Bytes original = scrambledBytes(kWidth * kHeight * bytesPerPixel(c.format));
        auto selection =
            c.withSelection ? makeMask(device, kWidth, kHeight, rectangleWithSoftEdge()) : nullptr;
        auto layer = makeTexture(device, c.format, kWidth, kHeight, original);
        BufferPtr saved = device.makeBuffer(original.size() - 1);
        ASSERT_TRUE(saved);
        std::memset(saved->contents(), 0xA5, saved->length());

        EXPECT_FALSE(change(c, *layer, selection.get(), saved.get()));
        EXPECT_TRUE(readBytes(*layer) == original);
        EXPECT_TRUE(bufferBytes(*saved, saved->length()) == Bytes(saved->length(), 0xA5));
    }
}

TEST_F(SavedBytesKernelsTest, ChangingIntoAnotherTextureWritesWhatChangingInPlaceWould) {
    for (const SavedCase& c : savedCases()) {
        SCOPED_TRACE(c.name);
        expectChangeIntoMatchesInPlace(c, kWidth, kHeight);
    }
}

// A layer too large for the caches is changed in a buffer and streamed into the destination:
// the same bytes as in place, selected or not, chunks with nothing selected included.
TEST_F(SavedBytesKernelsTest, ALayerTooLargeForTheCachesChangesIntoAnotherTextureAlike) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the ThreadSanitizer build has only the portable loops, which do not stream";
#endif
    for (const bool withSelection : {false, true}) {
        SCOPED_TRACE(withSelection ? "selected" : "all");
        // 64 MiB of half floats.
        expectChangeIntoMatchesInPlace(
            {"", Change::Invert, PixelFormat::RGBA16Float, ColorMode::rgb16, withSelection}, 4096,
            2048);
    }
}

TEST_F(SavedBytesKernelsTest, ChangingIntoATextureOfAnotherSizeOrFormatIsRefused) {
    const Bytes original = scrambledBytes(kWidth * kHeight * 8);
    auto source = makeTexture(device, PixelFormat::RGBA16Float, kWidth, kHeight, original);
    auto everything = makeMask(device, kWidth, kHeight, std::vector<float>(kWidth * kHeight, 1));
    auto narrowSelection =
        makeMask(device, kWidth - 1, kHeight, std::vector<float>((kWidth - 1) * kHeight, 1));
    const struct {
        const char* name;
        PixelFormat format;
        std::int64_t width;
    } targets[] = {{"narrower", PixelFormat::RGBA16Float, kWidth - 1},
                   {"other format", PixelFormat::RGBA8Unorm, kWidth}};
    for (const Change change : {Change::Invert, Change::Fill}) {
        const SavedCase c{"", change, PixelFormat::RGBA16Float, ColorMode::rgb16, true};
        for (const auto& target : targets) {
            SCOPED_TRACE(::testing::Message()
                         << target.name << (change == Change::Fill ? " fill" : " invert"));
            const Bytes before(
                static_cast<std::size_t>(target.width * kHeight) * bytesPerPixel(target.format),
                0xA5);
            auto destination = makeTexture(device, target.format, target.width, kHeight, before);
            Texture& selection = target.width == kWidth ? *everything : *narrowSelection;
            EXPECT_FALSE(changeInto(c, *source, *destination, &selection));
            EXPECT_TRUE(readBytes(*destination) == before);
        }
        EXPECT_FALSE(changeInto(c, *source, *source, everything.get()));
        EXPECT_TRUE(readBytes(*source) == original);
    }
}

}  // namespace
}  // namespace velvik::gpu
