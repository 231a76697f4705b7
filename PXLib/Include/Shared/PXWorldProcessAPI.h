#pragma once
// What a drawable shows the scene: where its world matrices are, whether the
// camera sees it, and how it submits itself for drawing (to the sort bins,
// the active-light list, or nothing). Models, lights, emitters, swooshes and
// world volumes carry it; render items and world nodes call it every frame.

#include <cstdint>

#include "pmatrix.h"

class pxcamera;
class tPXAsset;

class tPXWorldProcessAPI {
public:
    virtual ~tPXWorldProcessAPI() = default;

    // The number of world matrices and the first of them; the owner of the
    // object writes its world transform there.
    virtual int32_t GetMatrixCount() = 0;
    virtual msmatrix* GetMatrices() = 0;
    // A yes/no property of the object (a model's own flag; no elsewhere).
    virtual bool GetFlag() = 0;
    // A cull state (ePXCullState); parentState is the enclosing node's state.
    virtual int32_t Cull(int32_t parentState, const pxcamera* camera) = 0;
    // Submits the object; the result is not used.
    virtual int32_t Render(const pxcamera* camera, int32_t cullState) = 0;
    // An extra hook (the forest draws through it).
    virtual int32_t Hook(void* argument)
    {
        (void)argument;
        return 0;
    }
    // The asset that owns the interface, or null.
    virtual tPXAsset* GetAsset() { return nullptr; }
};
