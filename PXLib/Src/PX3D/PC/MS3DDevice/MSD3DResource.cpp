#include "MSD3DResource.h"

namespace {
MSD3DResource* g_oldest = nullptr;
MSD3DResource* g_newest = nullptr;
int32_t g_count = 0;
}  // namespace

MSD3DResource::MSD3DResource(const char*)
{
    m_older = g_newest;
    if (g_newest)
        g_newest->m_newer = this;
    else
        g_oldest = this;
    g_newest = this;
    ++g_count;
}

MSD3DResource::~MSD3DResource()
{
    if (m_older)
        m_older->m_newer = m_newer;
    else
        g_oldest = m_newer;
    if (m_newer)
        m_newer->m_older = m_older;
    else
        g_newest = m_older;
    --g_count;
}

void MSD3DResource_RestoreAll(int32_t reason)
{
    for (MSD3DResource* r = g_oldest; r;) {
        MSD3DResource* next = r->m_newer;
        r->OnDeviceReset(reason);
        r = next;
    }
}

void MSD3DResource_InvalidateAll(int32_t reason)
{
    for (MSD3DResource* r = g_newest; r;) {
        MSD3DResource* next = r->m_older;
        r->OnDeviceLost(reason);
        r = next;
    }
}

MSD3DResource* MSD3DResource_CheckAll()
{
    // Nothing on the list holds the device back from release.
    return nullptr;
}

int32_t MSD3DResource_GetCount()
{
    return g_count;
}

MSD3DResource* MSD3DResource_GetOldest()
{
    return g_oldest;
}

MSD3DResource* MSD3DResource_GetNewest()
{
    return g_newest;
}
