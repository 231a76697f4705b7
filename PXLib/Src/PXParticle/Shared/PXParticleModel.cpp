// Model emitters: the model chunk, each particle's spin axis, spin and scale,
// and the instanced draw of the live particles through the emitter's own
// copy of its model.
#include "PXParticle.h"

#include <cmath>
#include <cstring>

#include "MS3DCull.h"
#include "PXCamera.h"
#include "PXDebug.h"
#include "PXModel.h"
#include "PXParticleReader.h"
#include "PXRandom.h"
#include "PXScreen.h"
#include "PXTrig.h"

namespace {

// One world matrix a record.
const int8_t kModelInstanceCodes[] = {1, kPXModel_CodeEnd};
// A copy of the model with instance records (and so an instance buffer) of
// its own; its meshes are the source's, made for the same records.
constexpr uint32_t kModelCopyOwnRecords = 0x10;

bool ModelShortEntry(const tPXAsset* asset)
{
    PXDebug_Printf("Emitter %s: the entry ends early or holds a value that is not finite\n", asset->GetName());
    return false;
}

// v less or more v x s, evenly.
float ModelSpreadDraw(float v, float s)
{
    // With v = 10 and s = 0.2 this starts at 8 and adds up to 4, so the result runs from 8 to 12.
    // An s of 0 gives v itself.
    return v - v * s + PXRandom_Float(2.0f * v * s);
}

// Draw writes through the room and the offset tested here. An offset below zero would put a matrix
// ahead of its record, so such a model is turned down before it is copied.
bool LaidOutForInstances(tPXModel* model)
{
    return model && (model->GetFlags() & tPXModel::kInstanceData) && model->GetInstanceRoom() > 0 &&
           model->GetInstanceElementOffset(1) >= 0;
}

}  // namespace

// Has to run on a model before an emitter takes it: SetEmitAsset refuses a model without instance
// records. The reference from the lookup is dropped again, so the layout does not keep the model
// loaded.
void PXModelEmitter_LayOutModel(const char* modelName, void*)
{
    tPXAsset* asset = PXAssetPool_GetAsset(modelName, kPXModel_Code, false);
    if (!asset)
        return;
    static_cast<tPXModel*>(asset)->SetInstanceLayout(kPXModelEmitter_Instances, kModelInstanceCodes);
    asset->DropRef();
}

tPXAsset::tType* tPXModelEmitter::Type()
{
    static auto* type = new tPXParticleType<tPXModelEmitter>(kPXModelEmitter_Code, "ModelEmitter");
    return type;
}

tPXModelEmitter::~tPXModelEmitter()
{
    // The base's destructor frees the base's part only.
    FreeData();
}

bool tPXModelEmitter::Load(tPXFileReader& reader, uint32_t bytes, uint32_t version)
{
    // One byte budget for the whole entry: the base chunk and the reader below both count it down
    // through a reference, so the model's fields cannot run past what the base left.
    uint32_t left = bytes;
    if (!LoadEmitterChunk(reader, left, version))
        return false;
    char model[256];
    tPXParticleReader in(reader, left);
    // The order of the calls is the order of the fields in the file. The chain stops at the first
    // failure, with the fields before it already overwritten.
    if (!in.String(model, sizeof model) || !in.Float(&scale) || !in.Float(&scaleSpread) || !in.Float(&growTime) ||
        !in.Float(&shrinkTime) || !in.Float(&spinSpeed) || !in.Float(&spinVariation) || !in.Float(&phase) ||
        !in.Float(&phaseVariation) || !in.Flag(&randomAxis) || !in.Vector(&spinAxis) || !in.Float(&reserved))
        return ModelShortEntry(this);
    Allocate(maxParticles, false);
    tPXAsset* found = PXAssetPool_GetAsset(model, kPXModel_Code, false);
    // A missing model is reported but does not fail the load: the emitter keeps a null asset and
    // Draw returns early.
    if (!found)
        PXDebug_Printf("Emitter %s: no model %s is loaded; its particles are not drawn\n", GetName(), model);
    SetEmitAsset(found);
    return true;
}

