#include "Platform/D3DX/D3DXMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectMatrix(const D3DXMATRIX& m, const float (&want)[4][4], float tol = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], want[r][c], tol) << "row " << r << " col " << c;
}

TEST(D3DXMath, MultiplyAppliesFirstArgumentFirst)
{
    // a = translation (1, 2, 3), b = scale 2: a point goes (p + t) * 2.
    const D3DXMATRIX a{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    const D3DXMATRIX b{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &a, &b);
    ExpectMatrix(out, {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {2, 4, 6, 1}});
    // In place on either operand.
    D3DXMATRIX c = a;
    D3DXMatrixMultiply(&c, &c, &b);
    ExpectMatrix(c, {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {2, 4, 6, 1}});
    // A general product, worked by hand.
    const D3DXMATRIX p{{{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const D3DXMATRIX q{{{1, 0, 0, 0}, {3, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    D3DXMatrixMultiply(&out, &p, &q);
    ExpectMatrix(out, {{7, 2, 0, 0}, {3, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
}

TEST(D3DXMath, InverseOfAffineAndSingular)
{
    // Scale (2, 4, 8) then translate (1, 2, 3): inverse scales by 1/s and
    // translates by -t/s.
    const D3DXMATRIX m{{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {1, 2, 3, 1}}};
    D3DXMATRIX inv;
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
    EXPECT_FLOAT_EQ(det, 64.0f);
    ExpectMatrix(inv, {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.125f, 0}, {-0.5f, -0.5f, -0.375f, 1}});

    D3DXMATRIX singular{};
    D3DXMATRIX untouched{{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}}};
    EXPECT_EQ(D3DXMatrixInverse(&untouched, nullptr, &singular), nullptr);
    EXPECT_EQ(untouched.m[2][2], 9.0f);
}

TEST(D3DXMath, ReflectThroughPlane)
{
    // Plane z = 1 given unnormalised: (0, 0, 2, -2).
    const D3DXPLANE plane{0, 0, 2, -2};
    D3DXMATRIX m;
    D3DXMatrixReflect(&m, &plane);
    ExpectMatrix(m, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 2, 1}});
}

TEST(D3DXMath, SlerpHandValues)
{
    const float h = std::sqrt(0.5f);
    const D3DXQUATERNION id{0, 0, 0, 1};
    const D3DXQUATERNION z90{0, 0, h, h};  // quarter turn about z
    D3DXQUATERNION out;
    D3DXQuaternionSlerp(&out, &id, &z90, 0.5f);
    // Eighth turn: (0, 0, sin 22.5°, cos 22.5°).
    EXPECT_NEAR(out.z, 0.38268343f, 1e-5f);
    EXPECT_NEAR(out.w, 0.92387953f, 1e-5f);
    D3DXQuaternionSlerp(&out, &id, &z90, 1.0f);
    EXPECT_NEAR(out.z, h, 1e-6f);
    // The shorter arc: -z90 is the same rotation and gives the same middle.
    const D3DXQUATERNION negZ90{0, 0, -h, -h};
    D3DXQuaternionSlerp(&out, &id, &negZ90, 0.5f);
    EXPECT_NEAR(out.z, 0.38268343f, 1e-5f);
    EXPECT_NEAR(out.w, 0.92387953f, 1e-5f);
    // Equal inputs blend linearly without dividing by sin 0.
    D3DXQuaternionSlerp(&out, &id, &id, 0.3f);
    EXPECT_FLOAT_EQ(out.w, 1.0f);
}

}  // namespace

TEST(D3DXMath, TransposeTranslationScalingRotationZ)
{
    D3DXMATRIX m{};
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = float(i);
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    EXPECT_EQ(t.m[0][3], 12.0f);
    EXPECT_EQ(t.m[3][0], 3.0f);
    D3DXMatrixTranspose(&m, &m);  // in place
    EXPECT_EQ(m.m[1][2], 9.0f);

    // Scale, turn a quarter about z, then move: (1, 0, 0) -> (0, 2, 0) -> (5, 8, 3).
    D3DXMATRIX s, r, move, sr, all;
    D3DXMatrixScaling(&s, 2, 3, 4);
    D3DXMatrixRotationZ(&r, 1.5707963f);
    D3DXMatrixTranslation(&move, 5, 6, 3);
    D3DXMatrixMultiply(&sr, &s, &r);
    D3DXMatrixMultiply(&all, &sr, &move);
    const float v[4] = {1, 0, 0, 1};
    float out[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            out[c] += v[k] * all.m[k][c];
    EXPECT_NEAR(out[0], 5.0f, 1e-5f);
    EXPECT_NEAR(out[1], 8.0f, 1e-5f);
    EXPECT_NEAR(out[2], 3.0f, 1e-5f);
    EXPECT_NEAR(out[3], 1.0f, 1e-6f);
}
