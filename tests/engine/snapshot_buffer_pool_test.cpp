#include <gtest/gtest.h>

#include "EngineTestContext.h"
#include "engine/SnapshotBufferPool.h"

#include <memory>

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
    const std::weak_ptr<gpu::Buffer> kept = buffer;
    pool.giveBack(std::move(buffer), context->device);
    const gpu::BufferPtr first = pool.take(context->device, kBig / 2 + 1);
    EXPECT_EQ(first, kept.lock());
    // Held while taking again: a freed buffer's address can come back for the next one.
    EXPECT_NE(pool.take(context->device, kBig), first) << "taken once only";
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
        const std::weak_ptr<gpu::Buffer> kept = buffer;
        pool.giveBack(std::move(buffer), context->device);
        const std::shared_ptr<gpu::Device>& device =
            c.otherDevice ? other->device : context->device;
        const gpu::BufferPtr taken = pool.take(device, c.length);
        ASSERT_NE(taken, nullptr);
        // Compared by ownership, not address: the new buffer may reuse the freed one's memory.
        EXPECT_TRUE(kept.expired());
        EXPECT_GE(taken->length(), c.length);
        // The unfit buffer was let go, not kept beside the new one.
        EXPECT_EQ(context->device->allocatedSize(), c.otherDevice ? 0 : taken->length());
    }
}

TEST_F(SnapshotBufferPoolTest, KeepsOnlyLargeBuffersAndTheLongerOfTwo) {
    pool.giveBack(context->device->makeBuffer(kBig - 1), context->device);
    EXPECT_EQ(context->device->allocatedSize(), 0u) << "small buffers are not kept";

    gpu::BufferPtr longer = context->device->makeBuffer(kBig + 100);
    const std::weak_ptr<gpu::Buffer> kept = longer;
    pool.giveBack(std::move(longer), context->device);
    pool.giveBack(context->device->makeBuffer(kBig), context->device);
    EXPECT_EQ(context->device->allocatedSize(), kBig + 100);
    EXPECT_EQ(pool.take(context->device, kBig), kept.lock());

    pool.giveBack(context->device->makeBuffer(kBig), context->device);
    pool.clear();
    EXPECT_EQ(context->device->allocatedSize(), 0u);
}

}  // namespace
}  // namespace velvik
