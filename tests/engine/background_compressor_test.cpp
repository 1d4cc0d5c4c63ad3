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

// Whoever waits for the pool's work under a hold (a test while a canvas owes a frame) gets it
// done: holds do not apply while someone waits, and apply again afterwards.
TEST(BackgroundCompressorTest, WaitingUnderAHoldRunsTheWorkHeldBack) {
    BackgroundCompressor pool;
    std::atomic<int> ran{0};
    const BackgroundCompressor::Hold hold(pool);
    ASSERT_TRUE(pool.submit([&ran] { ++ran; }));
    {
        const BackgroundCompressor::Flush flush(pool);
        EXPECT_FALSE(pool.heldBack());
    }
    EXPECT_TRUE(pool.heldBack());
    pool.waitUntilIdle();
    EXPECT_EQ(ran.load(), 1);
    ASSERT_TRUE(pool.submit([&ran] { ++ran; }));
    pool.waitUntilIdle();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_TRUE(pool.heldBack());
}

// Destructors hand work over (a snapshot its compressed chunks): when the work cannot even be
// stored (no memory), submitting says so instead of throwing, and the work never runs.
TEST(BackgroundCompressorTest, WorkThatCannotBeStoredIsRefusedWithoutThrowing) {
    struct WorkThatCannotBeStored {
        std::atomic<int>* ran;
        explicit WorkThatCannotBeStored(std::atomic<int>* counter) : ran(counter) {}
        WorkThatCannotBeStored(const WorkThatCannotBeStored& other) : ran(other.ran) {
            throw std::bad_alloc();
        }
        void operator()() const { ++*ran; }
    };
    BackgroundCompressor pool;
    std::atomic<int> ran{0};
    bool queued = true;
    EXPECT_NO_THROW(queued = pool.submit(WorkThatCannotBeStored(&ran)));
    EXPECT_FALSE(queued);
    pool.waitUntilIdle();
    EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace velvik
