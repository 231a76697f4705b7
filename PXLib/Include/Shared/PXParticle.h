#pragma once
// Particles: emitters that own a fixed pool of particles, emit them from a
// point or a polygon list, move them a frame at a time under forces,
// collision planes and a wobble, recycle the dead ones and can feed a second
// (spawn) emitter; and the three small assets they name: planes, polygon
// lists and forces.
//
// The simulation is frame based: velocities are in units per frame at a
// nominal 60 frames a second and one update is one frame. Emitters, forces
// and the particle generator belong to the main thread.

#include <cstdint>
#include <vector>

#include "PXAsset.h"
#include "PXBinSort.h"
#include "PXWorldProcessAPI.h"
#include "pmatrix.h"
#include "pvector.h"

constexpr uint32_t kPXPointEmitter_Code = PXAsset_Code("PRPT");
constexpr uint32_t kPXSpriteEmitter_Code = PXAsset_Code("PRSP");
constexpr uint32_t kPXModelEmitter_Code = PXAsset_Code("PRMD");
constexpr uint32_t kPXPlane_Code = PXAsset_Code("PLNE");
constexpr uint32_t kPXPolygon_Code = PXAsset_Code("POLY");
constexpr uint32_t kPXForce_Code = PXAsset_Code("FRCE");

// Sprite indices are 16 bits: no pool (spawn copies included) is larger.
constexpr int32_t kPXParticle_MaxPool = 16384;
constexpr int32_t kPXEmitter_MaxForces = 4;
constexpr int32_t kPXEmitter_MaxPlanes = 16;
constexpr int32_t kPXPlane_MaxEdges = 4;

// The particles' own generator: one seed, 0 at start-up, never reseeded by
// the engine (tests may set it).
void PXParticle_SetSeed(uint32_t seed);
uint32_t PXParticle_GetSeed();
// (seed mod 131071) mod n after one advance; 0 when n is 0.
uint32_t PXParticle_RandInt(uint32_t n);
// (seed mod 131071) x x / 131071 after one advance.
float PXParticle_RandFloat(float x);

// Registers the particle asset types (once).
void PXParticle_Startup();

// ---------------------------------------------------------------------------

class tPXPlane : public tPXAsset {
public:
    explicit tPXPlane(const char* name) : tPXAsset(name) {}
    static tType* Type();
    tType* GetType() override { return Type(); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    void FreeData() override { edgeCount = 0; }
    uint32_t GetObjectSize() override { return 192; }

    // Appends an edge plane standing on this plane through `point`; a fifth
    // and later edge is dropped.
    void AddEdge(const pvector& point, const pvector& direction);
    // Whether the point is inside every edge plane.
    bool Inside(const pvector& point) const;

    pvector location;
    pvector normal{0, 0, 1};
    float distance = 0;
    float elasticity = 0.8f;
    float friction = 0.2f;
    int32_t edgeCount = 0;
    float edgeDistances[kPXPlane_MaxEdges] = {};
    pvector edgeNormals[kPXPlane_MaxEdges];
};

class tPXPolygon : public tPXAsset {
public:
    struct tRecord {
        int32_t corners = 0;
        float area = 0;
        pvector origin, edgeA, edgeB, axis;
        msmatrix frame;
    };

    explicit tPXPolygon(const char* name) : tPXAsset(name) {}
    static tType* Type();
    tType* GetType() override { return Type(); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    void FreeData() override;
    uint32_t GetObjectSize() override;

    void Reserve(int32_t n);
    void AddPolygon(int32_t corners, const pvector& origin, const pvector& edgeA, const pvector& second);
    void BuildLookup();
    // Null when the list is empty.
    const tRecord* PickPolygon() const;
    // The emission point for `mode` (1 origins, 2 edges, 3 surfaces) and the
    // chosen polygon's frame; an empty list emits from the origin with the
    // identity frame.
    const msmatrix* RandomPoint(int32_t mode, pvector* out) const;

    std::vector<int16_t> lookup;
    std::vector<tRecord> polygons;
    int32_t polygonCapacity = 0;
    float totalArea = 0;
};

class tPXForce : public tPXAsset {
public:
    explicit tPXForce(const char* name) : tPXAsset(name) {}
    static tType* Type();
    tType* GetType() override { return Type(); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    uint32_t GetObjectSize() override { return 144; }

    pvector location;
    pvector axis{0, 0, -1};
    pvector direction{0, 0, -1};
    int32_t forceType = 0;  // 1 radial
    float strength = 10.0f;
    float turbulence = 0.0f;
    float turbulenceSpeed = 0.1f;
    float decay = 0.0f;
};

// ---------------------------------------------------------------------------

// Colour over life: bytes red, green, blue, alpha.
struct tPXParticleColour {
    uint8_t c[4] = {255, 255, 255, 255};
};

class tPXEmitter : public tPXAssetReferenceable, public tPXWorldProcessAPI, public tPXSortBinAPI {
public:
    struct tWobble {
        pvector axis;
        pvector offset;
        float amplitude = 0;
        float period = 0;
        int32_t phase = 0;
    };

