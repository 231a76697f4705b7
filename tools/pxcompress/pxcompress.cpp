// pxcompress -c|-d IN OUT: one engine-compressor stream per file.
#include "PXCompress.h"
#include "tools/common/ToolWriter.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Packs or unpacks one file held whole in memory and writes the output only once the conversion
// has succeeded; exit code 2 means wrong arguments, 1 a failed read, conversion or write.
int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "-c") != 0 && std::strcmp(argv[1], "-d") != 0)) {
        std::fprintf(stderr, "usage: pxcompress -c|-d IN OUT\n");
        return 2;
    }
    std::vector<uint8_t> in;
    if (!tools::ReadFile(argv[2], &in))
        return 1;
    std::vector<uint8_t> out;
    if (argv[1][1] == 'c') {
        // Keeps the input plus an eighth plus 16 bytes within 0x7FFFFFFF, the largest signed
        // 32-bit size.
        if (in.size() > 0x7FFFFFFFu - in.size() / 8 - 16) {
            std::fprintf(stderr, "%s is too large\n", argv[2]);
            return 1;
        }
        out.resize(PXCompress_Bound(in.size()));
        uint32_t length = 0;
        // An empty input skips the compressor and leaves length at 0, so the output is an empty
        // file.
        if (!in.empty() &&
            !PXCompress_Compress(in.data(), uint32_t(in.size()), out.data(), &length, 10, nullptr, nullptr, nullptr)) {
            std::fprintf(stderr, "cannot compress %s\n", argv[2]);
            return 1;
        }
        out.resize(length);
    } else {
        // Measuring first rejects a malformed stream and gives the exact size to allocate.
        const int64_t size = PXCompress_MeasureDecompressed(in.data(), in.size());
        if (size < 0) {
            std::fprintf(stderr, "%s is not a valid compressed stream\n", argv[2]);
            return 1;
        }
        out.resize(size_t(size));
        if (size > 0 && !PXCompress_Decompress(in.data(), in.size(), out.data(), size, nullptr)) {
            std::fprintf(stderr, "%s is not a valid compressed stream\n", argv[2]);
            return 1;
        }
    }
    return tools::WriteFile(argv[3], out) ? 0 : 1;
}
