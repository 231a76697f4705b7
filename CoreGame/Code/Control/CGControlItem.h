/*
 * Defines the unit of per-frame work that tCGComponentControl keeps in its list and drives from
 * Tick. The component asks an item whether it is flagged, enabled and willing to run under pause
 * before it calls Run, and it offers events down the same list until one HandleEvent returns true.
 * The derived templates turn these virtual calls into calls on an object of type T, held as a raw
 * pointer that they never delete.
 */
#pragma once
// Control items: the per-frame work of an entity. A function item calls a
// member function of the entity; a state machine item runs the entity's
// current state and forwards events to it.

#include "CoreGame/Code/CGHash.h"
#include "CoreGame/Code/Control/CGState.h"

#include <cstddef>
#include <cstdio>

class tCGEntity;

class tCGControlItem {
public:
    tCGControlItem(tCGEntity* owner, tCGHash controlId) : m_owner(owner), m_controlId(controlId) {}
    tCGControlItem(const tCGControlItem&) = delete;
    tCGControlItem& operator=(const tCGControlItem&) = delete;

    virtual ~tCGControlItem() = default;
    virtual void Run(float dt) = 0;
    virtual void Describe(char* buffer, size_t size) const
    {
        std::snprintf(buffer, size, "Unknown %s%s", m_controlId.GetName(), m_remove ? " (Remove)" : "");
    }
    virtual bool HandleEvent(tCGHash id, void* data)
    {
        (void)id;
        (void)data;
        return false;
    }

    tCGEntity* GetOwner() const { return m_owner; }
    tCGHash GetControlId() const { return m_controlId; }

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsFlaggedForRemoval() const { return m_remove; }
    // Only sets a mark, so an item can flag itself from inside its own Run; the object stays valid
    // until a later Tick reaches it and deletes it.
    void FlagForRemoval() { m_remove = true; }
    bool RunsWhilePaused() const { return m_runWhilePaused; }
    void SetRunWhilePaused(bool run) { m_runWhilePaused = run; }

private:
    tCGEntity* m_owner;
    tCGHash m_controlId;
    bool m_enabled = true;
    bool m_remove = false;
    // With this default an item runs in a paused tick once its component lets that tick through,
    // because Tick tests the component's own flag first.
    bool m_runWhilePaused = true;
};

template <class T>
class tCGControlItemFunction : public tCGControlItem {
public:
    using tUpdateFn = void (T::*)(float);

    tCGControlItemFunction(tCGEntity* owner, tCGHash controlId, T* object, tUpdateFn update)
        : tCGControlItem(owner, controlId), m_object(object), m_update(update)
    {
    }

    void Run(float dt) override
    {
        if (m_object && m_update)
            (m_object->*m_update)(dt);
    }
    void Describe(char* buffer, size_t size) const override
    {
        std::snprintf(buffer, size, "Funct %s", GetControlId().GetName());
    }

private:
    T* m_object;
    tUpdateFn m_update;
};

template <class T>
class tCGControlItemStateMachine : public tCGControlItem {
public:
    tCGControlItemStateMachine(tCGEntity* owner, tCGHash controlId, T* object, tCGState<T>* initial)
        : tCGControlItem(owner, controlId), m_object(object), m_current(initial)
    {
    }

    // The initial state is entered by the first run, not at construction.
    void Run(float dt) override
    {
        if (!m_current)
            return;
        if (m_pendingEnter) {
            m_current->Enter(m_object);
            m_pendingEnter = false;
        }
        m_current->Update(m_object, dt);
    }

    void Describe(char* buffer, size_t size) const override
    {
        std::snprintf(buffer, size, "State %s", m_current ? m_current->GetName() : "");
    }

    bool HandleEvent(tCGHash id, void* data) override
    {
        return m_current ? m_current->HandleMessage(m_object, id, data) : false;
    }

    tCGState<T>* GetCurrentState() const { return m_current; }

    // Takes effect at once; the new state's Update first runs at the next Run.
    void ChangeState(tCGState<T>* next)
    {
        // Asking for the state that is already current neither exits nor enters it again.
        if (next == m_current)
            return;
        if (m_current)
            m_current->Exit(m_object);
        // Stored between the two calls, so Exit still sees the old state through GetCurrentState
        // and Enter already sees the new one.
        m_current = next;
        if (m_current)
            m_current->Enter(m_object);
    }

private:
    T* m_object;
    tCGState<T>* m_current;
    bool m_pendingEnter = true;
};
