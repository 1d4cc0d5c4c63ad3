#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace velvik {

// One block of address space that the chunks of a large compression are cut from, filled from
// its start, in huge pages past its first two megabytes: a chunk of its own each would be a
// fresh mapping whose pages fault in one by one as it is written, and an unmapping when it goes,
// and those cost several times the compression itself. Only the pages written are ever taken
// from the system. Thread-safe.
class ChunkMemory {
public:
    // A block of bytes of address space; null when none can be had.
    static std::shared_ptr<ChunkMemory> reserve(std::size_t bytes) noexcept;
    ~ChunkMemory();
    ChunkMemory(const ChunkMemory&) = delete;
    ChunkMemory& operator=(const ChunkMemory&) = delete;

    // bytes of the block, after those taken before; null when it has no room left.
    char* take(std::size_t bytes) noexcept;
    bool holds(const void* data) const noexcept;
    // Gives back the address space and memory past the bytes taken so far. No take may run
    // meanwhile.
    void trim() noexcept;

private:
    ChunkMemory(char* data, std::size_t size) : data_(data), size_(size) {}

    char* const data_;
    std::atomic<std::size_t> size_;
    std::atomic<std::size_t> used_{0};
};

// Allocates a chunk's bytes from its ChunkMemory while there is room, and from the heap
// otherwise (and always without one). Memory from the block goes with the block.
template <class T>
class ChunkAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    ChunkAllocator() noexcept = default;
    explicit ChunkAllocator(std::shared_ptr<ChunkMemory> memory) noexcept
        : memory_(std::move(memory)) {}
    template <class U>
    ChunkAllocator(const ChunkAllocator<U>& other) noexcept : memory_(other.memory()) {}

    T* allocate(std::size_t count) {
        if (memory_) {
            if (char* data = memory_->take(count * sizeof(T)))
                return reinterpret_cast<T*>(data);
        }
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* data, std::size_t count) noexcept {
        if (memory_ && memory_->holds(data))
            return;
        std::allocator<T>().deallocate(data, count);
    }
    // A copy of a chunk is its own, on the heap.
    ChunkAllocator select_on_container_copy_construction() const noexcept { return {}; }
    const std::shared_ptr<ChunkMemory>& memory() const noexcept { return memory_; }

    template <class U>
    bool operator==(const ChunkAllocator<U>& other) const noexcept {
        return memory_ == other.memory();
    }

private:
    std::shared_ptr<ChunkMemory> memory_;
};

// Pixel bytes compressed with the LZ4 block format in independent chunks, so that both
// directions spread over several cores. Chunk i holds the raw bytes
// [i x kCompressionChunkBytes, min(rawSize, (i + 1) x kCompressionChunkBytes)).
struct CompressedPixels {
    struct Chunk {
        // LZ4 block, or the raw bytes when stored
        std::vector<char, ChunkAllocator<char>> bytes;
        bool stored = false;  // the chunk did not shrink (or could not be encoded); bytes are raw
        // A digest of an LZ4 block's bytes as the encoder wrote them: bytes that still match it
        // are a complete block, so decoding can skip checking the block's structure, which
        // costs about as much as decoding it. Any other bytes are checked in full.
        std::uint64_t digest = 0;
    };

    std::size_t rawSize = 0;
    std::vector<Chunk> chunks;
    // What the chunks of a large compression are cut from; null for a small one.
    std::shared_ptr<ChunkMemory> memory;

    // Bytes held by the chunks.
    std::size_t compressedSize() const;
};

inline constexpr std::size_t kCompressionChunkBytes = std::size_t{1} << 20;

// count rows of length bytes each, row r starting at data + r x stride (stride >= length), as
// a texture region's rows lie in the texture. Their raw bytes are the rows one after another,
// so that a region is compressed and restored in place, without a packed copy.
template <class Byte>
struct ByteRows {
    Byte* data = nullptr;
    std::size_t length = 0;
    std::size_t stride = 0;
    std::size_t count = 0;

    std::size_t packedSize() const { return length * count; }
};
using ConstByteRows = ByteRows<const std::byte>;
using MutableByteRows = ByteRows<std::byte>;

// Compresses rows in parallel (on the task arena of the calling thread), reading them where
// they lie. The result never holds more than their packed size: a chunk the encoder cannot
// shrink is kept raw. Throws std::bad_alloc when the chunks cannot be allocated.
//
// When given, abandoned is asked before each chunk: once it answers true the chunks not yet
// begun are skipped, so that work nobody waits for any more ends early. The result is then
// incomplete and must be dropped.
CompressedPixels compressPixels(ConstByteRows rows,
                                const std::function<bool()>& abandoned = nullptr);
CompressedPixels compressPixels(std::span<const std::byte> raw);
// compressPixels that can be taken up again: compresses into result the chunks it does not
// hold yet (every chunk of an empty result, which it sizes for rows first), so that work
// stopped by abandoned continues later from where it stopped, with the same rows. A chunk
// not yet compressed has no bytes. Throws std::bad_alloc as compressPixels does.
void compressMissingChunks(ConstByteRows rows, CompressedPixels& result,
                           const std::function<bool()>& abandoned);
// Whether compressing rows would save at least an eighth of their bytes, judged from a few of
// their chunks spread evenly over them (always true for a few chunks' worth). Pixels that
// barely shrink (photographs of 16 bits a channel, noise) are better kept as they are than
// copied into chunks of the same size at the cost of the cores and memory an edit wants.
// When sampled is given, the chunks compressed to judge are kept in it (sized for rows first
// when empty, as compressMissingChunks sizes it), so that its compression need not make them
// again.
bool compressionPays(ConstByteRows rows, CompressedPixels* sampled = nullptr);
// Whether every chunk of compressed has been compressed.
bool holdsEveryChunk(const CompressedPixels& compressed);

// Decodes every chunk in parallel into rows, whose packed size must be exactly
// compressed.rawSize. Every chunk is checked before any byte is written: false, with rows
// untouched, when the size differs or a chunk does not decode to its full length.
bool decompressPixels(const CompressedPixels& compressed, MutableByteRows rows);
bool decompressPixels(const CompressedPixels& compressed, std::span<std::byte> out);

}  // namespace velvik
