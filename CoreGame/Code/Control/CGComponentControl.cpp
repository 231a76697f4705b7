#include "CoreGame/Code/Control/CGComponentControl.h"

#include <cstdio>

tCGComponentControl::tCGComponentControl(tCGEntity* owner) : tCGComponentFamily<tCGComponentControl>(owner) {}

tCGComponentControl::~tCGComponentControl()
{
    for (tCGControlItem* item : m_items)
        delete item;
    m_items.clear();
}

void tCGComponentControl::DebugText(unsigned line, char* buffer, size_t size) const
{
    if (line == 0) {
        std::snprintf(buffer, size, "Active:%s", m_active ? "on" : "off");
        return;
    }
    unsigned n = 1;
    for (const tCGControlItem* item : m_items) {
        if (n++ == line) {
            item->Describe(buffer, size);
            return;
        }
    }
}

bool tCGComponentControl::HandleEvent(tCGHash id, void* data)
{
    for (tCGControlItem* item : m_items)
        if (item->HandleEvent(id, data))
            return true;
    return false;
}

tCGControlItem* tCGComponentControl::AddItem(tCGControlItem* item)
{
    m_items.push_back(item);
    return item;
}

tCGControlItem* tCGComponentControl::FindItem(tCGHash id) const
{
    for (tCGControlItem* item : m_items)
        if (item->GetControlId() == id)
            return item;
    return nullptr;
}

tCGControlItem* tCGComponentControl::FlagItemForRemoval(tCGHash id)
{
    tCGControlItem* item = FindItem(id);
    if (item)
        item->FlagForRemoval();
    return item;
}

void tCGComponentControl::Tick(float dt, bool paused)
{
    if (!m_active)
        return;
    if (paused && !m_runWhilePaused)
        return;
    // An item may kill this entity and delete the dead at once (ending a
    // game does). The reference keeps the entity, this component and its
    // items alive until the walk is over; the next deletion pass takes it.
    tCGEntity* owner = GetEntity();
    owner->AddRef();
    // A list keeps the walk valid while Run appends items; those run this tick.
    for (auto it = m_items.begin(); it != m_items.end();) {
        tCGControlItem* item = *it;
        if (item->IsFlaggedForRemoval()) {
            it = m_items.erase(it);
            delete item;
            continue;
        }
        if ((!paused || item->RunsWhilePaused()) && item->IsEnabled())
            item->Run(dt);
        // Advanced after the run, so items that Run appended are reached.
        ++it;
    }
    owner->DropRef();
}

// The component being ticked is held by its entity's reference; any other
// component may leave the family list meanwhile without upsetting the walk.
void CGComponentControl_TickAll(float dt, bool paused)
{
    for (auto* entry : tCGComponentControl::GetFamilyList()) {
        tCGComponentControl* control = tCGComponentControl::Member(entry);
        if (!control->GetEntity()->IsDead())
            control->Tick(dt, paused);
    }
}
