// Linked into every test program of the ThreadSanitizer tree.
//
// oneTBB builds its tasks (a parallel loop's pieces, work handed to an arena) in memory from
// small per-thread lists kept inside libtbb, which comes uninstrumented. A task made on one
// thread and finished on another (snapshot compression runs on an arena's worker) goes back to
// its maker's list through atomics the sanitizer cannot see, and the maker's next task is then
// built in the same bytes: every such reuse would be reported as a race between the worker's
// last look at the old task and the building of the new one.
//
// So the task memory entry points are taken over here and say what libtbb does with that
// memory, as the sanitizer's own malloc and free do: memory given back is released at its
// address, and whoever gets it next acquires it there. Nothing else is ordered by it, so a race
// in the work itself, or between a task and anything but the next task in its bytes, is still
// seen. These entry points belong to oneTBB's binary interface (namespace r1), which keeps its
// names from one version to the next.
#include <dlfcn.h>
#include <oneapi/tbb/detail/_small_object_pool.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

namespace {

// libtbb's own definition of an entry point this program takes over.
template <class Function>
Function* libtbbEntry(const char* mangledName) {
    void* entry = dlsym(RTLD_NEXT, mangledName);
    if (entry == nullptr) {
        std::fprintf(stderr, "TbbTaskMemory: libtbb has no %s\n", mangledName);
        std::abort();
    }
    return reinterpret_cast<Function*>(entry);
}

}  // namespace

namespace tbb::detail::r1 {

void* allocate(d1::small_object_pool*& pool, std::size_t bytes, const d1::execution_data& ed) {
    using Allocate = void*(d1::small_object_pool*&, std::size_t, const d1::execution_data&);
    static Allocate* const real = libtbbEntry<Allocate>(
        "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEmRKNS2_14execution_dataE");
    void* memory = real(pool, bytes, ed);
    __tsan_acquire(memory);
    return memory;
}

void* allocate(d1::small_object_pool*& pool, std::size_t bytes) {
    using Allocate = void*(d1::small_object_pool*&, std::size_t);
    static Allocate* const real =
        libtbbEntry<Allocate>("_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEm");
    void* memory = real(pool, bytes);
    __tsan_acquire(memory);
    return memory;
}

void deallocate(d1::small_object_pool& pool, void* memory, std::size_t bytes,
                const d1::execution_data& ed) {
    using Deallocate = void(d1::small_object_pool&, void*, std::size_t, const d1::execution_data&);
    static Deallocate* const real = libtbbEntry<Deallocate>(
        "_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvmRKNS2_14execution_dataE");
    __tsan_release(memory);
    real(pool, memory, bytes, ed);
}

void deallocate(d1::small_object_pool& pool, void* memory, std::size_t bytes) {
    using Deallocate = void(d1::small_object_pool&, void*, std::size_t);
    static Deallocate* const real =
        libtbbEntry<Deallocate>("_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvm");
    __tsan_release(memory);
    real(pool, memory, bytes);
}

}  // namespace tbb::detail::r1
