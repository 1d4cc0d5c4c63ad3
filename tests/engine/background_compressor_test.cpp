#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>

#include "engine/BackgroundCompressor.h"

namespace velvik {
namespace {

TEST(BackgroundCompressorTest, WorkThatThrowsIsCountedDoneAndTheNextStillRuns) {
    BackgroundCompressor pool;
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.submit([] { throw std::bad_alloc(); }));
    ASSERT_TRUE(pool.submit([] { throw std::runtime_error("any failure"); }));
    ASSERT_TRUE(pool.submit([&ran] { ++ran; }));
    pool.waitUntilIdle();  // returns: every item counted itself done
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace velvik
