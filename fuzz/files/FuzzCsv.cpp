// Reads the input as a CSV table, with every option.
#include "PXCSVFile.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Reads the same bytes twice, once with no options and once with both, and asks for each cell as
// text, integer and float.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (uint32_t options : {0u, uint32_t(tCSVFile::kStripQuotes | tCSVFile::kSkipHashRows)}) {
        tCSVFile csv(options);
        if (!csv.OpenMemory(data, uint32_t(size)))
            continue;
        char cell[32];
        int32_t i;
        float f;
        // The cell loop includes CellCount() itself, so a row of 3 cells is also asked for index
        // 3.
        while (csv.NextRow())
            for (uint32_t c = 0; c <= csv.CellCount(); ++c) {
                csv.GetCell(c, cell, sizeof cell);
                csv.GetInt(c, &i);
                csv.GetFloat(c, &f);
            }
    }
    return 0;
}
