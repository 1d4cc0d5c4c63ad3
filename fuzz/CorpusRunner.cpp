// The driver of a fuzz target in builds without libFuzzer: feeds every file of the folders
// named on the command line to the target, then a fixed number of deterministic mutations of
// each (bit flips, byte changes, truncations, duplicated ranges), so that a normal test run
// exercises the target on broken input too. Bounded: at most kMutationsPerFile per file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

constexpr int kMutationsPerFile = 200;

std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::mt19937& random) {
    if (bytes.empty())
        return bytes;
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        switch (pick(4)) {
            case 0:
                bytes[pick(bytes.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
                break;
            case 1:
                bytes[pick(bytes.size())] = static_cast<std::uint8_t>(pick(256));
                break;
            case 2:
                bytes.resize(pick(bytes.size()) + 1);
                break;
            default: {
                const std::size_t from = pick(bytes.size());
                const std::size_t length = std::min<std::size_t>(pick(64) + 1, bytes.size() - from);
                const std::vector<std::uint8_t> range(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                      bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size())),
                             range.begin(), range.end());
            }
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::mt19937 random(1234);
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                                  std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            for (int m = 0; m < kMutationsPerFile; ++m) {
                const std::vector<std::uint8_t> mutated = mutate(bytes, random);
                LLVMFuzzerTestOneInput(mutated.data(), mutated.size());
            }
            ++files;
        }
    }
    std::printf("ran %d corpus files with %d mutations each\n", files, kMutationsPerFile);
    return files > 0 ? 0 : 1;
}
