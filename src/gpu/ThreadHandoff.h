#pragma once

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace velvik::gpu {

#if defined(__SANITIZE_THREAD__)
// Work that states, for ThreadSanitizer, that whatever the thread which made it did comes
// before the work runs, wherever it runs. Every copy and move on the way to the queue states
// it again, so that the copy the other thread finally runs was made before it was stated.
// The order is kept at an address of the work's type, never in the work: the running thread
// must not read memory the sending thread wrote before it has taken the order on.
template <class Work>
class HandedOverWork {
public:
    explicit HandedOverWork(Work work) : work_(std::move(work)) { handOver(); }
    HandedOverWork(const HandedOverWork& other) : work_(other.work_) { handOver(); }
    HandedOverWork(HandedOverWork&& other) noexcept(std::is_nothrow_move_constructible_v<Work>)
        : work_(std::move(other.work_)) {
        handOver();
    }
    HandedOverWork& operator=(const HandedOverWork&) = delete;
    HandedOverWork& operator=(HandedOverWork&&) = delete;
    // The work ends on whichever thread lets go of it last, run or not (a queued call
    // dropped with its receiver never runs).
    ~HandedOverWork() { __tsan_acquire(&order_); }

    template <class... Arguments>
    decltype(auto) operator()(Arguments&&... arguments) {
        const RunningOnThisThread running;
        return work_(std::forward<Arguments>(arguments)...);
    }

    template <class... Arguments>
    decltype(auto) operator()(Arguments&&... arguments) const {
        const RunningOnThisThread running;
        return work_(std::forward<Arguments>(arguments)...);
    }

private:
    // Takes the order on before the work runs and hands it back after: the work can be
    // destroyed on yet another thread (Qt frees a queued call on whichever thread lets go
    // of it last), which must see all the work did.
    struct RunningOnThisThread {
        RunningOnThisThread() { __tsan_acquire(&order_); }
        ~RunningOnThisThread() { handOver(); }
        RunningOnThisThread(const RunningOnThisThread&) = delete;
        RunningOnThisThread& operator=(const RunningOnThisThread&) = delete;
    };

    static void handOver() { __tsan_release(&order_); }

    Work work_;
    static inline char order_ = 0;
};
#endif

// Wraps work that is handed to another thread through a queue ThreadSanitizer cannot look
// into. Qt's thread pool and event queue and TBB's task arenas come uninstrumented, so the
// sanitizer would not see that everything the sending thread did comes before the work runs,
// and would report the work's first look at what it was given as a race. In every other
// build the wrapper is the work itself.
template <class Work>
auto handedToAnotherThread(Work work) {
#if defined(__SANITIZE_THREAD__)
    return HandedOverWork<Work>(std::move(work));
#else
    return work;
#endif
}

}  // namespace velvik::gpu
