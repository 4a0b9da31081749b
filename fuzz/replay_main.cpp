// Runs the fuzz target over files and folders, for builds without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Hands one file's bytes to the target in a single call, as libFuzzer would. An empty file goes in
// with size 0, which the target returns from at once, and it still counts as replayed.
void replay(const std::filesystem::path& path, std::size_t& count)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++count;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path root(argv[i]);
        // A path that is not a folder is replayed directly, without the regular-file test that
        // folder entries get.
        if (!std::filesystem::is_directory(root)) {
            replay(root, count);
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) replay(entry.path(), count);
        }
    }
    std::printf("replayed %zu inputs\n", count);
    // Replaying nothing exits with 1, so an empty folder does not pass for success.
    return count > 0 ? 0 : 1;
}
