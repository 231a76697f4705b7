#pragma once
// The D3DX maths the engine calls: 4x4 matrices in the row-vector convention
// (row 3 is the translation) and quaternions stored x, y, z, w.

struct D3DXVECTOR2 {
    float x, y;
};

struct D3DXVECTOR3 {
    float x, y, z;
};

struct D3DXVECTOR4 {
    float x, y, z, w;
};

struct D3DXPLANE {
    float a, b, c, d;
};

struct D3DXQUATERNION {
    float x, y, z, w;
};

struct D3DXMATRIX {
    float m[4][4];
};

static_assert(sizeof(D3DXMATRIX) == 64);
static_assert(sizeof(D3DXQUATERNION) == 16);
static_assert(sizeof(D3DXVECTOR4) == 16);

// out = m⁻¹; the determinant goes to det when given. A singular matrix
// gives null and leaves out untouched.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* det, const D3DXMATRIX* m);
// out = a·b: a's transform applies first. out may be a or b.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
// out = mᵀ. out may be m.
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
// A move by (x, y, z): row 3 holds it.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z);
// Turn by `angle` radians about z: (1, 0, 0) goes to (cos, sin, 0).
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
// Mirror through the plane (normalised first).
D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane);
// Spherical interpolation along the shorter arc: b is negated when a·b < 0;
// nearly equal rotations fall back to a linear blend.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b,
                                    float t);
