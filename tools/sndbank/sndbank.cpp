// sndbank: writes an "EID" effect bank or the platform file "PC.PXF" from its
// text form (see docs/FORMATS.md).
//   sndbank TEXT OUT
// A text of "effect" entries makes a bank, one of "module" entries the
// platform file. On any error nothing is written and the exit code is 1.
#include "tools/common/ToolWriter.h"
#include "tools/soundtool/SoundWriter.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sndbank TEXT OUT\n");
        return 2;
    }
    std::vector<uint8_t> text;
    if (!tools::ReadFile(argv[1], &text))
        return 1;
    std::vector<tools::sound::Entry> entries;
    bool platform = false;
    std::string error;
    if (!tools::sound::ParseEntries(std::string(text.begin(), text.end()), &entries, &platform, &error)) {
        std::fprintf(stderr, "sndbank: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const auto bytes = platform ? tools::sound::WritePlatform(entries) : tools::sound::WriteBank(entries);
    return tools::WriteFile(argv[2], bytes) ? 0 : 1;
}
