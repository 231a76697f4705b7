#pragma once
// tCGState<T>: one state of the state machines of entity class T. States are
// singletons shared by every entity of T; per-entity data lives in T.

#include "CoreGame/Code/CGHash.h"

template <class T>
class tCGState {
public:
    virtual ~tCGState() = default;
    virtual const char* GetName() const = 0;
    virtual void Enter(T* owner) { (void)owner; }
    virtual void Exit(T* owner) { (void)owner; }
    virtual void Update(T* owner, float dt) = 0;
    virtual bool HandleMessage(T* owner, tCGHash id, void* data)
    {
        (void)owner;
        (void)id;
        (void)data;
        return false;
    }
};
