// Feeds arbitrary text to particletool's reader; every description that
// compiles is described again from its bytes, which must succeed and compile
// back to the same bytes.
#include "tools/particletool/ParticleText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ast::FileBuilder first;
    std::string error;
    if (!particles::CompileText(text, first, &error))
        return 0;
    std::string described;
    if (!particles::DescribeFile(first.Bytes(), &described, &error))
        std::abort();
    ast::FileBuilder second;
    if (!particles::CompileText(described, second, &error) || second.Bytes() != first.Bytes())
        std::abort();
    return 0;
}
