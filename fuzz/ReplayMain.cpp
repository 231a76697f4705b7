// Replays a fuzz target's corpus: `fuzz_replay TARGET FOLDER...` feeds every
// file under the folders once to that target's entry point. A crash fails the
// test; so does a target this program does not hold.
#include "fuzz/ReplayTargets.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TARGET [FOLDER...]\n", argv[0]);
        return 2;
    }
    int (*entry)(const uint8_t*, size_t) = nullptr;
    for (size_t t = 0; t < kWfReplayTargetCount; ++t) {
        if (std::strcmp(kWfReplayTargets[t].name, argv[1]) == 0)
            entry = kWfReplayTargets[t].entry;
    }
    if (!entry) {
        std::fprintf(stderr, "%s: no fuzz target \"%s\"\n", argv[0], argv[1]);
        return 2;
    }
    size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        std::error_code ec;
        if (!std::filesystem::exists(argv[i], ec))
            continue;
        for (const auto& entryFile : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
            if (!entryFile.is_regular_file())
                continue;
            std::ifstream in(entryFile.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            entry(bytes.data(), bytes.size());
            ++count;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