// The type code is checked before the cast below. Settings are copied, but the spin axes, angles
// and scales of the source's particles are not: Allocate resets them.
bool tPXModelEmitter::CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed)
{
    if (failed || !source || source->GetTypeCode() != kPXModelEmitter_Code ||
        !tPXEmitter::CopyFrom(source, parameter, failed))
        return false;
    const auto& s = *static_cast<tPXModelEmitter*>(source);
    spinSpeed = s.spinSpeed;
    spinVariation = s.spinVariation;
    phase = s.phase;
    phaseVariation = s.phaseVariation;
    randomAxis = s.randomAxis;
    spinAxis = s.spinAxis;
    reserved = s.reserved;
    scale = s.scale;
    scaleSpread = s.scaleSpread;
    growTime = s.growTime;
    shrinkTime = s.shrinkTime;
    Allocate(maxParticles, true);
    Settle();
    // SetEmitAsset takes over the reference it is given, so the source's asset needs one more
    // here. The copy then makes its own drawModel from it.
    SetEmitAsset(s.emitAsset ? s.emitAsset->AddRef() : nullptr);
    return true;
}

void tPXModelEmitter::SetEmitAsset(tPXAsset* asset)
{
    // The old copy goes first, so every early return below leaves drawModel null, which Draw reads
    // as nothing to draw.
    if (drawModel) {
        drawModel->Release();
        drawModel = nullptr;
    }
    if (emitAsset && emitAsset != asset)
        emitAsset->Release();
    tPXEmitter::SetEmitAsset(asset);
    if (!asset || asset->GetTypeCode() != kPXModel_Code)
        return;
    auto* model = static_cast<tPXModel*>(asset);
    if (!LaidOutForInstances(model)) {
        PXDebug_Printf("Emitter %s: model %s was not loaded for instances; its particles are not drawn\n", GetName(),
                       asset->GetName());
        return;
    }
    // The source's records stay the source's: two emitters of one model
    // drawn in one frame each show their own particles.
    tPXAsset* copy = PXAssetPool_CloneAsset(nullptr, kPXModel_Code, model, kModelCopyOwnRecords);
    // A failed clone also leaves drawModel null; the emitter still runs, undrawn.
    if (copy)
        drawModel = static_cast<tPXModel*>(copy);
}

void tPXModelEmitter::FreeData()
{
    // Nulling the pointer lets the destructor call this again after an earlier FreeData without a
    // second Release.
    if (drawModel) {
        drawModel->Release();
        drawModel = nullptr;
    }
    spinAxes.clear();
    tPXEmitter::FreeData();
}

uint32_t tPXModelEmitter::GetObjectSize()
{
    return tPXEmitter::GetObjectSize() + uint32_t(spinAxes.capacity() * 16) + 768;
}

void tPXModelEmitter::Allocate(int32_t count, bool flag)
{
    tPXEmitter::Allocate(count, flag);
    // A negative count becomes 0; cast straight to size_t it would ask for an enormous array. The
    // three arrays are indexed by particle and must keep one length.
    const size_t n = size_t(count > 0 ? count : 0);
    spinAxes.assign(n, pvector(0, 0, 1));
    angles.assign(n, 0.0f);
    scales.assign(n, 1.0f);
}

// The index must lie below the count last given to Allocate; nothing here checks it. The base sets
// up its part first, then the values drawn here replace the angle, spin and scale.
void tPXModelEmitter::Spawn(const msmatrix& matrix, int32_t index, bool fromParent)
{
    tPXEmitter::Spawn(matrix, index, fromParent);
    const size_t i = size_t(index);
    angles[i] = ModelSpreadDraw(phase, phaseVariation);
    if (!angleSpeeds.empty())
        angleSpeeds[i] = ModelSpreadDraw(spinSpeed, spinVariation);
    if (!randomAxis) {
        spinAxes[i] = spinAxis;
    } else {
        pvector axis;
        float length = 0.0f;
        // Draws points in a cube from -1 to 1 and keeps those inside the unit ball, so no
        // direction is favoured; normalising cube points directly would crowd the corners. (0.9,
        // 0.9, 0.9), of length 1.56, is drawn again. Lengths under 0.001 are refused because the
        // division below would blow up.
        do {
            axis.Set(PXRandom_Float(2.0f) - 1.0f, PXRandom_Float(2.0f) - 1.0f, PXRandom_Float(2.0f) - 1.0f);
            length = axis.Length();
        } while (length < 0.001f || length > 1.0f);
        spinAxes[i] = axis * (1.0f / length);
    }
    scales[i] = ModelSpreadDraw(scale, scaleSpread);
}

