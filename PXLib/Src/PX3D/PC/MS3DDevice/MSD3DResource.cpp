#include "MSD3DResource.h"

#include <mutex>

namespace {
// Resources are made on the loading thread too (models, bitmaps) while the
// main thread makes and walks its own: the list is the lock's. Recursive: a
// resource's reset may make or drop others.
std::recursive_mutex& ResourceListLock()
{
    static std::recursive_mutex lock;
    return lock;
}
MSD3DResource* g_oldest = nullptr;
MSD3DResource* g_newest = nullptr;
int32_t g_count = 0;

// The resources the walks in progress visit next. A callback may drop the
// last reference of another resource (a model's reset rebinding a texture):
// a resource leaving the list moves any walk that was to visit it past it.
struct tResourceWalk {
    MSD3DResource* next;
    bool towardNewer;
    tResourceWalk* outer;
};
tResourceWalk* g_walks = nullptr;
}  // namespace

MSD3DResource::MSD3DResource(const char*)
{
    std::lock_guard<std::recursive_mutex> lock(ResourceListLock());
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
    std::lock_guard<std::recursive_mutex> lock(ResourceListLock());
    for (tResourceWalk* w = g_walks; w; w = w->outer)
        if (w->next == this)
            w->next = w->towardNewer ? m_newer : m_older;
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

// The walks take the lock only to step: a resource's callback may reach
// locks (the shader compiler's) under which resources are dropped.
void MSD3DResource_RestoreAll(int32_t reason)
{
    std::unique_lock<std::recursive_mutex> lock(ResourceListLock());
    tResourceWalk walk{nullptr, true, g_walks};
    g_walks = &walk;
    for (MSD3DResource* r = g_oldest; r; r = walk.next) {
        walk.next = r->m_newer;
        lock.unlock();
        r->OnDeviceReset(reason);
        lock.lock();
    }
    g_walks = walk.outer;
}

void MSD3DResource_InvalidateAll(int32_t reason)
{
    std::unique_lock<std::recursive_mutex> lock(ResourceListLock());
    tResourceWalk walk{nullptr, false, g_walks};
    g_walks = &walk;
    for (MSD3DResource* r = g_newest; r; r = walk.next) {
        walk.next = r->m_older;
        lock.unlock();
        r->OnDeviceLost(reason);
        lock.lock();
    }
    g_walks = walk.outer;
}

MSD3DResource* MSD3DResource_CheckAll()
{
    // Nothing on the list holds the device back from release.
    return nullptr;
}

int32_t MSD3DResource_GetCount()
{
    std::lock_guard<std::recursive_mutex> lock(ResourceListLock());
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
