/*
 * Thin access to the device settings held by PXD3D_Globals(): the highest multisample type on
 * offer, and the windowed state, as requested and as in force.
 */
#include "PXScreenModes.h"

#include "PXLib/Src/PXScreen/PC/msd3d.h"

#include <algorithm>

int32_t PXScreen_GetAntiAliasLimit()
{
    const CD3DSettingsHalf& h = PXD3D_Globals().settings.InForce();
    if (!h.combo)
        return 0;
    uint32_t limit = 0;
    for (uint32_t s = 0; s < h.combo->multiSampleTypes.Count(); ++s)
        limit = std::max(limit, *static_cast<const uint32_t*>(h.combo->multiSampleTypes.GetAt(s)));
    return int32_t(limit);
}

void PXScreen_SetWindowed(bool windowed)
{
    // The request is inverted: windowed passes 0, full screen 1.
    PXD3D_Globals().SetWindowedRequest(windowed ? 0 : 1);
}

bool PXScreen_GetWindowed()
{
    return PXD3D_Globals().settings.windowed;
}
