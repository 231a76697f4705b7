#pragma once
// tCGEntity: a named container of components, one per family, and the global
// registry: name lookup, event and property dispatch, and the budgeted
// deletion of killed entities.

#include "CoreGame/Code/CGAlloc.h"
#include "CoreGame/Code/CGComponent.h"
#include "CoreGame/Code/CGHash.h"

class tCGComponentScript;

class tCGEntity {
public:
    using tComponentMap = tCGMap<tCGHash, tCGComponent*>;

    // Appends the entity to the global list; the deletion pass is the only
    // code that removes and deletes it, so entities live on the heap.
    explicit tCGEntity(tCGHash name);
    tCGEntity(const tCGEntity&) = delete;
    tCGEntity& operator=(const tCGEntity&) = delete;

    // Deletes the components in map order. Only the deletion pass calls it.
    virtual ~tCGEntity();
    // Releases every component, in map order.
    virtual void Release();
    // Offers the property to the components in map order.
    virtual bool SetProperty(const char* name, const char* value);
    // The entity's own look at an event, before its components.
    virtual bool HandleMessage(tCGHash id, void* data);

    // Releases the components and marks the entity dead; once only.
    void Kill();
    bool IsDead() const { return m_dead; }
    void GetName(tCGHash& out) const { out = m_name; }
    tCGHash GetName() const { return m_name; }

    // References that keep a killed entity from being deleted.
    void AddRef() { ++m_refCount; }
    void DropRef() { --m_refCount; }
    int32_t GetRefCount() const { return m_refCount; }

    // Entity first, then components in ascending family id; the first taker
    // ends the walk. Dead entities still receive events sent directly.
    bool SendEvent(tCGHash id, void* data);

    tCGComponent* FindComponent(tCGHash familyId) const;
    const tComponentMap& GetComponents() const { return m_components; }

    template <class T>
    T* GetComponent() const
    {
        tCGComponent* c = FindComponent(T::GetFamilyTypeName());
        if (c && c->IsFamily(T::GetTypeName()))
            return static_cast<T*>(c);
        return nullptr;
    }

    // Files the component under its family id, then tells every other
    // component. A second component of a family replaces and deletes the
    // first, so no orphan stays behind in a family list.
    template <class T>
    void AddComponent(T* component)
    {
        AddComponentAs(T::GetFamilyTypeName(), component);
    }

    // Null only when the heap has no room for a new component.
    template <class T>
    T* GetOrCreateComponent()
    {
        T* c = GetComponent<T>();
        if (!c) {
            c = CGComponent_New<T>(this);
            if (c)
                AddComponent<T>(c);
        }
        return c;
    }

    // The entity's script component, created on demand.
    tCGComponentScript* GetScriptComponent();

private:
    void AddComponentAs(tCGHash familyId, tCGComponent* component);

    tComponentMap m_components;
    tCGHash m_name;
    bool m_dead = false;
    int32_t m_refCount = 0;
};

// First live entity of that name, in creation order; null when none.
tCGEntity* CGEntity_Find(tCGHash name);

// Deletes killed entities whose reference count is 0, in list order. Once
// something was deleted, every `interval`-th visited entry checks the clock
// and the pass ends when more than `budgetMs` milliseconds went by. True when
// at least one entity was deleted.
bool CGEntity_DeleteDeadEntities(uint32_t budgetMs, uint32_t interval);

// The global entity list, in creation order (debug views and tests).
using tCGEntityList = tCGList<tCGEntity*>;
const tCGEntityList& CGEntity_GetList();

template <class T>
T* tCGComponentFamily<T>::FindByEntityName(tCGHash name)
{
    for (tCGComponentFamily<T>* entry : GetFamilyList()) {
        const tCGEntity* owner = entry->GetEntity();
        if (!owner->IsDead() && owner->GetName() == name)
            return Member(entry);
    }
    return nullptr;
}
