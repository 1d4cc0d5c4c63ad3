#pragma once

// Running out of memory in a test, as under `ulimit -v`: the process gets an address-space
// limit a little above what it maps already. Small allocations still find room, while a new
// thread, whose stack alone is larger than that room, cannot be started (pthread_create fails
// with EAGAIN, and std::thread throws std::system_error). Meant for a death test's child, which
// ends with the process (nothing lifts the limit again) through std::_Exit: exit handlers, such
// as the thread scheduler's, would want room of their own.

#include <sys/resource.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <thread>

namespace velvik::gpu::testing {

// The stack a new thread gets by default: the stack limit, or 32 MiB where it is unlimited.
inline std::size_t defaultThreadStackBytes() {
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY)
        return std::size_t{32} << 20;
    return std::max<std::size_t>(stack.rlim_cur, std::size_t{64} << 10);
}

// Has every worker of the task scheduler started: it starts them as work comes, and one it
// fails to start under the limit ends the process instead of failing what the test looks at.
inline void startEveryWorker() {
    const int threads = tbb::this_task_arena::max_concurrency();
    std::atomic<int> arrived{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    tbb::parallel_for(
        0, threads,
        [&](int) {
            ++arrived;
            while (arrived.load() < threads && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        },
        tbb::static_partitioner());
}

// Limits the process's address space to what it maps now plus half a new thread's stack, once
// the task scheduler's workers have all started; false when it could not.
inline bool limitAddressSpaceBelowANewThread() {
    startEveryWorker();
    std::size_t mappedPages = 0;
    std::ifstream("/proc/self/statm") >> mappedPages;
    rlimit limit{};
    if (mappedPages == 0 || getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    const std::size_t mapped = mappedPages * static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
    limit.rlim_cur = std::min<rlim_t>(mapped + defaultThreadStackBytes() / 2, limit.rlim_max);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#else
inline constexpr bool kUnderSanitizer = false;
#endif

// Limits the process's address space to what it maps now and room more, for the guard's life,
// as on a machine with little memory: an allocation beyond it fails. The task scheduler's
// workers are all started first, since one started under the limit ends the process. Not under
// a sanitizer, whose own bookkeeping maps memory as it goes.
class AddressSpaceRoom {
public:
    explicit AddressSpaceRoom(std::size_t room) {
        if (kUnderSanitizer || getrlimit(RLIMIT_AS, &saved_) != 0)
            return;
        startEveryWorker();
        std::size_t mappedPages = 0;
        std::ifstream("/proc/self/statm") >> mappedPages;
        rlimit limit = saved_;
        limit.rlim_cur = std::min<rlim_t>(
            mappedPages * static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE)) + room, saved_.rlim_max);
        active_ = mappedPages > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceRoom() {
        if (active_)
            setrlimit(RLIMIT_AS, &saved_);
    }
    AddressSpaceRoom(const AddressSpaceRoom&) = delete;
    AddressSpaceRoom& operator=(const AddressSpaceRoom&) = delete;

private:
    rlimit saved_{};
    bool active_ = false;
};

}  // namespace velvik::gpu::testing
