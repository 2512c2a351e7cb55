// Replays saved fuzz inputs without libFuzzer: every file under the folders
// given on the command line goes through the target once.
#include "FuzzTarget.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Folders are replayed in argument order. A non-folder stops the run with status 1, even after
// earlier folders were already replayed.
int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path folder(argv[i]);
        if (!std::filesystem::is_directory(folder)) {
            std::fprintf(stderr, "not a folder: %s\n", argv[i]);
            return 1;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            // README.md files describe the corpus and are not inputs. Directories and other
            // non-regular entries are skipped as well.
            if (!entry.is_regular_file() || entry.path().filename() == "README.md") {
                continue;
            }
            std::ifstream file(entry.path(), std::ios::binary);
            // The whole file is read as raw bytes. An empty file gives size 0, which the targets
            // accept.
            const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    // Finding no inputs at all counts as a failure, so an empty or wrong corpus path does not pass
    // unnoticed.
    return replayed > 0 ? 0 : 1;
}
