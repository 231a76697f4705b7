#pragma once
// Matrices in the row-vector convention: rows 0-2 are the images of the x, y
// and z axes, row 3 the translation. PXMatrix_Multiply(out, a, b) is b·a, so
// b applies first. Rotation angles are in 4096 units per turn.

#include "pvector.h"

#include <cstdint>

struct alignas(16) msmatrix {
    float m[4][4];

    // These write only the parts named; column 3 stays as it is.
    msmatrix& SetScale(float sx, float sy, float sz);
    msmatrix& SetTranslationOnly(float x, float y, float z);
    msmatrix& SetScaleTranslation(float sx, float sy, float sz, float x, float y, float z);
};
static_assert(sizeof(msmatrix) == 64);

class pmatrix {
public:
    pmatrix() {}
    virtual ~pmatrix() {}
    msmatrix mat;
};

const msmatrix* PXMatrix_GetIdentity();
msmatrix* PXMatrix_Copy(msmatrix* out, const msmatrix* m);
msmatrix* PXMatrix_Copy3x4(msmatrix* out, const msmatrix* m);
msmatrix* PXMatrix_Copy3x4Affine(msmatrix* out, const msmatrix* m);
msmatrix* PXMatrix_Inverse(msmatrix* out, const msmatrix* m);
msmatrix* PXMatrix_Transpose(msmatrix* out, const msmatrix* m);
msmatrix* PXMatrix_TransposeRotation(msmatrix* out, const msmatrix* m);
msmatrix* PXMatrix_Multiply(msmatrix* out, const msmatrix* a, const msmatrix* b);
msmatrix* PXMatrix_Scaling(msmatrix* out, float sx, float sy, float sz);
msmatrix* PXMatrix_Translation(msmatrix* out, float x, float y, float z);
msmatrix* PXMatrix_RotationXYZ(msmatrix* out, int ax, int ay, int az);
msmatrix* PXMatrix_RotationTranslation(msmatrix* out, int ax, int ay, int az, float x, float y, float z);
msmatrix* PXMatrix_ScaleRotationTranslation(msmatrix* out, int ax, int ay, int az, float sx, float sy, float sz,
                                            float x, float y, float z);
int PXMatrix_ToEulerAngles(int* outX, int* outY, int* outZ, const msmatrix* m);
const msmatrix* PXMath_Vec3Transform(pvector* out, const pvector* v, const msmatrix* m);
void PXMath_Vec3TransformNormal(pvector* out, const pvector* v, const msmatrix* m);

// Constructor tables indexed by the zero-axis mask (bit 2: x angle is 0,
// bit 1: y, bit 0: z); each computes only the products the present axes need.
using tPXMatrixRSTFunc = void (*)(msmatrix*, int, int, int, float, float, float, float, float, float);
using tPXMatrixRTFunc = void (*)(msmatrix*, int, int, int, float, float, float);
using tPXMatrixRSFunc = void (*)(msmatrix*, int, int, int, float, float, float);
using tPXMatrixRFunc = void (*)(msmatrix*, int, int, int);
extern const tPXMatrixRSTFunc PXMatrix_RotScaleTransTable[8];
extern const tPXMatrixRTFunc PXMatrix_RotTransTable[8];
extern const tPXMatrixRSFunc PXMatrix_RotScaleTable[8];
extern const tPXMatrixRFunc PXMatrix_RotTable[8];

