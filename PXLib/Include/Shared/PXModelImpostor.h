#pragma once
// Model impostors ("IMPR"): a distant model shown as a picture of itself.
// The model is drawn from the current eye into a small square render target
// (256, 128, 64 or 32 pixels, by how tall it projects), and the picture is
// shown on a quad facing the camera until the eye has moved far enough to
// need a new one. A model taller than 256 pixels on screen is drawn itself.
//
// The impostor reads nothing from its asset file: its owner gives it the
// model (whose bounding sphere sizes the picture), the world node that
// draws the model, and its world matrix. Sort bin 0 takes the impostor; when
// the bins draw it, it joins a queue of at most 1024 quads, which
// PXModelImpostor_FlushQueue draws (with the pictures, tested against depth)
// and empties once a frame.

#include <cstdint>

#include "MS3DCull.h"
#include "PXAsset.h"
#include "PXBinSort.h"
#include "PXWorldProcessAPI.h"
#include "pmatrix.h"
#include "pvector.h"

class pxcamera;
class tPXBitmap;
class tPXModel;
class tPXWorldNode_Base;

constexpr uint32_t kPXModelImpostor_Code = PXAsset_Code("IMPR");
constexpr int32_t kPXModelImpostor_QueueSize = 1024;
constexpr int32_t kPXModelImpostor_Targets = 4;

class tPXModel_Impostor : public tPXAsset, public tPXWorldProcessAPI, public tPXSortBinAPI {
public:
    // What the last render did.
    enum : int32_t { kShown = 0, kNewPicture = 1, kModelDrawn = 2 };
    // The target sizes, largest first.
    static constexpr int32_t kTargetSizes[kPXModelImpostor_Targets] = {256, 128, 64, 32};

    // Makes the four render targets, named after the impostor.
    explicit tPXModel_Impostor(const char* name);
    ~tPXModel_Impostor() override;
    tType* GetType() override;
    bool Load(tPXFileReader&, uint32_t, uint32_t) override { return true; }
    void* GetWorldNode() override { return static_cast<tPXWorldProcessAPI*>(this); }

    // World-process interface: always on screen; Render makes or reuses the
    // picture (or draws the model) and puts the impostor in sort bin 0.
    int32_t GetMatrixCount() override { return 1; }
    msmatrix* GetMatrices() override { return &matrix; }
    bool GetFlag() override { return true; }
    int32_t Cull(int32_t parentState, const pxcamera* camera) override;
    int32_t Render(const pxcamera* camera, int32_t cullState) override;
    tPXAsset* GetAsset() override { return nullptr; }
    // Sort-bin interface: the impostor joins the quad queue.
    void Render(void* userData, int32_t bucket) override;
    void GetSecondaryKey(void*, int16_t*) override {}

    // Sizes the picture for `camera`: kModelDrawn when the sphere projects
    // taller than 256 pixels, kShown when the last picture still serves,
    // else kNewPicture with `privateCamera` set to take it.
    int32_t Prepare(const pxcamera* camera, pxcamera* privateCamera, const tPXSphere& sphere);

    void SetModel(tPXModel* shown, tPXWorldNode_Base* node)
    {
        model = shown;
        modelNode = node;
    }
    tPXBitmap* GetTarget(int32_t i) const { return targets[i]; }

    int32_t state = kShown;
    float viewDistance = 0.0f;
    pvector lastEye{-9999.0f, -9999.0f, -9999.0f};
    msmatrix matrix = *PXMatrix_GetIdentity();
    tPXWorldNode_Base* modelNode = nullptr;
    tPXModel* model = nullptr;
    tPXBitmap* target = nullptr;
    tPXBitmap* lastTarget = nullptr;
    tPXBitmap* targets[kPXModelImpostor_Targets] = {};
    pvector quadCorners[4];

private:
    void AddToBin();
};

// Registers the impostor asset type (once).
void PXModelImpostor_Startup();
tPXAsset::tType* PXModelImpostor_GetType();
// The share of the viewing distance the eye may move and keep a picture.
float PXModelImpostor_GetReuseThreshold();
void PXModelImpostor_SetReuseThreshold(float threshold);
// Draws the queued impostors' quads over the current target and empties the
// queue; quads of impostors released since they were queued are left out.
void PXModelImpostor_FlushQueue();
int32_t PXModelImpostor_QueueLength();
