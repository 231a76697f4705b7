// Fuzz target: the course's hole data file. Whatever is read is written in
// both byte orders; both must read back to values that write the same bytes.

#include "Shared/Course/SHHoleFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tSHHoleFile file;
    if (!SHHoleFile_Read(data, size, &file))
        return 0;
    const std::vector<uint8_t> little = SHHoleFile_Write(file, false);
    for (bool big : {false, true}) {
        const std::vector<uint8_t> bytes = big ? SHHoleFile_Write(file, true) : little;
        tSHHoleFile again;
        if (!SHHoleFile_Read(bytes.data(), bytes.size(), &again))
            std::abort();
        const std::vector<uint8_t> twice = SHHoleFile_Write(again, false);
        tSHHoleFile third;
        if (!SHHoleFile_Read(twice.data(), twice.size(), &third) || SHHoleFile_Write(third, false) != twice)
            std::abort();
        if (again.splines.size() != file.splines.size() || again.objects.size() != file.objects.size() ||
            again.foliage.size() != file.foliage.size())
            std::abort();
    }
    return 0;
}
