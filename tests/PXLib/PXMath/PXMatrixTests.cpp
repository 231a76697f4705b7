/*
 * Checks matrices, quaternions, dual quaternions and the transforms built from them, mostly by
 * round trips or by comparing a short path with the full one. Integer angles count 4096 units to a
 * full turn, so 1024 is a quarter turn. Points are row vectors: translation sits in row 3, and row
 * 0 is where the x axis goes. The trigonometry and quaternion tables are filled once, before the
 * first test, and shared by the whole suite.
 */
#include "PXTrig.h"
#include "pmatrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// SetUpTestSuite runs once for the suite, so a new test that uses integer angles should use this
// fixture to have the tables ready.
class PXMatrixTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PXTrig_Init();
        PXQuat_InitTables();
    }
};

// A tolerance of 0 demands equal elements, which some callers use where both sides should come out
// the same to the bit.
void ExpectNear(const msmatrix& a, const msmatrix& b, float tol = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "row " << r << " col " << c;
}

pvector Transform(const pvector& p, const msmatrix& m)
{
    pvector out;
    PXMath_Vec3Transform(&out, &p, &m);
    return out;
}

TEST_F(PXMatrixTest, MultiplyAppliesSecondArgumentFirst)
{
    msmatrix rot, trans, m;
    PXMatrix_RotationXYZ(&rot, 0, 0, 1024);  // quarter turn about z
    PXMatrix_Translation(&trans, 1, 0, 0);
    PXMatrix_Multiply(&m, &rot, &trans);  // translate, then rotate
    // The origin moves to (1, 0, 0) and the quarter turn then carries it to (0, 1, 0). In the
    // other order it would end at (1, 0, 0).
    const pvector p = Transform(pvector(0, 0, 0), m);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    EXPECT_NEAR(p.w, 1.0f, 1e-6f);
    // Row 3 carries the translation.
    EXPECT_NEAR(m.m[3][1], 1.0f, 1e-6f);
}

TEST_F(PXMatrixTest, RotationXYZQuarterTurnAndWrap)
{
    msmatrix m, wrapped;
    PXMatrix_RotationXYZ(&m, 1024, 0, 0);
    const pvector y = Transform(pvector(0, 1, 0), m);
    // Compared exactly: a quarter turn must give true zeros and ones, with no rounding residue.
    EXPECT_EQ(y.x, 0.0f);
    EXPECT_EQ(y.y, 0.0f);
    EXPECT_EQ(y.z, 1.0f);
    PXMatrix_RotationXYZ(&m, 4096, 0, 0);
    PXMatrix_RotationXYZ(&wrapped, 0, 0, 0);
    ExpectNear(m, wrapped, 0.0f);
    ExpectNear(m, *PXMatrix_GetIdentity(), 0.0f);
}

TEST_F(PXMatrixTest, EulerRoundTrip)
{
    // The middle angle stays within a quarter turn either way, between -1000 and 1023. Beyond
    // that, the same rotation has another set of angles and the originals need not come back.
    const int cases[][3] = {{100, 200, 300}, {4000, -1000, 50}, {0, 1023, 0}, {2048, -500, 3000}, {7, 0, 4095}};
    for (const auto& c : cases) {
        msmatrix m;
        PXMatrix_RotationXYZ(&m, c[0], c[1], c[2]);
        int x, y, z;
        EXPECT_EQ(PXMatrix_ToEulerAngles(&x, &y, &z, &m), 1);
        // Compared as a wrapped difference, since 4000 and -96 are the same angle; one unit of
        // rounding is allowed.
        EXPECT_LE(std::abs(PXTrig_AngleDiff(c[0], x)), 1) << c[0];
        EXPECT_LE(std::abs(PXTrig_AngleDiff(c[1], y)), 1) << c[1];
        EXPECT_LE(std::abs(PXTrig_AngleDiff(c[2], z)), 1) << c[2];
    }
}

TEST_F(PXMatrixTest, ConstructorTablesMatchTheFullForms)
{
    for (int mask = 0; mask < 8; ++mask) {
        // A set mask bit means that angle is zero: 4 for x, 2 for y, 1 for z. Mask 5 thus leaves
        // only the y angle, 700. The tables are indexed by the same mask, so each entry is tried
        // with the zeros it stands for.
        const int ax = (mask & 4) ? 0 : 300, ay = (mask & 2) ? 0 : 700, az = (mask & 1) ? 0 : 1500;
        msmatrix want, got = *PXMatrix_GetIdentity();
        PXMatrix_ScaleRotationTranslation(&want, ax, ay, az, 2, 3, 4, 5, 6, 7);
        PXMatrix_RotScaleTransTable[mask](&got, ax, ay, az, 2, 3, 4, 5, 6, 7);
        ExpectNear(got, want, 1e-6f);
        PXMatrix_RotationXYZ(&want, ax, ay, az);
        // Back to identity, because the previous call left scale and translation in the matrix.
        got = *PXMatrix_GetIdentity();
        PXMatrix_RotTable[mask](&got, ax, ay, az);
        ExpectNear(got, want, 1e-6f);
    }
}

