#pragma once

#include <cstddef>

namespace velvik::gpu {

// Asks for huge pages over the whole 2 MiB pages inside a block of at least two of them (a
// smaller block is left alone). Every first write to a 4 KiB page is a fault, and faulting in
// hundreds of megabytes page by page costs tens of passes over them. Only advice: where the
// system has no huge pages to give, pages stay small.
void adviseHugePages(void* data, std::size_t bytes);

}  // namespace velvik::gpu
