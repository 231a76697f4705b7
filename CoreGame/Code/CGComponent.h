#pragma once
// tCGComponent: one piece of an entity's data and behaviour, and
// tCGComponentFamily<T>, which files every live component of class T in one
// list so per-frame passes can walk a family across all entities.

#include "CoreGame/Code/CGAlloc.h"
#include "CoreGame/Code/CGHash.h"

#include <cstddef>

class tCGEntity;

class tCGComponent {
public:
    explicit tCGComponent(tCGEntity* owner) : m_entity(owner) {}
    tCGComponent(const tCGComponent&) = delete;
    tCGComponent& operator=(const tCGComponent&) = delete;

    // Slots in the order the framework relies on.
    virtual ~tCGComponent() = default;
    // Once, when the owner is killed: drop what must not outlive the kill.
    virtual void Release() {}
    // Another component was added to the same entity.
    virtual void OnComponentAdded(tCGComponent* added) { (void)added; }
    virtual bool IsFamily(tCGHash id) const = 0;
    // Writes the type id of the most derived class.
    virtual void GetFamilyId(tCGHash& out) const = 0;
    // Debug line `line` into buffer; untouched when there is no such line.
    virtual void DebugText(unsigned line, char* buffer, size_t size) const
    {
        (void)line;
        (void)buffer;
        (void)size;
    }
    // True stops the event's dispatch.
    virtual bool HandleEvent(tCGHash id, void* data)
    {
        (void)id;
        (void)data;
        return false;
    }
    // True when the property was taken.
    virtual bool SetProperty(const char* name, const char* value)
    {
        (void)name;
        (void)value;
        return false;
    }

    tCGEntity* GetEntity() const { return m_entity; }

private:
    tCGEntity* const m_entity;
};

// T derives from tCGComponentFamily<T> and defines `static tCGHash
// GetTypeName()`; T's type id is the family id, the key of the family in an
// entity's component map. A class D derived from T keeps that key, defines its
// own GetTypeName and overrides IsFamily (own id, else T's answer) and
// GetFamilyId (own id).
template <class T>
class tCGComponentFamily : public tCGComponent {
public:
    using tFamily = T;
    // Members are filed as family pointers: T is not built yet when the
    // family constructor runs. Use Member() to reach the T.
    using tFamilyList = tCGList<tCGComponentFamily<T>*>;

    explicit tCGComponentFamily(tCGEntity* owner) : tCGComponent(owner)
    {
        tFamilyList& list = GetFamilyList();
        m_node = list.insert(list.end(), this);
    }
    ~tCGComponentFamily() override { GetFamilyList().erase(m_node); }

    bool IsFamily(tCGHash id) const override { return id == T::GetTypeName(); }
    void GetFamilyId(tCGHash& out) const override { out = T::GetTypeName(); }

    static tCGHash GetFamilyTypeName() { return T::GetTypeName(); }

    // Created on first use and never destroyed, so components that outlive
    // static destruction still leave it safely.
    static tFamilyList& GetFamilyList()
    {
        static tFamilyList* list = new tFamilyList;
        return *list;
    }
    static T* Member(tCGComponentFamily<T>* entry) { return static_cast<T*>(entry); }

    // First member, in construction order, whose owner is live and named name.
    static T* FindByEntityName(tCGHash name);

private:
    typename tFamilyList::iterator m_node;
};