TEST_F(PXMatrixTest, InverseTransposeAndCopies)
{
    msmatrix m, inv, prod;
    PXMatrix_ScaleRotationTranslation(&m, 100, 200, 300, 2, 2, 2, 1, 2, 3);
    PXMatrix_Inverse(&inv, &m);
    PXMatrix_Multiply(&prod, &m, &inv);
    ExpectNear(prod, *PXMatrix_GetIdentity(), 1e-5f);
    msmatrix t = m;
    // Source and destination are the same matrix, so the transpose must work in place. Row 3, the
    // translation, is left as it was.
    PXMatrix_TransposeRotation(&t, &t);
    EXPECT_EQ(t.m[0][1], m.m[1][0]);
    EXPECT_EQ(t.m[3][0], m.m[3][0]);
    msmatrix c;
    for (auto& row : c.m)
        for (float& f : row)
            f = 9;
    // The fill of 9 shows which elements the copy writes: the last column of row 0 keeps its 9,
    // while the bottom right corner is set to 1.
    PXMatrix_Copy3x4Affine(&c, &m);
    EXPECT_EQ(c.m[0][3], 9.0f);
    EXPECT_EQ(c.m[3][3], 1.0f);
}

TEST_F(PXMatrixTest, QuaternionMatrixRoundTrip)
{
    // Includes half turns about z and x, where w is 0 and cannot serve as a divisor in the
    // conversion back, and one quaternion with negative w.
    const pquat cases[] = {pquat(0, 0, 0, 1), pquat(0.5f, 0.5f, 0.5f, 0.5f), pquat(0, 0, 1, 0), pquat(1, 0, 0, 0),
                           pquat(0.1825742f, 0.3651484f, 0.5477226f, -0.7302967f)};
    for (const pquat& q : cases) {
        msmatrix m;
        PXQuat_ToMatrix(&q, &m);
        pquat back;
        PXQuat_FromMatrix(&m, &back);
        // A quaternion and its negative are the same rotation, so the result is flipped to the
        // side of q before comparing.
        const float s = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * s, q.x, 1e-5f);
        EXPECT_NEAR(back.y * s, q.y, 1e-5f);
        EXPECT_NEAR(back.z * s, q.z, 1e-5f);
        EXPECT_NEAR(back.w * s, q.w, 1e-5f);
    }
}

TEST_F(PXMatrixTest, QuaternionFunctions)
{
    const float h = std::sqrt(0.5f);
    const pquat z90(0, 0, h, h), id(0, 0, 0, 1);
    pquat out;
    PXQuat_Multiply(&z90, &z90, &out);
    EXPECT_NEAR(out.z, 1.0f, 1e-6f);
    // The output is also the first operand here. A half turn divided by a quarter turn leaves a
    // quarter turn.
    PXQuat_Divide(&out, &z90, &out);
    EXPECT_NEAR(out.z, h, 1e-6f);
    pvector v(1, 0, 0), r;
    PXQuat_RotateVector(&z90, &v, &r);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
    EXPECT_EQ(PXQuat_SlerpDirect(&id, &z90, 0.5f, &out), 1.0f);
    // Halfway to a quarter turn is 45 degrees, and z holds the sine of half of that, 22.5 degrees.
    EXPECT_NEAR(out.z, 0.38268343f, 1e-5f);
    const pquat negZ90(0, 0, -h, -h);
    // The return value is the sign of the match: -1 when the two quaternions point to opposite
    // sides, although negZ90 is the same rotation as z90.
    EXPECT_EQ(PXQuat_SlerpDirect(&id, &negZ90, 0.5f, &out), -1.0f);
    pquat lg, ex;
    PXQuat_Log(&z90, &lg);
    PXQuat_Exp(&lg, &ex);
    EXPECT_NEAR(ex.z, h, 1e-6f);
    EXPECT_NEAR(ex.w, h, 1e-6f);
    // Euler from the tables: a quarter turn about z, engine sign convention.
    PXQuat_FromEuler(&out, 0, 0, 1024);
    EXPECT_NEAR(out.z, -h, 1e-6f);
    EXPECT_NEAR(out.w, h, 1e-6f);
    // Half-angle of a quarter turn between them: acos(cos 45°) = 512 units.
    EXPECT_NEAR(PXQuat_HalfAngle4096(&id, &z90), 512, 1);
    EXPECT_EQ(PXQuat_HalfAngle4096(&id, &id), 0);
}

