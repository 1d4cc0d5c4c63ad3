#include "gpu/DeviceMemoryPool.h"

#include <sys/mman.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "gpu/Device.h"
#include "gpu/HugePages.h"

namespace velvik::gpu {
namespace {

// Lets the system take the block's whole pages back when it runs short; until then they stay
// mapped, and writing to them again costs no fault.
void offerPagesBack(std::byte* data, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGE_SIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    // Only advice: where the system cannot, the pages simply stay.
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_FREE);
}

// One write per page faults the block in here, on the pool's thread and its helpers, instead of
// in the edit; on every core, as a kernel writing the block would, so that an edit that comes
// for the block meanwhile waits no longer than faulting it in itself.
void faultIn(std::byte* data, std::size_t bytes) noexcept {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
    const auto touch = [&](std::size_t from, std::size_t to) {
        volatile std::byte* pages = data;
        for (std::size_t offset = from; offset < to; offset += page)
            pages[offset] = std::byte{0};
    };
    constexpr std::size_t kBandBytes = std::size_t{16} << 20;
    try {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (bytes + kBandBytes - 1) / kBandBytes),
                          [&](const tbb::blocked_range<std::size_t>& bands) {
                              touch(bands.begin() * kBandBytes,
                                    std::min(bytes, bands.end() * kBandBytes));
                          });
    } catch (...) {
        // No tasks to be had: this thread alone (pages already touched are touched again).
        touch(0, bytes);
    }
}

}  // namespace

std::byte* DeviceMemoryPool::allocateZeroed(std::size_t bytes) {
    auto* data = static_cast<std::byte*>(std::calloc(bytes, 1));
    adviseHugePages(data, bytes);
    return data;
}

DeviceMemoryPool::DeviceMemoryPool(std::shared_ptr<MemoryBudget> budget, MemoryKeeping keeping)
    : budget_(std::move(budget)), keeping_(keeping) {}

DeviceMemoryPool::~DeviceMemoryPool() {
    if (releaser_.joinable()) {
        releaser_.request_stop();
        releaser_.join();
    }
    for (const Block& block : blocks_)
        release(block.data, block.bytes);
    for (const std::size_t bytes : toPrepare_)
        budget_->release(bytes);
}

bool DeviceMemoryPool::prepare(std::size_t bytes) noexcept {
    std::lock_guard guard(mutex_);
    return queuePrepared(bytes);
}

bool DeviceMemoryPool::queuePrepared(std::size_t bytes) noexcept {
    // A block larger than the pool's share of the limit would be freed as soon as it was kept.
    if (bytes < keeping_.minBytes || bytes > budget_->limit() / kLimitShare)
        return false;
    if (!releaser_.joinable())
        return false;
    if (isKeptOrComing(bytes))
        return true;
    // Keeping it would evict a block held ready for another size, which would then be readied
    // again in its turn.
    if (!fitsBesideHeld(bytes))
        return false;
    // Reserved under the lock (the budget only counts): were the block queued after the lock
    // was let go, another size checked meanwhile would fit beside neither.
    if (!budget_->reserve(bytes))
        return false;
    try {
        toPrepare_.push_back(bytes);
        preparing_.reserve(preparing_.size() + toPrepare_.size());
    } catch (const std::bad_alloc&) {
        if (!toPrepare_.empty() && toPrepare_.back() == bytes)
            toPrepare_.pop_back();
        budget_->release(bytes);
        return false;
    }
    counters_.freshBytes += bytes;
    noteChange();
    return true;
}

ReadyBlockHold DeviceMemoryPool::holdReady(std::size_t bytes) {
    if (bytes < keeping_.minBytes)
        return {};
    std::shared_ptr<DeviceMemoryPool> self = shared_from_this();
    std::lock_guard guard(mutex_);
    held_.push_back(bytes);
    readyingPaused_ = false;
    noteChange();
    queuePrepared(bytes);
    return {std::move(self), bytes};
}

void DeviceMemoryPool::letGoReady(std::size_t bytes) noexcept {
    std::lock_guard guard(mutex_);
    const auto found = std::find(held_.begin(), held_.end(), bytes);
    if (found != held_.end())
        held_.erase(found);
    // The block that was held ready now expires as others do.
    noteChange();
}

ReadyBlockHold::~ReadyBlockHold() {
    if (pool_)
        pool_->letGoReady(bytes_);
}

ReadyBlockHold::ReadyBlockHold(ReadyBlockHold&& other) noexcept
    : pool_(std::move(other.pool_)), bytes_(std::exchange(other.bytes_, 0)) {}