    explicit tPXEmitter(const char* name);
    ~tPXEmitter() override;

    // Asset.
    void* GetWorldNode() override { return static_cast<tPXWorldProcessAPI*>(this); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool PostLoad(bool failed) override;
    void FreeData() override;
    uint32_t GetObjectSize() override;
    bool TryRelease(tChunk* chunk) override;
    bool CanReference(tPXAssetReferenceable* source, uint32_t parameter) override;
    bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed) override;

    // Emitter.
    virtual void SetEmitAsset(tPXAsset* asset);
    // The rotation-speed property: angle arrays exist when it is above 0.
    virtual float GetSpinSpeed() const { return 0; }
    virtual void Allocate(int32_t maxParticles, bool flag);
    virtual void Draw() = 0;
    virtual void Spawn(const msmatrix& matrix, int32_t index, bool fromParent);

    void Restart();
    void Simulate();
    // One simulation step and the angle advance.
    void Update();
    int32_t CountLive() const;
    bool AnyLive() const;
    void SetOffAxis(int32_t units);
    void SetOffPlane(int32_t units);
    void SetEmitSpeed(float speed);
    // offsetMatrix followed by emitterMatrix.
    msmatrix EmitMatrix() const;
    tPXEmitter* GetSpawnCopy() const { return spawnEmitter; }

    // World process.
    int32_t GetMatrixCount() override { return 1; }
    msmatrix* GetMatrices() override { return &emitterMatrix; }
    bool GetFlag() override { return true; }
    int32_t Cull(int32_t parentState, const pxcamera* camera) override;
    int32_t Render(const pxcamera* camera, int32_t cullState) override;
    tPXAsset* GetAsset() override { return this; }
    // Sort bins.
    void Render(void*, int32_t) override { Draw(); }
    void GetSecondaryKey(void*, int16_t*) override {}

    int32_t pointForceCount = 0;
    int32_t ringIndex = 0;
    tPXAsset* emitAsset = nullptr;
    msmatrix emitterMatrix;
    msmatrix offsetMatrix;
    msmatrix boundsFrame;
    int32_t offAxis = 0, offAxisSpread = 0, offPlane = 0, offPlaneSpread = 0;
    float emitSpeed = 200.0f;
    float lifespan = 1.0f;
    float emitRate = 0.0f;
    float drag = 0.0f;
    float speedPerFrame = 0.0f;
    float velocityKeep = 1.0f;
    float frameRate = 60.0f;
    float emitVariation = 0.2f;
    int32_t maxParticles = 0;
    std::vector<pvector> positions;
    std::vector<pvector> velocities;
    std::vector<float> ages;
    std::vector<float> scales;
    std::vector<float> angles;
    std::vector<float> angleSpeeds;
    std::vector<tWobble> wobbles;
    std::vector<int16_t> generations;
    int32_t forceCount = 0;
    tPXForce* forces[kPXEmitter_MaxForces] = {};
    int32_t planeCount = 0;
    tPXPlane* planes[kPXEmitter_MaxPlanes] = {};
    tPXForce* pointForces[kPXEmitter_MaxForces] = {};
    pvector boundsCentre;
    float boundsRadius = 0;
    pvector boundsMin, boundsMax;
    int32_t cullState = 0;
    int32_t emitPolygonMode = 0;
    tPXPolygon* emitPolygon = nullptr;
    float wobbleAmplitude = 0, wobbleAmplitudeSpread = 0, wobblePeriod = 0, wobblePeriodSpread = 0;
    int32_t wobblePhase = 0;
    float wobblePhaseSpread = 0;
    tPXEmitter* spawnEmitter = nullptr;
    // The emitter the private spawn copy was made from, held while the copy
    // lives: letting it go would take its private copy with it.
    tPXEmitter* spawnSource = nullptr;
    uint8_t respawn = 1;
    uint8_t stopped = 1;
    uint8_t dieOnCollision = 0, spawnOnCollision = 0, spawnOnDeath = 0, spawnAlongPath = 0;
    uint8_t neverCulled = 0;
    int32_t spawnGenerations = 0;
    float spawnProbability = 1.0f;
    int32_t spawnCount = 1;
    int32_t spawnCountThisFrame = 1;
    float spawnCountRandomness = 0.0f;
    float spawnSpeedMin = 1.0f, spawnSpeedMax = 1.0f;
    float spawnScaleMin = 1.0f, spawnScaleMax = 1.0f;
    float spawnSpread = 0.0f;
    float spawnInterval = 1.0f;
    float spawnStagger = 0.0f;

protected:
    // The emitter chunk every kind starts with; false (with a message) on a
    // short or refused chunk. `left` counts the entry's bytes still unread.
    bool LoadEmitterChunk(tPXFileReader& reader, uint32_t& left, uint32_t version);
    // The base part of CopyFrom.
    void CopyEmitter(const tPXEmitter& source);
    // Rate and lifespan, bounds, restart (PostLoad after the spawn copy).
    void Settle();
    void SpawnChildren(int32_t index);

private:
    void GatherForces(pvector* uniform);
    void ApplyPointForces(int32_t index);
    void SetupWobble(int32_t index, const msmatrix& matrix);
    void ApplyWobble(int32_t index, const float* sines);
    // True when the particle died on a plane.
    bool TestPlanes(int32_t index, const pvector& oldPosition, const pvector& newPosition);
    void MeasureBounds();
    void MakeCopyDead();
};

// Point and sprite emitters: colour over life and the sprite parameters.
class tPXPointEmitter : public tPXEmitter {
public:
    explicit tPXPointEmitter(const char* name) : tPXEmitter(name) {}
    static tType* Type();
    tType* GetType() override { return Type(); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed) override;
    uint32_t GetObjectSize() override;
    void Draw() override;

