// Feeds arbitrary text to the condition evaluator with three registered
// variables, one of them NaN; every answer must come without a crash.

#include "Shared/Course/SHCondition.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class tFuzzVariable : public tSHConditionVariable {
public:
    tFuzzVariable(const char* name, float value) : tSHConditionVariable(name), m_value(value) {}
    float GetValue(int argument) override { return m_value + float(argument & 1); }

private:
    float m_value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tFuzzVariable a("A", 1.0f), b("B", -2.5f), n("N", std::nanf(""));
    const std::string text(reinterpret_cast<const char*>(data), size);
    volatile bool r = SHCondition_Evaluate(text.c_str(), int(size));
    (void)r;
    return 0;
}
