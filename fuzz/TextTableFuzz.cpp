// Loads arbitrary bytes as a compiled text table and as text records, and
// looks every key up.

#include "PXText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tPXTextTable table;
    if (table.LoadFromMemory(data, size)) {
        for (int32_t k = 0; k < table.KeyCount(); ++k) {
            int32_t id = -1;
            const char* key = table.GetKey(k, &id);
            table.Find(key);
            for (int32_t v = 0; v <= table.VariantCount(id); ++v)
                table.Get(id, v);
        }
    }
    tPXText text;
    if (text.ReadRecordsFromMemory(reinterpret_cast<const char*>(data), size))
        text.Lookup("okay");
    tPXText fixed(64, 4);
    fixed.ReadRecordsFromMemory(reinterpret_cast<const char*>(data), size);
    fixed.Lookup("okay");
    return 0;
}