ReadyBlockHold& ReadyBlockHold::operator=(ReadyBlockHold&& other) noexcept {
    if (this != &other) {
        if (pool_)
            pool_->letGoReady(bytes_);
        pool_ = std::move(other.pool_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void DeviceMemoryPool::noteChange() {
    ++changes_;
    kept_.notify_all();
}

bool DeviceMemoryPool::isHeldReady(std::size_t index) const {
    const std::size_t bytes = blocks_[index].bytes;
    return std::find(held_.begin(), held_.end(), bytes) != held_.end() &&
           std::none_of(blocks_.begin() + static_cast<std::ptrdiff_t>(index) + 1, blocks_.end(),
                        [bytes](const Block& block) { return block.bytes == bytes; });
}

bool DeviceMemoryPool::isKeptOrComing(std::size_t bytes) const {
    const auto sized = [bytes](std::size_t size) { return size == bytes; };
    return std::any_of(blocks_.begin(), blocks_.end(),
                       [bytes](const Block& block) { return block.bytes == bytes; }) ||
           std::any_of(toPrepare_.begin(), toPrepare_.end(), sized) ||
           std::any_of(preparing_.begin(), preparing_.end(), sized);
}

bool DeviceMemoryPool::fitsBesideHeld(std::size_t bytes) const {
    std::size_t total = bytes;
    for (auto size = held_.begin(); size != held_.end(); ++size) {
        // Each held size once, and only while a block of it is kept or coming.
        if (*size != bytes && std::find(held_.begin(), size, *size) == size &&
            isKeptOrComing(*size))
            total += *size;
    }
    return total <= budget_->limit() / kLimitShare;
}

std::optional<std::size_t> DeviceMemoryPool::missingHeldSize() const {
    for (const std::size_t bytes : held_) {
        if (!isKeptOrComing(bytes) && fitsBesideHeld(bytes))
            return bytes;
    }
    return std::nullopt;
}

void DeviceMemoryPool::makePrepared(std::size_t bytes) noexcept {
    std::byte* data = allocateZeroed(bytes);
    if (data != nullptr)
        faultIn(data, bytes);
    bool kept = false;
    {
        std::lock_guard guard(mutex_);
        preparing_.erase(std::find(preparing_.begin(), preparing_.end(), bytes));
        // An edit may be waiting for this block (take).
        noteChange();
        if (data != nullptr) {
            try {
                blocks_.push_back({data, bytes, std::chrono::steady_clock::now(), false});
                keptBytes_ += bytes;
                kept = true;
            } catch (const std::bad_alloc&) {
                // Not kept: freed below.
            }
        }
        // Without memory for it, readying again would only fail again.
        readyingPaused_ = readyingPaused_ || data == nullptr;
    }
    if (!kept) {
        release(data, bytes);
        return;
    }
    while (const std::optional<Block> evicted = evictOverLimit())
        release(evicted->data, evicted->bytes);
}

std::byte* DeviceMemoryPool::take(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    // A block of this size asked for but not begun is given up: the caller makes its own as
    // fast as the pool's thread would. One being made is waited for, which takes no longer
    // than making another, and does not hold the memory twice.
    const auto queued = std::find(toPrepare_.begin(), toPrepare_.end(), bytes);
    const bool gaveUp = queued != toPrepare_.end();
    if (gaveUp)
        toPrepare_.erase(queued);
    kept_.wait(lock, [&] {
        return std::find(preparing_.begin(), preparing_.end(), bytes) == preparing_.end();
    });
    // The newest first: its pages are the likeliest to be still there.
    const auto found = std::find_if(blocks_.rbegin(), blocks_.rend(),
                                    [bytes](const Block& block) { return block.bytes == bytes; });
    std::byte* data = nullptr;
    if (found != blocks_.rend()) {
        data = found->data;
        blocks_.erase(std::next(found).base());
        keptBytes_ -= bytes;
        counters_.reusedBytes += bytes;
    }
    if (bytes >= keeping_.minBytes) {
        lastTaken_ = std::chrono::steady_clock::now();
        noteChange();
    }
    lock.unlock();
    if (gaveUp)
        budget_->release(bytes);
    return data;
}

void DeviceMemoryPool::prepareToKeep(std::size_t bytes) noexcept {
    if (bytes < keeping_.minBytes)
        return;
    std::lock_guard guard(mutex_);
    counters_.freshBytes += bytes;
    if (releaser_.joinable())
        return;
    try {
        releaser_ = std::jthread([this](std::stop_token stop) { tendBlocks(stop); });
    } catch (...) {
        // No thread to be had (the address space or the threads are used up): the blocks
        // released meanwhile are freed at once.
    }
}

void DeviceMemoryPool::giveBack(std::byte* data, std::size_t bytes) noexcept {
    if (data == nullptr)
        return;
    if (!keep(data, bytes)) {
        release(data, bytes);
        return;
    }
    // One at a time, so that freeing needs no list of its own; each outside the lock.
    while (const std::optional<Block> evicted = evictOverLimit())
        release(evicted->data, evicted->bytes);
}

bool DeviceMemoryPool::keep(std::byte* data, std::size_t bytes) noexcept {
    if (bytes < keeping_.minBytes)
        return false;
    std::lock_guard guard(mutex_);
    // Without the thread nothing would free the block once its time is up.
    if (!releaser_.joinable())
        return false;
    try {
        blocks_.push_back({data, bytes, std::chrono::steady_clock::now(), false});
    } catch (const std::bad_alloc&) {
        return false;
    }
    keptBytes_ += bytes;
    readyingPaused_ = false;
    noteChange();
    return true;
}

std::optional<DeviceMemoryPool::Block> DeviceMemoryPool::evictOverLimit() noexcept {
    std::lock_guard guard(mutex_);
    if (blocks_.empty() || keptBytes_ <= budget_->limit() / kLimitShare)
        return std::nullopt;
    // A block held ready goes last: it would only be readied again.
    std::size_t evicted = 0;
    while (evicted < blocks_.size() && isHeldReady(evicted))
        ++evicted;
    if (evicted == blocks_.size())
        evicted = 0;
    const Block block = blocks_[evicted];
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(evicted));
    keptBytes_ -= block.bytes;
    return block;
}

bool DeviceMemoryPool::releaseAll() noexcept {
    std::vector<Block> released;
    std::vector<std::size_t> unprepared;
    {
        std::lock_guard guard(mutex_);
        released.swap(blocks_);
        unprepared.swap(toPrepare_);
        keptBytes_ = 0;
        // The device wants the memory: a block held ready is not readied again for now.
        readyingPaused_ = true;
    }
    for (const Block& block : released)
        release(block.data, block.bytes);
    for (const std::size_t bytes : unprepared)
        budget_->release(bytes);
    return !released.empty() || !unprepared.empty();
}

std::size_t DeviceMemoryPool::keptBytes() const {
    std::lock_guard guard(mutex_);
    return keptBytes_;
}

DeviceMemoryPool::Counters DeviceMemoryPool::counters() const {
    std::lock_guard guard(mutex_);
    return counters_;
}

void DeviceMemoryPool::tendBlocks(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (!toPrepare_.empty()) {
            const std::size_t bytes = toPrepare_.back();
            toPrepare_.pop_back();
            preparing_.push_back(bytes);  // its room was reserved by prepare
            lock.unlock();
            makePrepared(bytes);
            lock.lock();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> wake;
        const auto wakeBy = [&wake](std::chrono::steady_clock::time_point time) {
            wake = wake ? std::min(*wake, time) : time;
        };
        for (Block& block : blocks_) {
            const auto offerAt = block.keptAt + kOfferDelay;
            if (block.offered || offerAt >= block.keptAt + keeping_.duration)
                continue;
            if (offerAt > now) {
                wakeBy(offerAt);
                continue;
            }
            // Under the lock: a block taken meanwhile could lose pages its new owner has just
            // written, and one freed meanwhile could belong to someone else by now.
            offerPagesBack(block.data, block.bytes);
            block.offered = true;
        }
        // The oldest block that is not held ready is the next to expire.
        std::size_t expiring = 0;
        while (expiring < blocks_.size() && isHeldReady(expiring))
            ++expiring;
        if (expiring < blocks_.size()) {
            const auto expiry = blocks_[expiring].keptAt + keeping_.duration;
            if (expiry <= now) {
                const Block expired = blocks_[expiring];
                blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(expiring));
                keptBytes_ -= expired.bytes;
                lock.unlock();
                release(expired.data, expired.bytes);
                lock.lock();
                continue;
            }
            wakeBy(expiry);
        }
        if (const std::optional<std::size_t> missing = missingHeldSize();
            missing && !readyingPaused_) {
            const auto due = lastTaken_ + keeping_.readyAgainAfter;
            if (due <= now) {
                // In the same step as finding it missing: a size held meanwhile cannot be
                // readied beside it.
                readyingPaused_ = !queuePrepared(*missing);
                continue;
            }
            wakeBy(due);
        }
        // A change (a block kept or taken, a hold, a request) may bring its own times forward.
        const std::uint64_t seen = changes_;
        const auto changed = [this, seen] { return changes_ != seen; };
        if (wake)
            kept_.wait_until(lock, stop, *wake, changed);
        else
            kept_.wait(lock, stop, changed);
    }
}

void DeviceMemoryPool::release(std::byte* data, std::size_t bytes) noexcept {
    std::free(data);
    budget_->release(bytes);
}

}  // namespace velvik::gpu
