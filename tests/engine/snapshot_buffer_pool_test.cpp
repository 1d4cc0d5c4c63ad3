#include <gtest/gtest.h>

#include "EngineTestContext.h"
#include "engine/SnapshotBufferPool.h"

namespace velvik {
namespace {

constexpr std::size_t kBig = SnapshotBufferPool::kMinKeptBytes;

// Buffers are made lazily zeroed and never written here, so these sizes cost no memory.
class SnapshotBufferPoolTest : public ::testing::Test {
protected:
    SnapshotBufferPool pool;
    std::unique_ptr<gpu::GpuContext> context = testing::makeTestContext();
    std::unique_ptr<gpu::GpuContext> other = testing::makeTestContext();
};

TEST_F(SnapshotBufferPoolTest, HandsTheKeptBufferToATakeOfALikeSize) {
    gpu::BufferPtr buffer = pool.take(context->device, kBig);
    ASSERT_NE(buffer, nullptr);
    const gpu::Buffer* kept = buffer.get();
    pool.giveBack(std::move(buffer), context->device);
    EXPECT_EQ(pool.take(context->device, kBig / 2 + 1).get(), kept);
    EXPECT_NE(pool.take(context->device, kBig).get(), kept) << "taken once only";
}

TEST_F(SnapshotBufferPoolTest, MakesANewBufferWhenTheKeptOneDoesNotFit) {
    const struct {
        const char* name;
        std::size_t length;
        bool otherDevice;
    } cases[] = {{"longer", kBig + 1, false},
                 {"less than half", kBig / 2 - 1, false},
                 {"another device", kBig, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gpu::BufferPtr buffer = context->device->makeBuffer(kBig);
        const gpu::Buffer* kept = buffer.get();
        pool.giveBack(std::move(buffer), context->device);
        const std::shared_ptr<gpu::Device>& device =
            c.otherDevice ? other->device : context->device;
        const gpu::BufferPtr taken = pool.take(device, c.length);
        ASSERT_NE(taken, nullptr);
        EXPECT_NE(taken.get(), kept);
        EXPECT_GE(taken->length(), c.length);
        // The unfit buffer was let go, not kept beside the new one.
        EXPECT_EQ(context->device->allocatedSize(), c.otherDevice ? 0 : taken->length());
    }
}

TEST_F(SnapshotBufferPoolTest, KeepsOnlyLargeBuffersAndTheLongerOfTwo) {
    pool.giveBack(context->device->makeBuffer(kBig - 1), context->device);
    EXPECT_EQ(context->device->allocatedSize(), 0u) << "small buffers are not kept";

    gpu::BufferPtr longer = context->device->makeBuffer(kBig + 100);
    const gpu::Buffer* kept = longer.get();
    pool.giveBack(std::move(longer), context->device);
    pool.giveBack(context->device->makeBuffer(kBig), context->device);
    EXPECT_EQ(context->device->allocatedSize(), kBig + 100);
    EXPECT_EQ(pool.take(context->device, kBig).get(), kept);

    pool.giveBack(context->device->makeBuffer(kBig), context->device);
    pool.clear();
    EXPECT_EQ(context->device->allocatedSize(), 0u);
}

}  // namespace
}  // namespace velvik
