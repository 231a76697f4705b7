#pragma once
// Objects that own device resources in default video memory sit on one
// global list, oldest to newest. Around a device reset every resource drops
// its device parts newest first (a resource built on top of another goes
// before it) and makes them again oldest first. Reasons: 2 device created or
// released, 3 a reset, 1 the resource frees itself. Main thread only.

#include <cstdint>

class MSD3DResource {
public:
    // The debug name is not kept.
    explicit MSD3DResource(const char* name = "Undefined");
    virtual ~MSD3DResource();
    MSD3DResource(const MSD3DResource&) = delete;
    MSD3DResource& operator=(const MSD3DResource&) = delete;

    virtual bool OnDeviceReset(int32_t reason) = 0;
    virtual bool OnDeviceLost(int32_t reason) = 0;
    virtual bool IsBitmap() { return false; }

    MSD3DResource* m_older = nullptr;
    MSD3DResource* m_newer = nullptr;
};

// OnDeviceReset on every resource, oldest first.
void MSD3DResource_RestoreAll(int32_t reason);
// OnDeviceLost on every resource, newest first.
void MSD3DResource_InvalidateAll(int32_t reason);
// Walks the list newest first; returns null (before the device is released
// and at shutdown).
MSD3DResource* MSD3DResource_CheckAll();
int32_t MSD3DResource_GetCount();
MSD3DResource* MSD3DResource_GetOldest();
MSD3DResource* MSD3DResource_GetNewest();
