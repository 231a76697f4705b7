// Parses the input as an INI file and walks what it read.
#include "PXIni.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tPXIni ini;
    ini.LoadText(reinterpret_cast<const char*>(data), size);
    for (tPXIni::tSection* s = ini.First(); s; s = s->Next())
        for (tPXIni::tVariable* v = s->First(); v; v = v->Next()) {
            v->GetInt();
            v->GetFloat();
        }
    return 0;
}
