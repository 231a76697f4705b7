#include "PXSnd.h"

#include "VRMem.h"

#include <cstring>

namespace {
constexpr int kHandles = 256;
tPXSnd* g_sound = nullptr;
}  // namespace

tPXSndNull::tPXSndNull()
{
    m_handles = static_cast<uint32_t*>(VRMem_Alloc(kHandles * sizeof(uint32_t), VRMEM_TYPE_NORMAL | VRMEM_ZERO, __LINE__, __FILE__));
}

tPXSndNull::~tPXSndNull()
{
    if (m_handles)
        VRMem_Free(m_handles);
}

void tPXSndNull::PauseGroup(int32_t /*group*/, int32_t pause)
{
    m_paused = pause != 0;
}

bool tPXSndNull::IsPaused(int32_t /*group*/) const
{
    return m_paused;
}

tPXSnd* PXSnd_GetInstance()
{
    if (!g_sound)
        g_sound = new tPXSndNull;
    return g_sound;
}

void PXSnd_Delete(tPXSnd* sound)
{
    g_sound = nullptr;
    delete sound;
}
