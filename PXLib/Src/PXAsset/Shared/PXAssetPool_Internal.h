#pragma once
// Shared between the asset module's sources; not a public interface.

#include "PXAsset.h"
#include "PXThread.h"

tPXMutex& PXAsset_PoolMutex();

// Scoped hold of the pool lock.
struct PoolLock {
    PoolLock() { PXAsset_PoolMutex().Lock(1); }
    ~PoolLock() { PXAsset_PoolMutex().Unlock(); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;
};

// The calling thread's current group, set to the root when empty.
tPXAssetGroup* PXAsset_CurrentOrRoot();
void PXAsset_SetCurrentRaw(tPXAssetGroup* group);
// Points every thread slot (and the fallback) that names the group at the root.
void PXAsset_ForgetGroup(tPXAssetGroup* group);
// Resolves the group components of a path from start; *last receives the last
// component. Null when the path does not resolve.
tPXAssetGroup* PXAsset_Resolve(const char* path, tPXAssetGroup* start, bool create, tPXIndex* last);
// Takes a destroyed asset out of the ready queue.
void PXAsset_ForgetReady(tPXAsset* asset);
