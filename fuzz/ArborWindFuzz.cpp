// Fuzz target: the forest's wind parameter file. Whatever the text, the
// counts stay inside what the tree effect holds and a step of the wind after
// the load keeps its strength in [0, 1].

#include "Arbor/CommonSource/ArborWind2.h"
#include "Arbor/CommonSource/ArbReport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ArbSetReportHook([](EArbReport, const char*) {});
    CArborWind2 wind;
    wind.LoadFromText(reinterpret_cast<const char*>(data), size);
    const unsigned matrices = wind.GetNumWindMatrices();
    const int angles = wind.GetNumLeafAngles();
    if (matrices < 1 || matrices > unsigned(CArborWind2::kMaxWindMatrices) || angles < 1 ||
        angles > CArborWind2::kMaxLeafAngles)
        std::abort();
    wind.SetWindStrengthAndDirection(1.0f, 1.0f, 0.5f, 0.0f);
    wind.Advance(0.05f, true);
    wind.Advance(0.10f, true);
    const float strength = wind.GetFinalStrength();
    if (!(strength >= 0.0f && strength <= 1.0f) || !wind.GetWindMatrix(matrices - 1) || wind.GetWindMatrix(matrices))
        std::abort();
    ArbSetReportHook(nullptr);
    return 0;
}
