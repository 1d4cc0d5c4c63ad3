#include "fileio/StandalonePieceInflater.h"

#include <libdeflate.h>

#include <array>
#include <cstring>
#include <new>

namespace velvik::fileio {
namespace {

// An empty stored block marked final: libdeflate decodes whole streams only, so the run is
// ended with it. Reaching it exactly, with every byte consumed, shows that the run's blocks end
// at the cut.
constexpr std::array<std::uint8_t, 5> kFinalEmptyBlock = {0x01, 0x00, 0x00, 0xFF, 0xFF};

}  // namespace

StandalonePieceInflater::StandalonePieceInflater()
    : decompressor_(libdeflate_alloc_decompressor()) {
    if (!decompressor_)
        throw std::bad_alloc();
}

StandalonePieceInflater::~StandalonePieceInflater() {
    libdeflate_free_decompressor(decompressor_);
}

std::optional<StandalonePieceInflater::Run> StandalonePieceInflater::inflate(
    std::span<const std::byte> input, std::size_t start, std::size_t stopAt,
    std::size_t maxOutput) {
    produced_ = 0;
    if (start >= input.size())
        return std::nullopt;
    const bool last = stopAt >= input.size();
    const std::size_t end = last ? input.size() : stopAt;
    if (end <= start)
        return std::nullopt;
    input_.resize(end - start + (last ? 0 : kFinalEmptyBlock.size()));
    std::memcpy(input_.data(), input.data() + start, end - start);
    if (!last)
        std::memcpy(input_.data() + (end - start), kFinalEmptyBlock.data(),
                    kFinalEmptyBlock.size());
    if (capacity_ < maxOutput) {
        // Not value-initialised: libdeflate writes every byte it reports.
        output_.reset(new std::uint8_t[maxOutput]);
        capacity_ = maxOutput;
    }
    std::size_t consumed = 0;
    std::size_t produced = 0;
    if (libdeflate_deflate_decompress_ex(decompressor_, input_.data(), input_.size(), output_.get(),
                                         maxOutput, &consumed, &produced) != LIBDEFLATE_SUCCESS) {
        return std::nullopt;
    }
    if (!last && consumed != input_.size())
        return std::nullopt;
    produced_ = produced;
    return Run{last ? start + consumed : stopAt, last};
}

}  // namespace velvik::fileio