    // The colour of a particle of age `age`, packed alpha, red, green, blue
    // from the high byte down.
    uint32_t ColourAt(float age) const;

    tPXParticleColour startColour, midColour, endColour;
    float colourMid = 0.5f;
    int32_t colourInterpolate = 1;

protected:
    bool LoadColours(tPXFileReader& reader, uint32_t& left);
    void CopyColours(const tPXPointEmitter& source);
};

class tPXSpriteEmitter : public tPXPointEmitter {
public:
    explicit tPXSpriteEmitter(const char* name) : tPXPointEmitter(name) {}
    static tType* Type();
    tType* GetType() override { return Type(); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed) override;
    uint32_t GetObjectSize() override;
    float GetSpinSpeed() const override { return spinSpeed; }
    void Allocate(int32_t maxParticles, bool flag) override;
    void Spawn(const msmatrix& matrix, int32_t index, bool fromParent) override;
    void Draw() override;

    // The half-size of particle i now, after growing and shrinking.
    float SizeAt(int32_t index) const;

    float size = 1.0f, sizeSpread = 0.0f;
    float growTime = 0.0f, shrinkTime = 0.0f;
    float spinSpeed = 0.0f, spinSpeedSpread = 0.0f;
    float startAngle = 0.0f, startAngleSpread = 0.0f;
};

class tPXModel;

// Model particles: every live particle is one instance of a model, spinning
// about its own axis and scaled over its life, all drawn in one instanced
// submission of the model. The model must be laid out for instances when it
// loads (PXModelEmitter_LayOutModel as its load hook); each emitter draws
// through a copy of it with instance records of its own.
class tPXModelEmitter : public tPXEmitter {
public:
    explicit tPXModelEmitter(const char* name) : tPXEmitter(name) {}
    ~tPXModelEmitter() override;
    static tType* Type();
    tType* GetType() override { return Type(); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed) override;
    void FreeData() override;
    uint32_t GetObjectSize() override;
    // The model given and, when it is laid out for instances, the copy the
    // particles are drawn with.
    void SetEmitAsset(tPXAsset* asset) override;
    float GetSpinSpeed() const override { return spinSpeed; }
    void Allocate(int32_t maxParticles, bool flag) override;
    void Spawn(const msmatrix& matrix, int32_t index, bool fromParent) override;
    void Draw() override;

    // The world matrix of particle i now: its spin, its scale after growing
    // and shrinking, its position.
    void ParticleMatrix(int32_t index, msmatrix* out) const;
    // The model the particles are drawn with, or null.
    tPXModel* GetDrawModel() const { return drawModel; }

    std::vector<pvector> spinAxes;
    float spinSpeed = 0.0f, spinVariation = 0.0f;
    float phase = 0.0f, phaseVariation = 0.0f;
    uint8_t randomAxis = 1;
    pvector spinAxis{0, 0, 0};
    // Carried through loads and copies; nothing reads it.
    float reserved = 0.0f;
    float scale = 1.0f, scaleSpread = 0.0f;
    float growTime = 0.0f, shrinkTime = 0.0f;

private:
    tPXModel* drawModel = nullptr;
};

// Instance records of a model emitter's model: one world matrix each.
constexpr int32_t kPXModelEmitter_Instances = 256;
// A model load hook's callback (tPXModelLoadHook): lays the model out for
// kPXModelEmitter_Instances world matrices as its data starts to load, so
// its meshes are made for instanced drawing.
void PXModelEmitter_LayOutModel(const char* modelName, void* data);

// Looks a name up as a sprite, a point, then a model emitter; null when none.
tPXEmitter* PXEmitter_Find(const char* name);
bool PXEmitter_IsEmitter(tPXAsset* asset);
