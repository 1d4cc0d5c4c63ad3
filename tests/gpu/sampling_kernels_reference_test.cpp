// The sampling kernels (scale, rotate, free transform, Image Size's resample) against the
// bytes their first, plain per-pixel versions gave: every case below is a source of seeded
// premultiplied pixels in one format, sampled by one kernel, and the expected value is a hash
// of the destination's bytes as those versions wrote them. The fast paths (parallel, F16C and
// AVX2 conversions, precomputed taps, skipped uncovered areas) must change no byte, in the
// vectorised build and in the VELVIK_FORCE_SCALAR build alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GeometryTestContext.h"
#include "TextureTestUtil.h"
#include "gpu/PixelRows.h"

namespace velvik::gpu {
namespace {

using testing::makeTexture;
using testing::readBytes;

// A source of w x h premultiplied pixels from a fixed generator: colour at most alpha, some
// pixels fully transparent or opaque, exact 0 and 1 included.
TexturePtr seededTexture(Device& device, PixelFormat format, int w, int h, std::uint32_t seed) {
    // Seed and state use unsigned arithmetic, so overflow wraps the same way on each platform and
    // a given seed gives the same sequence. The hashes below depend on this sequence: changing a
    // constant here changes the source pixels and so invalidates the expected table.
    std::uint32_t state = seed * 2654435761u + 12345u;
    // Each call advances the shared state, so the number and order of the calls is part of the
    // test data. An extra draw, or two draws swapped, shifts the values that come after it.
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves a 24-bit integer, which a float holds exactly, and
        // dividing by 2^24 is exact too. The result lies in [0, 1): the smallest is 0 and the
        // largest is 1 - 2^-24, so 1 itself never comes from here and has to be put in explicitly
        // below.
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    const std::size_t bpp = bytesPerPixel(format);
    // Rows are packed with no padding between them. The factors are widened before they are
    // multiplied, so the byte count is not computed in int.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                    bpp);
    // Pixels are filled in row order. No draw depends on the format, so for one seed and size the
    // formats start from the same float colours and differ only in the two-channel adjustment and
    // in how they are stored.
    for (std::size_t p = 0; p < static_cast<std::size_t>(w) * static_cast<std::size_t>(h); ++p) {
        const float pick = next();
        // One draw picks the kind of pixel: below 0.15 is fully transparent, from 0.15 up to 0.4
        // is fully opaque, and the rest take a second draw as their alpha. For example, a pick of
        // 0.3 gives alpha 1 and uses one draw, while a pick of 0.7 uses two.
        const float alpha = pick < 0.15f ? 0.0f : (pick < 0.4f ? 1.0f : next());
        float pixel[4];
        // Multiplying by alpha makes the colour premultiplied, and since the factor is at most 1
        // no channel can exceed alpha. About one channel in ten uses the factor 1 and so equals
        // alpha exactly. Transparent pixels still make these draws, although their colour comes
        // out as 0, which keeps the sequence independent of alpha at this step.
        for (int c = 0; c < 3; ++c)
            pixel[c] = alpha * (next() < 0.1f ? 1.0f : next());
        pixel[3] = alpha;
        // With two channels there is no fourth one to hold alpha, so it takes the place of green
        // as the second value. The replacement comes after the draws and so leaves the random
        // sequence the same as for the other formats.
        if (format == PixelFormat::RG8Unorm || format == PixelFormat::RG16Unorm)
            pixel[1] = alpha;
        // Converts a row of one pixel at a time, written at the pixel's own byte offset. The
        // source bytes therefore depend on this conversion as well: if its rounding changed,
        // hashes would change even with the kernels untouched.
        storeRowFloat4(format, pixel, 1, reinterpret_cast<std::byte*>(bytes.data() + p * bpp));
    }
    return makeTexture(device, format, w, h, bytes);
}

// 64-bit FNV-1a over the bytes in order: each byte is XORed in first and the product is taken
// afterwards, wrapping modulo 2^64. Swapping the two steps gives a different hash (FNV-1) and
// would match nothing in the table. The size is not mixed in separately, and an empty input
// returns the starting constant.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The position of a format here decides where its hashes stand in the expected table, so
// reordering breaks the comparison. Adding a format needs new entries within the block of each
// case, not just at the end of the table.
constexpr PixelFormat kFormats[] = {PixelFormat::RGBA8Unorm, PixelFormat::RGBA16Float,
                                    PixelFormat::R16Float,   PixelFormat::RG8Unorm,
                                    PixelFormat::RG16Unorm,  PixelFormat::BGRA8Unorm,
                                    PixelFormat::RGBA32Float};

// Width and height in pixels, in that order, as the brace initialisers of the cases rely on.
struct Size {
    int w, h;
};

// Selects the branch in sampledBytes, and also how many hashes a case gives: a resample case is
// run once per method, the others once per format.
enum class Kernel { scale, rotate, affine, resample };

// An aggregate filled by position in the case list, so the order of the fields matters. The name
// is used only in the label of a failed comparison, whereas the sizes also feed the seed of the
// source pixels.
struct SamplingCase {
    std::string name;
    Kernel kernel;
    Size source;
    Size destination;
    // sampledBytes reads these by index without checking the length, so a scale case must supply 8
    // values, a rotate case 3 and an affine case 6. Resample cases leave the list empty, as their
    // method comes from the loop in the test.
    std::vector<float> parameters;  // the record's floats (resample: the method)
};

// Cases of every kind: 1 x 1, odd sizes, enlarging, reducing (one tap, several, the tap cap),
// exact 1:1, mirrored, quarter turns and arbitrary angles, content partly or wholly off the
// destination.
const std::vector<SamplingCase>& samplingCases() {
    // Built once, on the first call. The order must match the expected table: a scale, rotate or
    // affine case takes 7 consecutive hashes, one per format, and a resample case takes 21, for 7
    // formats with 3 methods each. A case added at the end needs its hashes appended, while one
    // inserted earlier needs them at the matching place.
    static const std::vector<SamplingCase> cases = {
        {"scaleOneByOne", Kernel::scale, {1, 1}, {1, 1}, {0, 0, 1, 1, 0, 0, 1, 1}},
        {"scaleOnePixelUp", Kernel::scale, {1, 1}, {5, 4}, {0, 0, 1, 1, 0.5f, 1, 3.5f, 2}},
        {"scaleIdentity", Kernel::scale, {33, 19}, {33, 19}, {0, 0, 33, 19, 0, 0, 33, 19}},
        {"scaleShifted1to1", Kernel::scale, {33, 19}, {33, 19}, {0, 0, 33, 19, 3, -2, 33, 19}},
        {"scaleUp", Kernel::scale, {7, 5}, {40, 23}, {0, 0, 7, 5, 1.5f, 2, 30.25f, 17}},
        {"scaleDownOneTap", Kernel::scale, {33, 19}, {33, 19}, {0, 0, 33, 19, 2, 1, 26.4f, 13.3f}},
        {"scaleDownTaps", Kernel::scale, {33, 19}, {33, 19}, {0, 0, 33, 19, 4, 3, 9.5f, 5.2f}},
        {"scaleDownTapCap", Kernel::scale, {65, 41}, {33, 19}, {0, 0, 65, 41, 1, 1, 3.1f, 2.2f}},
        {"scaleSourcePart", Kernel::scale, {33, 19}, {40, 23}, {5.5f, 3, 12, 9, -4, -3, 50, 31}},
        {"scaleMirrored", Kernel::scale, {33, 19}, {33, 19}, {33, 0, -33, 19, 0, 0, 33, 19}},
        {"scaleOffCanvas", Kernel::scale, {33, 19}, {33, 19}, {0, 0, 33, 19, 40, 30, 10, 10}},
        {"rotateOneByOne", Kernel::rotate, {1, 1}, {1, 1}, {0.5f, 0.5f, 0.3f}},
        {"rotateQuarter", Kernel::rotate, {33, 19}, {33, 19}, {16.5f, 9.5f, 1.57079633f}},
        {"rotateHalf", Kernel::rotate, {33, 19}, {33, 19}, {16.5f, 9.5f, 3.14159265f}},
        {"rotateSmall", Kernel::rotate, {33, 19}, {33, 19}, {10, 4, 0.0123f}},
        {"rotateArbitrary", Kernel::rotate, {33, 19}, {40, 23}, {16, 9, -2.7f}},
        {"rotateOffCentre", Kernel::rotate, {33, 19}, {33, 19}, {-20, 40, 0.7f}},
        {"affineIdentity", Kernel::affine, {33, 19}, {33, 19}, {1, 0, 0, 1, 0, 0}},
        {"affineGeneral", Kernel::affine, {33, 19}, {40, 23}, {0.9f, 0.2f, -0.15f, 1.05f, 3, -2}},
        {"affineMirrored", Kernel::affine, {33, 19}, {33, 19}, {-1, 0, 0, 1, 33, 0}},
        {"affineShrinking", Kernel::affine, {65, 41}, {33, 19}, {3.3f, 0.4f, -0.6f, 2.7f, 1, 2}},
        {"affineTapCap", Kernel::affine, {65, 41}, {9, 7}, {17.5f, 1.5f, 2.5f, 19, -3, -1}},
        {"affineEnlarging",
         Kernel::affine,
         {7, 5},
         {33, 19},
         {0.2f, 0.05f, -0.03f, 0.25f, 0.7f, 0.2f}},
        {"affineOffCanvas", Kernel::affine, {33, 19}, {33, 19}, {1, 0, 0, 1, 100, -50}},
        {"affineHugeShift", Kernel::affine, {33, 19}, {33, 19}, {1, 0, 0, 1, 3.0e9f, 2}},
        {"resampleOneByOne", Kernel::resample, {1, 1}, {1, 1}, {}},
        {"resampleOnePixelUp", Kernel::resample, {1, 1}, {3, 2}, {}},
        {"resampleSame", Kernel::resample, {33, 19}, {33, 19}, {}},
        {"resampleHalve", Kernel::resample, {34, 20}, {17, 10}, {}},
        {"resampleDownOdd", Kernel::resample, {33, 19}, {7, 5}, {}},
        {"resampleDownFar", Kernel::resample, {65, 41}, {3, 2}, {}},
        {"resampleUp", Kernel::resample, {7, 5}, {33, 19}, {}},
        {"resampleOneAxis", Kernel::resample, {33, 19}, {17, 19}, {}},
        {"resampleMixed", Kernel::resample, {33, 19}, {50, 6}, {}},
        {"resampleWide", Kernel::resample, {301, 3}, {97, 5}, {}},
        // Wider than the kernels' strips and column chunks.
        {"rotateWide", Kernel::rotate, {150, 40}, {170, 37}, {70, 20, 0.4f}},
        {"affineWideShrinking",
         Kernel::affine,
         {420, 30},
         {200, 17},
         {2.1f, 0.1f, 0.2f, 1.7f, -2, 1}},
        {"resampleWideDown", Kernel::resample, {420, 11}, {263, 6}, {}},
        {"resampleWideUp", Kernel::resample, {150, 4}, {301, 9}, {}},
        // Halving over more than one column chunk, with columns in whole runs of the same taps.
        {"resampleHalveWide", Kernel::resample, {300, 24}, {150, 12}, {}},
    };
    return cases;
}

// The destination's bytes for one case in one format (and, for resample, one method).
std::vector<std::uint8_t> sampledBytes(GpuContext& context, const SamplingCase& c,
                                       PixelFormat format, int method) {
    // The seed depends only on the source size, so cases with equal sources sample the same
    // picture: 33 x 19 gives 33 * 131 + 19 = 4342 in each of them. Changing a case's source size
    // therefore changes its pixels as well as its geometry.
    const TexturePtr source =
        seededTexture(*context.device, format, c.source.w, c.source.h,
                      static_cast<std::uint32_t>(c.source.w * 131 + c.source.h));
    // The destination starts non-zero, so that any pixel a kernel skips shows.
    const TexturePtr destination =
        makeTexture(*context.device, format, c.destination.w, c.destination.h,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(c.destination.w) *
                                                  static_cast<std::size_t>(c.destination.h) *
                                                  bytesPerPixel(format),
                                              0x5A));
    const auto& p = c.parameters;
    // Shared by the three kernels that take a parameter record. The record is a generic argument
    // so that sizeof sees its concrete type. It is a temporary of the calling expression and the
    // inner lambda captures by reference, so both are valid only until run returns.
    const auto run = [&](const ComputePipelinePtr& pipeline, const auto& record) {
        return context.dispatch(pipeline, *destination, [&](ComputeCommandEncoder& e) {
            // The source goes to texture slot 0 and the destination to slot 1, with the record at
            // bytes index 0. The three pipelines share this layout, so a kernel with different
            // bindings could not go through this helper.
            e.setTexture(source.get(), 0);
            e.setTexture(destination.get(), 1);
            e.setBytes(&record, sizeof record, 0);
        });
    };
    // Starts as false so that a kernel value without a branch below fails the check after the
    // switch instead of passing with an untouched destination.
    bool ran = false;
    switch (c.kernel) {
        // The eight floats fill the record by position, and the fields after them are set to zero.
        case Kernel::scale:
            ran = run(context.scaleLayerRegionPipeline,
                      ScaleRecord{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 0, {}});
            break;
        // Rotation needs three floats, and the remaining fields are zeroed.
        case Kernel::rotate:
            ran = run(context.rotateLayerPixelsPipeline, RotateRecord{p[0], p[1], p[2], 0, {}});
            break;
        // The six floats are passed in the order the case lists them, followed by two zero fields.
        case Kernel::affine:
            ran = run(context.affineTransformLayerPixelsPipeline,
                      AffineRecord{p[0], p[1], p[2], p[3], p[4], p[5], 0, 0});
            break;
        // Resampling is a call on the context and does not use the run helper or the parameters.
        // The method is the loop's number, 0 to 2, cast to the enum, so the table also depends on
        // the order of the enum's values.
        case Kernel::resample:
            ran =
                context.resampleTexture(*source, *destination, static_cast<ResampleMethod>(method));
            break;
    }
    // A non-fatal check, because gtest's fatal assertions can only be used in functions returning
    // void. After a failure the bytes are still read and hashed, so the later results keep their
    // positions in the table.
    EXPECT_TRUE(ran);
    return readBytes(*destination);
}

// The hashes of the first versions' output, one per case, format and method, in the order
// the loops below visit them.
const std::vector<std::uint64_t> kExpectedHashes = {
    0x24b516b1b9e1d2d5ull, 0x09071f39b35bafb0ull, 0x085e8707b510a925ull, 0x07ddf707b4a3ec8bull,
    0x052a9e60750c6153ull, 0x3f6748668a94bb2dull, 0x0dba93ed141e0722ull, 0x328de015acbfb7cdull,
    0x70fdee52f78d4901ull, 0xc4fe610a29e74679ull, 0x4e37086ad1e88785ull, 0x83e5732f8c7496b1ull,
    0x60347428aa7fcf45ull, 0x4ef87eb1c7e52825ull, 0x1aac429d2eb496aeull, 0xd488f2582fa164d8ull,
    0xae6a0dc77077d08full, 0x88a2ef1dcd41d287ull, 0x3d1efab6449c5963ull, 0x618286ddaf0ca056ull,
    0x6e90fad504c7bdbbull, 0x56951d5bcf988d7bull, 0x8af9a1de969b9b27ull, 0xe30c76f0472f56a2ull,
    0xde2f23a3e3a6101full, 0x68e6efcf3823110bull, 0x493e7a1d28be740bull, 0x8ec446cf5dc3e8d4ull,
    0x5400414eaa684170ull, 0x8eb44be01e98467cull, 0x309f94e4ae1e1ef2ull, 0x058ab1f572041a39ull,
    0x975af067d001bab0ull, 0x84321dde1531233cull, 0xe8d254ddfce9aec5ull, 0x7f1efd9069a96c24ull,
    0x092a875978114f7eull, 0x71967ec59c893280ull, 0x3312dc495986074cull, 0x939f45e59ad301b7ull,
    0x903783a032ff0974ull, 0xf0fe29c4c50b81e3ull, 0xcd826c261548c246ull, 0x2967aa7e22edb84bull,
    0xc6d5ac54c0ec0ceeull, 0x3e8b281b586280d4ull, 0x9ce042e397125074ull, 0x841bcb91fa936a0eull,
    0x4104ea80efe3b2aaull, 0x91f2eaceecadc177ull, 0x40cf817c9c8b2a28ull, 0x1db4107827894f88ull,
    0xd8f3536fad33324eull, 0x7d722a491df2e77bull, 0x62161c64dca5e273ull, 0xaf6c1263ce37283full,
    0x93abec3d261f39acull, 0xf1bf705ae23199cbull, 0x54cb3c5d642fdeccull, 0x7736c1e3465b3820ull,
    0x2cd1c3f2538555a8ull, 0x5eea7d99991006bcull, 0xfe05161d3d72c898ull, 0xd17878fb225ecccaull,
    0xc1ec246d094fe150ull, 0xd4f625605af5f427ull, 0xb0f4ebb3e5993c0full, 0xbc235eaf2fbdf6ffull,
    0xb5d95ce253cf613aull, 0x3bd3abbea7bead03ull, 0xf60f4a7f9cf65795ull, 0x84a4760610bb2905ull,
    0xa26bd658466696bdull, 0xa26bd658466696bdull, 0xf60f4a7f9cf65795ull, 0xf60f4a7f9cf65795ull,
    0x8de4cbdbbc6762e5ull, 0x24b516b1b9e1d2d5ull, 0x09071f39b35bafb0ull, 0x085e8707b510a925ull,
    0x07ddf707b4a3ec8bull, 0x052a9e60750c6153ull, 0x3f6748668a94bb2dull, 0x0dba93ed141e0722ull,
    0x4fa2a346f5d320c3ull, 0x8c174a237c7631aaull, 0xb83c78adfe1bd304ull, 0xa5ab714250836bfcull,
    0x76051752073f165aull, 0xdb7ca7d6bbb4861bull, 0x3fbead91c37aab55ull, 0x62e6baad8c86d402ull,
    0xd5ae76124271654dull, 0x6e1dc29fd60ac0fcull, 0x296d76baaee3fdb3ull, 0x57300efd337d6d33ull,
    0x982422f14bc839c2ull, 0xab47935051414b36ull, 0x8a592c837ce62010ull, 0xc796c2b7a04531acull,
    0xedaad776429f8a90ull, 0xcdb38198dc69dea0ull, 0xcd8d3aba9f09a3fcull, 0x76e0bd9f26fe7de0ull,
    0xc48dd676a037a921ull, 0x0a96ade75f0e641cull, 0x4b76d2995796f421ull, 0x43232ee6e08764a7ull,
    0x9c8f6676e7aff9dfull, 0x4180af798fbf86c1ull, 0x1ccb75187fdd8e64ull, 0xbd1811cead8c0c8cull,
    0xf60f4a7f9cf65795ull, 0x84a4760610bb2905ull, 0xa26bd658466696bdull, 0xa26bd658466696bdull,
    0xf60f4a7f9cf65795ull, 0xf60f4a7f9cf65795ull, 0x8de4cbdbbc6762e5ull, 0x1aac429d2eb496aeull,
    0xd488f2582fa164d8ull, 0xae6a0dc77077d08full, 0x88a2ef1dcd41d287ull, 0x3d1efab6449c5963ull,
    0x618286ddaf0ca056ull, 0x6e90fad504c7bdbbull, 0x5919a4693d034c72ull, 0xcc74267b5565639dull,
    0x6228bce4a19a42c1ull, 0x61bdc0b24716b5ecull, 0x44056e7b9208993dull, 0x546e3ca2188bafe2ull,
    0x1c3e609ac8b6ce0bull, 0xd17878fb225ecccaull, 0xc1ec246d094fe150ull, 0xd4f625605af5f427ull,
    0xb0f4ebb3e5993c0full, 0xbc235eaf2fbdf6ffull, 0xb5d95ce253cf613aull, 0x3bd3abbea7bead03ull,
    0xf3433488beedf312ull, 0xd613261b05c1d90cull, 0xddd734d16caf5138ull, 0x8e3b32707b93c274ull,
    0xfc30b7c144a3a8fcull, 0x4b6fa93b46f75326ull, 0xfa03fa7db43384d2ull, 0xff9cc06e50b1b797ull,
    0x66be9c2c7d916a41ull, 0x64f8c18d6603e4b9ull, 0xb36272cd36bb4319ull, 0x63b0353f0a0a24fbull,
    0xd1cb5735e88a1d9full, 0xec23b352cab1a6edull, 0x3bcdc9da1c8aaa8cull, 0x59c832c17fafa1c8ull,
    0xdc473bfb024a5818ull, 0xd65c78b12c1177b0ull, 0x1c5ac9e455ffccf5ull, 0x4f96cad44b5b43acull,
    0xd9e554548bf51b3eull, 0xf60f4a7f9cf65795ull, 0x84a4760610bb2905ull, 0xa26bd658466696bdull,
    0xa26bd658466696bdull, 0xf60f4a7f9cf65795ull, 0xf60f4a7f9cf65795ull, 0x8de4cbdbbc6762e5ull,
    0xf60f4a7f9cf65795ull, 0x84a4760610bb2905ull, 0xa26bd658466696bdull, 0xa26bd658466696bdull,
    0xf60f4a7f9cf65795ull, 0xf60f4a7f9cf65795ull, 0x8de4cbdbbc6762e5ull, 0x24b516b1b9e1d2d5ull,
    0x24b516b1b9e1d2d5ull, 0x24b516b1b9e1d2d5ull, 0x09071f39b35bafb0ull, 0x09071f39b35bafb0ull,
    0x09071f39b35bafb0ull, 0x085e8707b510a925ull, 0x085e8707b510a925ull, 0x085e8707b510a925ull,
    0x07ddf707b4a3ec8bull, 0x07ddf707b4a3ec8bull, 0x07ddf707b4a3ec8bull, 0x052a9e60750c6153ull,
    0x052a9e60750c6153ull, 0x052a9e60750c6153ull, 0x3f6748668a94bb2dull, 0x3f6748668a94bb2dull,
    0x3f6748668a94bb2dull, 0x0dba93ed141e0722ull, 0x0dba93ed141e0722ull, 0x0dba93ed141e0722ull,
    0x07adb18c517cb7c5ull, 0x07adb18c517cb7c5ull, 0x07adb18c517cb7c5ull, 0xfe4d2ea062a1da05ull,
    0xfe4d2ea062a1da05ull, 0xfe4d2ea062a1da05ull, 0xc79159b51ba35725ull, 0xc79159b51ba35725ull,
    0xc79159b51ba35725ull, 0x3c2d78a18a7c3909ull, 0x3c2d78a18a7c3909ull, 0x3c2d78a18a7c3909ull,
    0xdc5f3a2e7cac4b95ull, 0xdc5f3a2e7cac4b95ull, 0xdc5f3a2e7cac4b95ull, 0x081897060350a845ull,
    0x081897060350a845ull, 0x081897060350a845ull, 0x781ef103f11381f5ull, 0x781ef103f11381f5ull,
    0x781ef103f11381f5ull, 0x1aac429d2eb496aeull, 0x1aac429d2eb496aeull, 0x1aac429d2eb496aeull,
    0xd488f2582fa164d8ull, 0xd488f2582fa164d8ull, 0xd488f2582fa164d8ull, 0xae6a0dc77077d08full,
    0xae6a0dc77077d08full, 0xae6a0dc77077d08full, 0x88a2ef1dcd41d287ull, 0x88a2ef1dcd41d287ull,
    0x88a2ef1dcd41d287ull, 0x3d1efab6449c5963ull, 0x3d1efab6449c5963ull, 0x3d1efab6449c5963ull,
    0x618286ddaf0ca056ull, 0x618286ddaf0ca056ull, 0x618286ddaf0ca056ull, 0x6e90fad504c7bdbbull,
    0x6e90fad504c7bdbbull, 0x6e90fad504c7bdbbull, 0x548f2ddbd874c7beull, 0xec966c5db223c149ull,
    0xa4c137e8b55c027aull, 0x3ed7e08be25d4856ull, 0x21be9ea93c9db4abull, 0xa5f6a12097de9b31ull,
    0x50977702ed6bf4beull, 0xeb4687e7e4b94d68ull, 0xb5de4748d7e6e766ull, 0x7a4ab6fbfacebf1eull,
    0x58db5a8853238767ull, 0xb66b9aaff131af2cull, 0xb54ca4b52b407f5bull, 0xa6806960b676d014ull,
    0xc04485a11ad0091dull, 0x7724b2dc94e63482ull, 0xef5c25bb5aa10e29ull, 0x00b3b817a955a826ull,
    0x9040f4076f8e349bull, 0x896d3ff095698644ull, 0x6cd1a1286ddb5af5ull, 0x98f4d4b731d637c8ull,
    0x85daad693d36b9e7ull, 0x3b86834127e8bb12ull, 0xac72b34e0227796cull, 0x2d111d6532b9db7bull,
    0x738045572d093e2full, 0x569c611a2b7e9d12ull, 0xcdb4e5ff0289edb9ull, 0x18ce79386ca8b8c9ull,
    0x04816855f4faf3e7ull, 0x7ce783c5711658b3ull, 0x1d83a2e939ef53b3ull, 0xe0cf1fcd487572bbull,
    0x0b3003dbe757a8f3ull, 0x6793a15b4412b658ull, 0x7e2e74c6d18f9b88ull, 0x970e851939cd11afull,
    0xa8200c1f3338f4f6ull, 0x64e062c3e0f664a0ull, 0xaeebee54d4aeddb2ull, 0xea212e5d563d114aull,
    0x37732ddcb6eaa2ceull, 0xcf31417b50e70fd9ull, 0xf65d14f3fd13def2ull, 0xc447fcd5d5f9dce7ull,
    0x641a8959ddd55ba5ull, 0x0b63a2382a8fe01full, 0x73b6837045b87787ull, 0x608071d6f7f3246aull,
    0x4d71ed4d5ab366a7ull, 0xc7cbe9aead631aa5ull, 0xd4a8217acc0b5750ull, 0xca6c14a86c6770a5ull,
    0xd0c0833ce492c447ull, 0xd2d4575c4486a706ull, 0x8dd68749b771545dull, 0xed0eb65490e9c392ull,
    0x73b9c1afa90d44ddull, 0x280c88bcad7df5e6ull, 0x8542e5ad18b2aeb1ull, 0x1fea120aeb5e4c86ull,
    0xee421274a663bfacull, 0xd1c25f1fad3dfeb8ull, 0xff4ca0e3ab341fceull, 0xefce5c6d3c8b9850ull,
    0x624d23055a13ad57ull, 0x4f40eb3c80d260b2ull, 0x5dacb6ef5cf2a5e8ull, 0x9da75a07682f57e5ull,
    0xfeb7f926365d670aull, 0x6c95d1c8c7d85132ull, 0xea21dc6d6795c9ecull, 0x455269f24716d032ull,
    0x14cea4832b5f2100ull, 0x7aa92b24c214880eull, 0x8b8d42e09188c2cbull, 0x3b786f1a402b866cull,
    0xdbd186794d1a2768ull, 0x7395f853f9b1a9c6ull, 0xc2626c9308bcdc6cull, 0xd3b3c1ab8f9eb4fcull,
    0x4e314a6201448bacull, 0x226cf8b121398f7full, 0xac27100165e7368eull, 0xc74835c3c4fe351aull,
    0x71f41e065f68d152ull, 0x74598d4e312dbdb2ull, 0x64773c74cd705bdfull, 0x9a292dd50e2c279aull,
    0x830c70a02f65c808ull, 0xd636c6e86a3972c7ull, 0xe19bbc842d9ef866ull, 0xf52ba50e439f22b4ull,
    0x5547a85f66c76d72ull, 0xe96b71e1086dff00ull, 0xd40c5b49454632f6ull, 0x26c6a193cf0fb0bfull,
    0x955d6c0cfe4b1dabull, 0xf51b197426f2474aull, 0x00dcb4253318c696ull, 0x533c6c9db7d675aeull,
    0x4ab049a63bc16449ull, 0x23b0007edd6b7357ull, 0xeab05fe039961427ull, 0x467d2c75186f1f2eull,
    0xec9c316f95899d94ull, 0xe19cfa50bfc26f3bull, 0x57395758763fba68ull, 0x3bdb0f02af6e81bcull,
    0x88a12266b15ca35eull, 0x23904a8ea05ac18cull, 0x9f36f40f20bf8dfaull, 0xf57a7ea4e2914e91ull,
    0xf07fc3dc03e7f94cull, 0x78f88d94dae6f745ull, 0xf38edab0050642caull, 0xc0ed194106d1d6acull,
    0x27743152d8ff47faull, 0xe326e91349307fbbull, 0x3fef2fbcd2dc21beull, 0xd0d9c145116501b4ull,
    0xba743b63120dfd8full, 0xfcd7db1e0d0d1b9eull, 0x58472da507c6ae4bull, 0x0e9306683c36a7e6ull,
    0xd4b9e60cbb460b2bull, 0x635fb04d3f479b26ull, 0xa5a91ef440f15624ull, 0x0738249bd3386d3eull,
    0x1aa44b308e11ddd2ull, 0x0e2778f7175dc1deull, 0xf9c73be9fe7d6ae5ull, 0x7ebe83e6216a4537ull,
    0xd41ed8fad7f3b192ull, 0x78ead12c1b951055ull, 0xc71406a036e9eb18ull, 0x1cd615c884694f12ull,
    0x710b9808c920c399ull, 0x1a77b346743c4ed6ull, 0xa992b527452374daull, 0x7e97fa016b1e316full,
    0xc2b7460a4c2c5372ull, 0xabc4d5dea1947ed8ull, 0x6644ffaddf319c40ull, 0xcb431bfd00148c20ull,
    0x2f917e564fab2f1cull, 0x854a956e20bed00dull, 0xf519ce08ab087014ull, 0x3b244219adf65755ull,
    0xbc44b5b44226315eull, 0x3dd829dc46f0ce0dull, 0xfb5b6120460224f5ull, 0x47dc7cd37eb2ff4eull,
    0xc6443387ce817c7dull, 0x85f0fcbd33346221ull, 0xf20f4e2e1a92ed2aull, 0x786774be7ae2c2d0ull,
    0x42e88ea431ee6ca7ull, 0xf540792d7ba33d85ull, 0xa101d48eb07faf04ull, 0x3742c5a731512bf3ull,
    0xe5b31959120f3fa5ull, 0xdacb6d153209b96eull, 0xaf0777e9c2c1a4e9ull, 0x57c7fd9ead514f9eull,
    0x0f1812dd992a35a9ull, 0x7fcd4ea9ab2e003eull, 0xee87d9a8ca0247bfull, 0x631944aa6046638cull,
    0x0403969f6e68649bull, 0xb8f2a76bd756ef0bull, 0xa89de67a71523a3aull, 0xd40fc7e1552e4ed3ull,
    0x55857a481447e782ull, 0x4ad8f27a62312084ull, 0xaba5e0f5c5204d8full, 0x55294c5f44ae4b6dull,
    0x1149da210765984eull, 0x22d7229943e00964ull, 0x1ec4ebdbbb044421ull, 0xf42c28507c0a735cull,
    0xf5cf7f08539ffc64ull, 0x28b3398c56a5dd76ull, 0x19354e4a89727e9dull, 0x97df91d24ea6f42cull,
    0xbcdc37d3a121e878ull, 0x27b3e4130a4fd0a5ull, 0xf0ce0ab5043df1c9ull, 0xd2180a9bb9263218ull,
    0x7ce31f06189b7a95ull, 0x615daa51928e387dull, 0x7094f815fd402b45ull, 0x2d57601565b1f5f5ull,
    0x3a48ff9cdaaac5d1ull, 0xdd8faefba82a39fdull, 0x076245de468322d1ull, 0x56f6a9fedf71a04cull,
    0x810b9d91cd7fd36aull, 0x4747971eb9d014edull, 0x18cf60525f9dd328ull, 0x95f6647a6a589375ull,
    0xd9d4f20ff17c5bb5ull, 0xb4a818546c4948cbull, 0xdd72369e960c80b7ull, 0x17c8d3783a79eec5ull,
    0xe1b6850f5c02ab65ull, 0x821b4578507e9fdbull, 0x75f5c04d60ccb4deull, 0x11811bd75b318f84ull,
    0x3befb108c763124bull, 0x9a865f7a6237fcf9ull, 0xebf884887aea991dull, 0xcf52db05af0150daull,
    0x3e2789e33fe4cce6ull, 0x6ff9c9d7a9d5d1bcull, 0x21499c113b39687bull, 0x6c85e43272f2eb15ull,
    0x62ee76bb3963f307ull, 0xccd6bc4258c9244bull, 0xc6933b7cb13289c5ull, 0x7ac7ea115b45f0b2ull,
    0x1621e72539f373bdull, 0x7c0b9345fa4f92bdull,
};

TEST(SamplingKernelsReferenceTest, EveryCaseGivesTheFirstVersionsBytes) {
    // One context serves the whole run, while each case creates its own source and destination
    // textures.
    auto context = testing::makeGeometryTestContext();
    std::vector<std::uint64_t> hashes;
    std::vector<std::string> labels;
    for (const SamplingCase& c : samplingCases()) {
        // Methods beyond the first exist only for resample. The other kernels ignore the number,
        // so repeating them would just add duplicate hashes.
        const int methods = c.kernel == Kernel::resample ? 3 : 1;
        for (const PixelFormat format : kFormats) {
            // The method changes fastest, then the format, then the case. In the table this shows
            // at resampleOneByOne, where each hash appears three times in a row because the three
            // methods agree on a single pixel.
            for (int method = 0; method < methods; ++method) {
                // Hashes and labels are appended in step, so the same index names the case behind
                // a hash.
                hashes.push_back(fnv1a(sampledBytes(*context, c, format, method)));
                // The format is printed as its enum value, not its name. Kernels other than
                // resample are labelled method 0.
                labels.push_back(c.name + " format " + std::to_string(static_cast<int>(format)) +
                                 " method " + std::to_string(method));
            }
        }
    }
    // A way to regenerate the table: with the initialiser emptied, the test prints the current
    // hashes as source lines ready to paste and then fails, so an empty table cannot pass. The
    // printed values describe whatever the kernels give now, so pasting them drops the comparison
    // with the earlier bytes.
    if (kExpectedHashes.empty()) {
        std::string table;
        for (const std::uint64_t h : hashes)
            table += "    0x" + [&] {
                // Sixteen hex digits plus the terminating null.
                char buffer[17];
                // Zero padding keeps the columns aligned for hashes with leading zeros. The cast
                // is needed because uint64_t is unsigned long on some platforms, which would not
                // match the ll length modifier.
                std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
                return std::string(buffer);
            }() + "ull,\n";
        // FAIL returns from the test, so the comparison below is not reached with an empty table.
        FAIL() << "no expected hashes; these are today's:\n" << table;
    }
    // Fatal, since the loop below indexes both vectors and a shorter table would be read past its
    // end. With the present cases the count is 27 * 7 + 13 * 21 = 462.
    ASSERT_EQ(hashes.size(), kExpectedHashes.size());
    // Non-fatal comparisons, so a single run lists each case, format and method that changed. The
    // pattern helps to find the cause: one format failing across kernels points to its conversion,
    // and one case failing in all formats points to the sampling.
    for (std::size_t i = 0; i < hashes.size(); ++i)
        EXPECT_EQ(hashes[i], kExpectedHashes[i]) << labels[i];
}

}  // namespace
}  // namespace velvik::gpu
