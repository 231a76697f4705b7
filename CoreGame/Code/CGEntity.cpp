#include "CoreGame/Code/CGEntity.h"

#include "CoreGame/Code/CGClock.h"

namespace {

// Created on first use and never destroyed: entities may be created by any
// module's start-up step and may outlive static destruction.
tCGEntityList& EntityList()
{
    static tCGEntityList* list = new tCGEntityList;
    return *list;
}

constexpr uint32_t kComponentHeapFlags = 0x80000000u;

}  // namespace

uint32_t CGComponent_GetHeapFlags()
{
    return kComponentHeapFlags;
}

const tCGEntityList& CGEntity_GetList()
{
    return EntityList();
}

tCGEntity::tCGEntity(tCGHash name) : m_name(name)
{
    EntityList().push_back(this);
}

tCGEntity::~tCGEntity()
{
    // One at a time, so a component's destructor that looks at its siblings
    // only ever sees components that still exist.
    while (!m_components.empty()) {
        auto first = m_components.begin();
        tCGComponent* component = first->second;
        m_components.erase(first);
        delete component;
    }
}

void tCGEntity::Release()
{
    for (auto& entry : m_components)
        entry.second->Release();
}

bool tCGEntity::SetProperty(const char* name, const char* value)
{
    for (auto& entry : m_components)
        if (entry.second->SetProperty(name, value))
            return true;
    return false;
}

bool tCGEntity::HandleMessage(tCGHash, void*)
{
    return false;
}

void tCGEntity::Kill()
{
    if (m_dead)
        return;
    Release();
    m_dead = true;
}

bool tCGEntity::SendEvent(tCGHash id, void* data)
{
    if (HandleMessage(id, data))
        return true;
    for (auto& entry : m_components)
        if (entry.second->HandleEvent(id, data))
            return true;
    return false;
}

tCGComponent* tCGEntity::FindComponent(tCGHash familyId) const
{
    auto it = m_components.find(familyId);
    return it == m_components.end() ? nullptr : it->second;
}

void tCGEntity::AddComponentAs(tCGHash familyId, tCGComponent* component)
{
    auto [it, inserted] = m_components.try_emplace(familyId, component);
    if (!inserted && it->second != component) {
        tCGComponent* old = it->second;
        it->second = component;
        delete old;
    }
    for (auto& entry : m_components)
        if (entry.second != component)
            entry.second->OnComponentAdded(component);
}

tCGEntity* CGEntity_Find(tCGHash name)
{
    for (tCGEntity* entity : EntityList())
        if (!entity->IsDead() && entity->GetName() == name)
            return entity;
    return nullptr;
}

bool CGEntity_DeleteDeadEntities(uint32_t budgetMs, uint32_t interval)
{
    const uint64_t start = CGClock_Microseconds();
    bool deleted = false;
    uint32_t counter = 0;
    tCGEntityList& list = EntityList();
    for (auto it = list.begin(); it != list.end();) {
        tCGEntity* entity = *it;
        if (entity->IsDead() && entity->GetRefCount() == 0) {
            deleted = true;
            // Unlinked first: what the destructor does can never reach it.
            it = list.erase(it);
            delete entity;
        } else {
            ++it;
        }
        // An interval of 0 is taken as 1 rather than dividing by zero.
        if ((interval == 0 || counter % interval == 0) && deleted) {
            const uint64_t elapsedMs = (CGClock_Microseconds() - start) / 1000u;
            if (elapsedMs > budgetMs)
                return deleted;
        }
        ++counter;
    }
    return deleted;
}
