/*
 * Classifies a stroke by its path and face angles, and turns the face, clubhead and ball vectors
 * together so that they stay in one frame; the stored angles are left as they are.
 */
#include "Core/ShotLaunch.h"

#include "Core/Ball.h"

tShotLaunch::tShotLaunch()
    : shapeClass(0), clubItemId(2), power(0), shapeAmount(0), reserved0(0), directionShare(0), spinAxisShare(0),
      loftShare(0), extraSpinShare(0), reserved1(0), clubheadSpeed(0), pathAngle(0), attackAngle(0), faceAngle(0),
      secondFaceAngle(0), powerFactor(1.0f), aimAngle(0), wantedDistance(0), leftHanded(0)
{
}

void tShotLaunch::ClassifyShape()
{
    // Five degrees in radians: a face within this band, ends included, takes the middle column.
    // The path has no such band and must be exactly zero for the middle row. Path 0 and face 0.1
    // give row 1, column 2, class 5.
    constexpr float kSquare = 0.08726647f;
    const int column = faceAngle < -kSquare ? 0 : (faceAngle > kSquare ? 2 : 1);
    static constexpr int32_t kClasses[3][3] = {{9, 3, 8}, {4, 1, 5}, {7, 2, 6}};
    const int row = pathAngle < 0.0f ? 0 : (pathAngle == 0.0f ? 1 : 2);
    shapeClass = kClasses[row][column];
}

void tShotLaunch::RotateAboutZ(float angle)
{
    ballSpin.RotateAboutZ(angle);
    ballVelocity.RotateAboutZ(angle);
    faceNormal.RotateAboutZ(angle);
    clubheadVelocity.RotateAboutZ(angle);
}

void tShotLaunch::ApplyLieSlope(const tBall& ball)
{
    msmatrix m;
    ball.GetLieTiltMatrix(&m, 1.0f);
    Transform(m);
}

void tShotLaunch::Transform(const msmatrix& m)
{
    for (pvector* v : {&faceNormal, &clubheadVelocity, &ballSpin, &ballVelocity}) {
        pvector out;
        PXMath_Vec3TransformNormal(&out, v, &m);
        v->Set(out.x, out.y, out.z);
    }
}
