// Fuzz target: an environment's tree list. Every name is non-empty, holds no
// line break and comes from the text in order.

#include "Shared/Components/SHArborComponent.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const std::vector<std::string> names = tSHArborComponent::SplitTreeList(text, size);
    size_t at = 0;
    for (const std::string& name : names) {
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
            std::abort();
        while (at < size && (text[at] == '\r' || text[at] == '\n'))
            ++at;
        if (at + name.size() > size || std::memcmp(text + at, name.data(), name.size()) != 0)
            std::abort();
        at += name.size();
    }
    while (at < size && (text[at] == '\r' || text[at] == '\n'))
        ++at;
    if (at != size)
        std::abort();
    return 0;
}