TEST_F(PXMatrixTest, DualQuaternionRoundTrip)
{
    const float h = std::sqrt(0.5f);
    const pquat z90(0, 0, h, h);
    const pvector t(1, 2, 3);
    pquat dual[2];
    PXQuat_DualFromRotationTranslation(dual, &z90, &t);
    pquat q;
    pvector back;
    PXQuat_DualToRotationTranslation(&q, &back, dual);
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.y, 2.0f, 1e-5f);
    EXPECT_NEAR(back.z, 3.0f, 1e-5f);
    msmatrix m;
    PXQuat_DualToMatrix(&m, dual);
    EXPECT_NEAR(m.m[3][2], 3.0f, 1e-5f);
    // The quarter turn about z takes the x axis, row 0, to y.
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-5f);
}

TEST_F(PXMatrixTest, TransformInterpolateAndBuild)
{
    tPXTransform a, b, r;
    a.Reset();
    b.Reset();
    a.value = 1;
    b.value = 2;
    b.position[0] = 10;
    r.Interpolate(a, b, 0.5f);
    // The value is not blended: from 0.5 on it comes from b, below that from a, while the position
    // is interpolated.
    EXPECT_EQ(r.value, 2);
    EXPECT_FLOAT_EQ(r.position[0], 5.0f);
    r.Interpolate(a, b, 0.49f);
    EXPECT_EQ(r.value, 1);

    tPXTransform t;
    t.Reset();
    t.rotation.SetAxisAngle(pvector(0, 0, 1), 0.7f);
    t.position[0] = 1;
    t.position[1] = 2;
    t.position[2] = 3;
    msmatrix built, want;
    t.BuildMatrix(built);
    PXQuat_ToMatrix(&t.rotation, &want);
    want.m[3][0] = 1;
    want.m[3][1] = 2;
    want.m[3][2] = 3;
    // Without scale or pivot the result must equal the plain rotation matrix with the position
    // written into row 3, to the bit.
    ExpectNear(built, want, 0.0f);

    // With scale and no pivot: S · R · T, scale first.
    t.scale[0] = 2;
    t.rotation = pquat(0, 0, std::sqrt(0.5f), std::sqrt(0.5f));
    t.BuildMatrix(built);
    // The point (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved by (1, 2, 3),
    // giving x 1 and y 4. Turning first would leave the length at 1 and y at 3.
    const pvector p = Transform(pvector(1, 0, 0), built);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 4.0f, 1e-5f);
    // A pivot equal to identity gives the same matrix.
    t.flags |= 1;
    t.pivot = pquat(0, 0, 0, 1);
    msmatrix pivoted;
    t.BuildMatrix(pivoted);
    ExpectNear(pivoted, built, 1e-6f);
}

TEST_F(PXMatrixTest, NodeTransformFlags)
{
    tPXNodeTransform n;
    // Both flags start set so that SetAngles can be seen clearing them.
    n.flags = tPXNodeTransform::kMatrixValid | tPXNodeTransform::kDirty;
    n.SetAngles(0, 5, 0);
    // Zero x and z angles set bits 4 and 1, the same mask that indexes the constructor tables.
    EXPECT_EQ(n.zeroMask, 5u);
    EXPECT_EQ(n.flags & (tPXNodeTransform::kMatrixValid | tPXNodeTransform::kDirty), 0u);
    PXMatrix_ScaleRotationTranslation(&n.matrix, 0, 0, 0, 2, 3, 4, 7, 8, 9);
    // Only the matrix is marked valid, so scale and translation have to be recovered from it.
    // Reading the translation also marks it valid.
    n.flags = tPXNodeTransform::kMatrixValid;
    EXPECT_FLOAT_EQ(n.GetScale()[1], 3.0f);
    EXPECT_FLOAT_EQ(n.GetTranslation()[2], 9.0f);
    EXPECT_TRUE(n.flags & tPXNodeTransform::kTranslationValid);
    n.SetUnitScale();
    // Changing a component makes the stored matrix stale, so its flag must go.
    EXPECT_EQ(n.flags & tPXNodeTransform::kMatrixValid, 0u);
}

}  // namespace