// Quaternion module; out may be an input.
pquat* PXQuat_Multiply(const pquat* a, const pquat* b, pquat* out);
pquat* PXQuat_Conjugate(const pquat* q, pquat* out);
pquat* PXQuat_Inverse(const pquat* q, pquat* out);
pquat* PXQuat_Divide(const pquat* a, const pquat* b, pquat* out);
pquat* PXQuat_Normalize(const pquat* q, pquat* out);
pquat* PXQuat_Scale(const pquat* q, pquat* out, float s);
pquat* PXQuat_Add(const pquat* a, const pquat* b, pquat* out);
pquat* PXQuat_Subtract(const pquat* a, const pquat* b, pquat* out);
msmatrix* PXQuat_ToMatrix(const pquat* q, msmatrix* out);
msmatrix* PXQuat_ToMatrixNormalizing(const pquat* q, msmatrix* out);
pquat* PXQuat_FromMatrix(const msmatrix* m, pquat* out);
pquat* PXQuat_FromMatrixInverse(const msmatrix* m, pquat* out);
pquat* PXQuat_FromAxisAngle(pquat* out, pvector* axis, float radians);
float PXQuat_ToAxisAngle(const pquat* q, pvector* outAxis);
pquat* PXQuat_FromEuler(pquat* out, int ax, int ay, int az);
pquat* PXQuat_Exp(const pquat* v, pquat* out);
pquat* PXQuat_Log(const pquat* q, pquat* out);
pquat* PXQuat_Slerp(const pquat* a, const pquat* b, float t, pquat* out);
float PXQuat_SlerpDirect(const pquat* a, const pquat* b, float t, pquat* out);
pquat* PXQuat_Squad(float t, const pquat* a, const pquat* b, const pquat* c, const pquat* d, pquat* out);
pquat* PXQuat_SquadControl(const pquat* prev, const pquat* cur, const pquat* next, pquat* out);
pvector* PXQuat_RotateVector(const pquat* q, const pvector* v, pvector* out);
int PXQuat_HalfAngle4096(const pquat* a, const pquat* b);
void PXQuat_DualFromRotationTranslation(pquat* out8, const pquat* q, const pvector* t);
void PXQuat_DualToRotationTranslation(pquat* outQ, pvector* outT, const pquat* dual);
msmatrix* PXQuat_DualToMatrix(msmatrix* out, const pquat* dual);

// Slerp weight pairs for cos θ = i/4096, t = j/16 and the angle of each cosine.
constexpr int kPXQuat_CosSteps = 4097;
constexpr int kPXQuat_TSteps = 17;
extern float* PXQuat_WeightTable;  // kPXQuat_CosSteps * kPXQuat_TSteps pairs
extern int32_t* PXQuat_AngleTable;  // kPXQuat_CosSteps entries
void PXQuat_InitTables();
void PXQuat_FreeTables();

// The transform record of the animation code.
struct tPXTransform {
    float scale[4];
    float position[4];
    pquat rotation;
    pquat pivot;
    float value2D[2];
    int32_t value;
    uint32_t flags;  // bit 0: pivot present, bit 1: 2D value present

    void Reset();
    void Interpolate(const tPXTransform& a, const tPXTransform& b, float t);
    void Combine(const tPXTransform& other);
    void Difference(const tPXTransform& other);
    void BlendCombine(const tPXTransform& base, const tPXTransform& other, float t);
    void BlendDifference(const tPXTransform& base, const tPXTransform& other, float t);
    void SetFromMatrix(const msmatrix& m);
    void BuildMatrix(msmatrix& out) const;
};
static_assert(sizeof(tPXTransform) == 80);

// A world node's transform, kept as components and rebuilt into the matrix
// on demand.
struct tPXNodeTransform {
    enum : uint32_t {
        kMatrixValid = 0x10,
        kAnglesValid = 0x20,
        kTranslationValid = 0x40,
        kScaleValid = 0x80,
        kQuatValid = 0x100,
        kUnitScale = 0x200,
        kZeroTranslation = 0x400,
        kZeroRotation = 0x800,
        kDirty = 0x1000,
    };
    float translation[3];
    float scale[3];
    pquat rotation;
    int32_t angles[3];
    uint32_t flags;
    uint32_t zeroMask;  // bit 2: x angle 0, bit 1: y, bit 0: z
    msmatrix matrix;

    tPXNodeTransform() { Reset(); }
    // No translation, unit scale, no rotation, the identity matrix; every
    // component current and the world matrix due for a rebuild.
    void Reset();

    void SetScale(float sx, float sy, float sz);
    void SetUnitScale();
    void SetTranslation(float x, float y, float z);
    void SetZeroTranslation();
    void SetAngles(int ax, int ay, int az);
    void SetZeroRotation();
    const float* GetTranslation();
    const float* GetScale();
    const int32_t* GetAngles();
};