void tPXModelEmitter::ParticleMatrix(int32_t index, msmatrix* out) const
{
    const size_t i = size_t(index);
    const pvector& p = positions[i];
    *out = *PXMatrix_GetIdentity();
    if (!spinAxes.empty()) {
        // Radians become 4096ths of a turn, and the mask wraps them, negatives included: 3 radians
        // give 1955, and -3 give -1955, which wraps to 2141.
        const int32_t a = int32_t(angles[i] * 2048.0f / 3.14159265f) & 0xFFF;
        const float c = PXTrig_Cos(a), s = PXTrig_Sin(a), t = 1.0f - c;
        const float x = spinAxes[i].x, y = spinAxes[i].y, z = spinAxes[i].z;
        // Rotation about an axis, which needs an axis of length 1. The rows suit row vectors, with
        // the position in row 3: about z the first row is (c, s, 0), turning x toward y.
        const float rows[3][3] = {{t * x * x + c, t * x * y + s * z, t * x * z - s * y},
                                  {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
                                  {t * x * z + s * y, t * y * z - s * x, t * z * z + c}};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                out->m[r][k] = rows[r][k];
    }
    out->m[3][0] = p.x;
    out->m[3][1] = p.y;
    out->m[3][2] = p.z;
    const float age = ages[i];
    float k = scales.empty() ? 1.0f : scales[i];
    // Growth is tested first, so it wins where the two spans overlap. With growTime 2, age 0.5
    // gives a quarter of the scale, and a newborn particle has none.
    if (growTime > 0.0f && age < growTime)
        k *= age / growTime;
    else if (shrinkTime > 0.0f && age > lifespan - shrinkTime)
        k *= (lifespan - age) / shrinkTime;
    // Only the 3 x 3 part is scaled; touching row 3 would move the particle toward the world's
    // origin.
    if (std::fabs(k - 1.0f) >= 1e-6f)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out->m[r][c] *= k;
}

// The live particles' matrices are packed from the model's first record in
// index order, the model is told how many there are, and it is submitted
// once at the identity: it draws with its own materials when the bins are
// flushed.
void tPXModelEmitter::Draw()
{
    tPXModel* model = drawModel;
    if (!model || !model->IsReady() || !model->GetInstanceData())
        return;
    model->SetFlags(model->GetFlags() | tPXModel::kInstanceData);
    uint8_t* records = model->GetInstanceData();
    const size_t stride = size_t(model->GetInstanceStride());
    const size_t offset = size_t(model->GetInstanceElementOffset(1));
    const int32_t room = model->GetInstanceRoom();
    int32_t live = 0;
    const int32_t n = int32_t(ages.size());
    // Stops when the records are full: live particles at higher indices are then left undrawn
    // rather than written past the buffer.
    for (int32_t i = 0; i < n && live < room; ++i) {
        const float age = ages[size_t(i)];
        if (age < 0.0f || age >= lifespan)
            continue;
        msmatrix m;
        ParticleMatrix(i, &m);
        // Dead slots leave no gap: the record number is the live count, not i. If particles 0, 4
        // and 7 live, they fill records 0, 1 and 2.
        std::memcpy(records + size_t(live) * stride + offset, &m, sizeof m);
        ++live;
    }
    // Set even when nothing lives, so the count of an earlier frame does not linger.
    model->SetLiveInstances(live);
    if (msmatrix* world = model->GetNodeMatrices())
        *world = *PXMatrix_GetIdentity();
    if (live > 0)
        model->Render(PXScreen_GetCurrentCamera(), PXCULL_ONSCREEN);
}
