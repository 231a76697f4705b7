// Reads arbitrary bytes with the text reader: all tokens, then the lines of
// the same text after a rewind, and a nested text between.

#include "PXTextReader.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    size_t sum = 0;
    PXTextReader_OpenMemory(text, size);
    while (const char* t = PXTextReader_NextToken())
        sum += std::strlen(t);
    PXTextReader_OpenMemory(text, size / 2);
    while (const char* l = PXTextReader_NextLine())
        sum += std::strlen(l);
    PXTextReader_Restore();
    PXTextReader_Rewind();
    while (const char* l = PXTextReader_NextLine())
        sum += std::strlen(l);
    (void)sum;
    return 0;
}
