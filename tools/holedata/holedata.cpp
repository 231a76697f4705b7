// holedata: the course's hole data file "<course>_holes.dat" from its text
// form (HoleDataText.h) in either byte order, and back.
//
// Usage: holedata build <text> <out.dat> [--big]
//        holedata dump <in.dat> [<out.txt>]     (to standard output without a name)

#include "tools/holedata/HoleDataText.h"

#include "tools/common/ToolWriter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const bool build = argc >= 4 && argc <= 5 && std::strcmp(argv[1], "build") == 0 &&
                       (argc == 4 || std::strcmp(argv[4], "--big") == 0);
    const bool dump = argc >= 3 && argc <= 4 && std::strcmp(argv[1], "dump") == 0;
    if (!build && !dump) {
        std::fprintf(stderr, "usage: holedata build <text> <out.dat> [--big]\n"
                             "       holedata dump <in.dat> [<out.txt>]\n");
        return 2;
    }
    std::vector<uint8_t> in;
    if (!tools::ReadFile(argv[2], &in)) {
        std::fprintf(stderr, "holedata: cannot read %s\n", argv[2]);
        return 1;
    }
    tSHHoleFile file;
    if (build) {
        std::string error;
        if (!HoleDataText_Parse(std::string(in.begin(), in.end()), &file, &error)) {
            std::fprintf(stderr, "holedata: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        return tools::WriteFile(argv[3], SHHoleFile_Write(file, argc == 5)) ? 0 : 1;
    }
    if (!SHHoleFile_Read(in.data(), in.size(), &file, argv[2])) {
        std::fprintf(stderr, "holedata: %s is not a whole hole data file\n", argv[2]);
        return 1;
    }
    const std::string text = HoleDataText_Print(file);
    if (argc == 4)
        return tools::WriteFile(argv[3], std::vector<uint8_t>(text.begin(), text.end())) ? 0 : 1;
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
