#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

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

TEST(BackgroundCompressorTest, WorkSubmittedUnderAHoldWaitsForTheLastHoldToEnd) {
    BackgroundCompressor pool;
    std::atomic<int> ran{0};
    EXPECT_FALSE(pool.heldBack());
    {
        const BackgroundCompressor::Hold outer(pool);
        {
            const BackgroundCompressor::Hold inner(pool);
            ASSERT_TRUE(pool.submit([&ran] { ++ran; }));
        }
        EXPECT_TRUE(pool.heldBack());
        ASSERT_TRUE(pool.submit([&ran] { ++ran; }));
        // Given time it would have run by now, were it not held back.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ran.load(), 0);
    }
    EXPECT_FALSE(pool.heldBack());
    pool.waitUntilIdle();
    EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace velvik
