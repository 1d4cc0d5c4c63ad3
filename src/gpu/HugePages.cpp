/*
 * Rounds a block's ends inward to 2 MiB boundaries and advises only what lies between.
 */
#include "gpu/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace velvik::gpu {

void adviseHugePages(void* data, std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (data == nullptr || bytes < 2 * kHugePage)
        return;
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    // A 5 MiB block at address 1 MiB gives begin 2 MiB and end 6 MiB.
    const auto begin = (first + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    const auto end = (first + bytes) & ~std::uintptr_t{kHugePage - 1};
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace velvik::gpu
