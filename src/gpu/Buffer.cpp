#include "gpu/Buffer.h"

#include <cstdlib>

#include "gpu/Device.h"

namespace velvik::gpu {

Buffer::Buffer(std::byte* data, std::size_t length, std::shared_ptr<MemoryBudget> budget)
    : data_(data), length_(length), budget_(std::move(budget)) {}

Buffer::~Buffer() {
    std::free(data_);
    budget_->release(length_);
}

}  // namespace velvik::gpu
