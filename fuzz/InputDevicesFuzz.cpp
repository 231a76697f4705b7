// Reads arbitrary bytes as "InputDevices.txt" and lets a pad with six axes
// choose its control map from every description (by name, and as "Default").

#include "PXLib/Src/PXInput/PC/MSInput.h"
#include "PXLib/Src/PXInput/Shared/PXPadDescription.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    tPXPadDescription* list = PXPadDescription_Parse(text.data(), text.size());
    tPadDevice pad;
    pad.m_axisCount = 6;
    for (int k = 0; k < 6; ++k) {
        pad.m_axes[k].kind = plat::input::AxisKind(k);
        pad.m_axes[k].offset = uint32_t(4 * k);
        std::snprintf(pad.m_axes[k].name, sizeof pad.m_axes[k].name, "Axis %d", k);
    }
    pad.m_acquired = 1;
    for (const tPXPadDescription* d = list; d; d = d->next) {
        pad.ChooseMap(d->name, list);
        for (int32_t id = 0; id < 80; ++id)
            pad.ControlName(id);
        for (int32_t i = 0; i < kPXInputCount; ++i)
            pad.Value(pad.m_controlMap[i]);
        pad.FirstPressed(nullptr);
    }
    pad.ChooseMap("Default", list);
    PXPadDescription_Free(list);
    return 0;
}
