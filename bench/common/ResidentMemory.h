#pragma once

// The resident memory of the benchmark process, for the benchmarks that report what an edit
// holds: the whole process's (VmRSS), its peak (VmHWM), which can be started over per case,
// and the resident part of one block of memory.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velvik::bench {

// A field of /proc/self/status given in kB, in MB of 10^6 bytes; 0 when it cannot be read.
inline double processStatusMB(const char* field) {
    double kilobytes = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
                kilobytes = std::strtod(line + length + 1, nullptr);
                break;
            }
        }
        std::fclose(status);
    }
    return kilobytes * 1024 / 1e6;
}

// The process's resident memory now, in MB.
inline double residentMB() {
    return processStatusMB("VmRSS");
}

// Its peak since the last resetPeakResident (or since it started), in MB.
inline double peakResidentMB() {
    return processStatusMB("VmHWM");
}

// Starts the peak over from the resident memory of now, so that each case measures its own.
// False where the system does not allow it (the peak then is the process's).
inline bool resetPeakResident() {
    std::FILE* clearRefs = std::fopen("/proc/self/clear_refs", "w");
    if (clearRefs == nullptr)
        return false;
    const bool written = std::fputs("5", clearRefs) >= 0;
    return std::fclose(clearRefs) == 0 && written;
}

// How much of [data, data + bytes) is resident, in MB (mincore).
inline double residentMB(const std::byte* data, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    std::vector<unsigned char> pages((end - begin) / page);
    if (pages.empty() || mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0)
        return 0;
    std::size_t resident = 0;
    for (const unsigned char flags : pages)
        resident += flags & 1;
    return static_cast<double>(resident * page) / 1e6;
}

}  // namespace velvik::bench
