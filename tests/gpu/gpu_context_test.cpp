/*
 * Tests how a context is put together and how it sends work to its device. Many tests use a
 * context whose library maps the pipeline names to one marking kernel, which makes grid size,
 * binding checks and pipeline order visible without real image operations; the default library is
 * checked separately for the real kernels. Unusable parts must stop the process with a set
 * message, while a failed or refused dispatch just returns false. One test drives a render pass
 * from encoder creation to commit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TextureTestUtil.h"
#include "gpu/GpuContext.h"

namespace velvik::gpu {
namespace {

using testing::makeTexture;
using testing::readBytes;

const auto& kKernelNames = GpuContext::kPipelineKernelNames;

// Atomic because parts of one dispatch may run on several threads. It adds up across dispatches,
// so a test must set it to 0 before counting.
std::atomic<std::uint64_t> gThreadsSeen{0};

// Counts the grid threads it is given and marks each pixel of texture 0 it covers with the
// byte at buffer index 0, leaving threads past the edges without effect.
void markKernel(const KernelArgs& args, const GridRange& range) {
    Texture& target = *args.textures[0];
    const auto mark = args.record<std::uint8_t>(0);
    // Widened before the product so that a large grid does not overflow 32 bits. Counting happens
    // before clipping, so a 17 by 1 texture adds 512 threads although only 17 pixels are marked.
    gThreadsSeen += std::uint64_t{range.x1 - range.x0} * (range.y1 - range.y0);
    for (std::uint32_t y = range.y0; y < range.y1 && y < target.height(); ++y) {
        for (std::uint32_t x = range.x0; x < range.x1 && x < target.width(); ++x) {
            // Touches only the first byte of a pixel, so code that checks the marks must step by
            // the pixel size.
            target.deviceRow(y)[x * target.bytesPerPixel()] = static_cast<std::byte>(mark);
        }
    }
}

// Validator for the test kernels: false makes the dispatch fail before the kernel runs, which
// keeps markKernel from dereferencing a null texture.
bool needsTextureZero(const KernelArgs& args) {
    return args.textures[0] != nullptr;
}

void redFragment(const FragmentArgs&, std::int64_t, std::int64_t x0, std::int64_t x1, float* out) {
    // out starts at the pixel of column x0, not column 0, and receives four floats per column up
    // to but not including x1.
    for (std::int64_t x = x0; x < x1; ++x, out += 4) {
        out[0] = 0.5f;  // premultiplied half-transparent red
        out[1] = 0.0f;
        out[2] = 0.0f;
        out[3] = 0.5f;
    }
}

// Names in missing get no entry, which is how the death tests provoke a failed lookup. The entry
// tables are static, so they outlive the library whether it copies them or refers to them.
std::shared_ptr<Library> makeTestLibrary(std::vector<std::string_view> missing = {}) {
    static std::vector<KernelEntry> kernels;
    // Without this, entries from an earlier call would remain, and a name listed in missing could
    // still be found.
    kernels.clear();
    for (std::string_view name : kKernelNames) {
        if (std::find(missing.begin(), missing.end(), name) == missing.end()) {
            kernels.push_back({name, markKernel, needsTextureZero});
        }
    }
    static const VertexEntry vertices[] = {{"layerVertexShader"}};
    static const FragmentEntry fragments[] = {{"redFragment", redFragment}};
    return std::make_shared<Library>(kernels, vertices, fragments);
}

std::unique_ptr<GpuContext> makeTestContext(std::vector<std::string_view> missing = {}) {
    auto device = std::make_shared<Device>(64 << 20);
    auto queue = device->makeCommandQueue();
    return GpuContext::create(device, queue, makeTestLibrary(std::move(missing)));
}

TEST(GpuContextTest, BuildsEveryPipelineInFieldOrder) {
    auto context = makeTestContext();
    // Must follow the order of kPipelineKernelNames, because the two lists are matched by index. A
    // new pipeline goes at the same position as its name.
    const ComputePipelinePtr fields[] = {
        context->compositingPipeline,
        context->clearPipeline,
        context->brushPipeline,
        context->checkerboardPipeline,
        context->invertPipeline,
        context->fillMaskPipeline,
        context->invertMaskPipeline,
        context->fillRectMaskPipeline,
        context->fillWithSelectionPipeline,
        context->fillMaskWithSelectionPipeline,
        context->fillEllipseMaskPipeline,
        context->intersectMasksPipeline,
        context->addMasksPipeline,
        context->subtractMasksPipeline,
        context->unionMasksPipeline,
        context->magicWandNonContiguousPipeline,
        context->magicWandEligibilityPipeline,
        context->magicWandAntialiasPipeline,
        context->levelsPipeline,
        context->convertTexturePipeline,
        context->translateMaskPipeline,
        context->selectionBoundingRectPipeline,
        context->fillPolygonMaskPipeline,
        context->extractMaskedPixelsPipeline,
        context->layerContentBoundingRectPipeline,
        context->translateLayerPixelsPipeline,
        context->scaleLayerRegionPipeline,
        context->rotateLayerPixelsPipeline,
        context->affineTransformLayerPixelsPipeline,
        context->applyLayerMaskPipeline,
        context->extractAlphaPipeline,
        context->extractChannelPipeline,
        context->resampleTexturePipeline,
        context->checkEdgeUniformityPipeline,
        context->trimBoundingRectPipeline,
        context->magicWandCellsToMaskPipeline,
        context->magicWandColorRanksPipeline,
    };
    ASSERT_EQ(std::size(fields), kKernelNames.size());
    for (std::size_t i = 0; i < kKernelNames.size(); ++i) {
        ASSERT_TRUE(fields[i]);
        EXPECT_EQ(fields[i]->name, kKernelNames[i]);
    }
}

TEST(GpuContextTest, TheDefaultLibraryHasEveryKernel) {
    const auto library = Library::makeDefault();
    for (std::string_view name : kKernelNames) {
        const KernelEntry* entry = library->kernel(name);
        // The lookup gives null for an unknown name, so this has to stop the test before the entry
        // is dereferenced.
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_NE(entry->function, nullptr) << name;
    }
}

TEST(GpuContextTest, SharedIsCreatedOnceUnderConcurrentFirstUse) {
    std::vector<GpuContext*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes only its own slot of a vector that is not resized, so the writes do
        // not race. All threads are joined before the slots are read.
        threads.emplace_back([&seen, i] { seen[i] = &GpuContext::shared(); });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (GpuContext* context : seen)
        EXPECT_EQ(context, seen.front());
    EXPECT_EQ(&GpuContext::shared(), seen.front());
}

TEST(GpuContextDeathTest, TheDefaultLibraryWithoutAKernelStopsCreation) {
    const std::string_view missing[] = {"unionMasks"};
    // EXPECT_DEATH runs the statement in a child process, so the creation that stops there leaves
    // this test process running.
    EXPECT_DEATH(GpuContext::create(std::make_shared<Device>(1 << 20),
                                    std::make_shared<Device>(1 << 20)->makeCommandQueue(),
                                    Library::makeDefaultWithout(missing)),
                 "Failed to find GPU function: unionMasks");
}

using GpuContextDeathTest = ::testing::Test;

TEST(GpuContextDeathTest, StopsOnAMissingKernelNamingTheFirstInFieldOrder) {
    EXPECT_DEATH(makeTestContext({"unionMasks"}), "Failed to find GPU function: unionMasks");
    // Lookup follows field order, not the order of this list: brushStroke comes third among the
    // pipelines, ahead of fillMask and trimBoundingRect, and is the one reported although it is
    // listed last.
    EXPECT_DEATH(makeTestContext({"trimBoundingRect", "fillMask", "brushStroke"}),
                 "Failed to find GPU function: brushStroke");
}

// Parts are checked in the order device, queue, library. With all three null the device is
// reported; each later call supplies the parts checked earlier, so the next one is what fails.
TEST(GpuContextDeathTest, StopsOnUnusableParts) {
    auto device = std::make_shared<Device>(1 << 20);
    EXPECT_DEATH(GpuContext::create(nullptr, nullptr, nullptr),
                 "GPU is not supported on this device");
    EXPECT_DEATH(GpuContext::create(device, nullptr, makeTestLibrary()),
                 "Failed to create GPU command queue");
    EXPECT_DEATH(GpuContext::create(device, device->makeCommandQueue(), nullptr),
                 "Failed to load GPU shader library");
}

// Each call has exactly one name that the library lacks, so the message can only come from that
// lookup.
TEST(GpuContextDeathTest, RenderPipelineStopsNamingTheMissingFunction) {
    auto device = std::make_shared<Device>(1 << 20);
    auto library = makeTestLibrary();
    EXPECT_DEATH(GpuContext::makeRenderPipeline(*device, *library, "noVertex", "redFragment", true),
                 "Failed to find vertex function: noVertex");
    EXPECT_DEATH(
        GpuContext::makeRenderPipeline(*device, *library, "layerVertexShader", "noFragment", true),
        "Failed to find fragment function: noFragment");
}

TEST(GpuContextTest, DispatchCoversTheTextureWithWholeThreadgroups) {
    auto context = makeTestContext();
    struct Case {
        std::int64_t width, height;
        std::uint64_t threads;
    };
    // 17x1 needs 2x1 groups of 16x16 threads; 16x16 exactly one.
    const Case cases[] = {{17, 1, 2 * 256}, {16, 16, 256}, {33, 17, 3 * 2 * 256}};
    for (const Case& c : cases) {
        TexturePtr texture =
            makeTexture(*context->device, PixelFormat::R16Float, c.width, c.height);
        gThreadsSeen = 0;
        const std::uint8_t mark = 7;
        EXPECT_TRUE(context->dispatch(context->fillMaskPipeline, *texture,
                                      [&](ComputeCommandEncoder& encoder) {
                                          encoder.setTexture(texture.get(), 0);
                                          encoder.setBytes(&mark, 1, 0);
                                      }));
        // Read straight after dispatch, so this relies on dispatch returning only once the work is
        // done. Groups are rounded up per axis: 33 by 17 takes 3 by 2 groups, or 1536 threads.
        EXPECT_EQ(gThreadsSeen, c.threads) << c.width << "x" << c.height;
        const auto bytes = readBytes(*texture);
        // R16Float has two bytes per pixel and the kernel marks the first, hence the step of 2.
        for (std::size_t i = 0; i < bytes.size(); i += 2)
            ASSERT_EQ(bytes[i], 7);
    }
}

TEST(GpuContextTest, DispatchFailsQuietlyWithoutCommandBufferOrOnBadBindings) {
    auto context = makeTestContext();
    TexturePtr texture = makeTexture(*context->device, PixelFormat::R16Float, 4, 4);
    const std::uint8_t mark = 9;
    const auto bind = [&](ComputeCommandEncoder& encoder) {
        encoder.setTexture(texture.get(), 0);
        encoder.setBytes(&mark, 1, 0);
    };

    // The injected failure applies to one command buffer. The last dispatch of this test succeeds
    // with the same bindings, which shows that neither refusal leaves the context unusable.
    context->device->failNextCommandBuffer();
    EXPECT_FALSE(context->dispatch(context->fillMaskPipeline, *texture, bind));
    // The validator refuses a dispatch without texture 0: nothing runs.
    EXPECT_FALSE(context->dispatch(context->fillMaskPipeline, *texture,
                                   [&](ComputeCommandEncoder& e) { e.setBytes(&mark, 1, 0); }));
    // The texture started as zeros, and a kernel that had run would have left 9 in it.
    for (std::uint8_t b : readBytes(*texture))
        ASSERT_EQ(b, 0);

    EXPECT_TRUE(context->dispatch(context->fillMaskPipeline, *texture, bind));
}

// Kernels in this context only write marks, so equal bytes show that the copy does not depend on
// them. The last texture has the same format and the same 12 bytes as the source, but is 2 by 3
// instead of 3 by 2 and is refused: each dimension must match.
TEST(GpuContextTest, CopyTextureNeedsMatchingTextures) {
    auto context = makeTestContext();
    TexturePtr a = makeTexture(*context->device, PixelFormat::RG8Unorm, 3, 2,
                               {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    TexturePtr b = makeTexture(*context->device, PixelFormat::RG8Unorm, 3, 2);
    TexturePtr c = makeTexture(*context->device, PixelFormat::RG8Unorm, 2, 3);
    EXPECT_TRUE(context->copyTexture(*a, *b));
    EXPECT_EQ(readBytes(*a), readBytes(*b));
    EXPECT_FALSE(context->copyTexture(*a, *c));
}

TEST(RenderEncoderTest, DrawsTheFullViewQuadWithAndWithoutBlending) {
    auto context = makeTestContext();
    for (const bool blending : {false, true}) {
        TexturePtr target = makeTexture(*context->device, PixelFormat::BGRA8Unorm, 300, 2);
        auto pipeline = GpuContext::makeRenderPipeline(
            *context->device, *context->library, "layerVertexShader", "redFragment", blending);
        auto commandBuffer = context->commandQueue->makeCommandBuffer();
        // Cleared to opaque blue first.
        auto* encoder = commandBuffer->makeRenderCommandEncoder(
            {target.get(), LoadAction::Clear, Rgba{0, 0, 1, 1}});
        encoder->setRenderPipelineState(pipeline);
        encoder->drawFullViewQuad();
        encoder->endEncoding();
        // Encoding has to end before the commit. No wait follows, so the status check expects the
        // work to be complete when commit returns.
        commandBuffer->commit();
        ASSERT_EQ(commandBuffer->status(), CommandBufferStatus::Completed);

        // Blending keeps 1 - 0.5 of the target, so alpha is 0.5 + 1 * 0.5 = 1, stored as 255, and
        // blue is 0.5, stored as 128. Without blending the blue is gone and alpha is the
        // fragment's 0.5, stored as 128.
        const auto bytes = readBytes(*target);
        // BGRA bytes: blended = red 0.5 over blue x 0.5; unblended = the fragment itself.
        const std::vector<std::uint8_t> expected = blending
                                                       ? std::vector<std::uint8_t>{128, 0, 128, 255}
                                                       : std::vector<std::uint8_t>{0, 0, 128, 128};
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            ASSERT_EQ(std::vector<std::uint8_t>(bytes.begin() + i, bytes.begin() + i + 4), expected)
                << "pixel " << i / 4 << " blending " << blending;
        }
    }
}

}  // namespace
}  // namespace velvik::gpu
