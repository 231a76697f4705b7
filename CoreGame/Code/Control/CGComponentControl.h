#pragma once
// tCGComponentControl: an entity's list of control items, ticked once per
// frame by the framework pass with the frame's step and the paused flag.

#include "CoreGame/Code/CGAlloc.h"
#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Control/CGControlItem.h"

class tCGComponentControl : public tCGComponentFamily<tCGComponentControl> {
public:
    using tItemList = tCGList<tCGControlItem*>;

    explicit tCGComponentControl(tCGEntity* owner);
    ~tCGComponentControl() override;

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tCGComponentControl");
        return id;
    }

    void DebugText(unsigned line, char* buffer, size_t size) const override;
    bool HandleEvent(tCGHash id, void* data) override;

    tCGControlItem* AddItem(tCGControlItem* item);

    template <class T>
    tCGControlItemFunction<T>* AddFunction(tCGHash controlId, T* object,
                                           typename tCGControlItemFunction<T>::tUpdateFn update)
    {
        auto* item = CGComponent_New<tCGControlItemFunction<T>>(GetEntity(), controlId, object, update);
        if (item)
            AddItem(item);
        return item;
    }

    template <class T>
    tCGControlItemStateMachine<T>* AddStateMachine(tCGHash controlId, T* object, tCGState<T>* initial)
    {
        auto* item = CGComponent_New<tCGControlItemStateMachine<T>>(GetEntity(), controlId, object, initial);
        if (item)
            AddItem(item);
        return item;
    }

    void SetRunWhilePaused(bool run) { m_runWhilePaused = run; }
    bool RunsWhilePaused() const { return m_runWhilePaused; }
    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }

    tCGControlItem* FindItem(tCGHash id) const;
    // The item is deleted by the next tick that runs.
    tCGControlItem* FlagItemForRemoval(tCGHash id);

    void Tick(float dt, bool paused);

    const tItemList& GetItems() const { return m_items; }

private:
    bool m_runWhilePaused = false;
    bool m_active = true;
    tItemList m_items;
};

// Step 1 of the framework's frame pass: ticks every control component whose
// owner is live, in family order.
void CGComponentControl_TickAll(float dt, bool paused);
