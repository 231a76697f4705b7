#pragma once
// One stroke from the swing to the ball: the club's delivery, the club's
// frame vectors and the ball's launch velocity and spin.

#include "pmatrix.h"
#include "pvector.h"

#include <cstdint>

class tBall;

class tShotLaunch {
public:
    tShotLaunch();
    ~tShotLaunch() = default;

    void ClassifyShape();
    void RotateAboutZ(float angle);
    void ApplyLieSlope(const tBall& ball);
    void Transform(const msmatrix& m);

    int32_t shapeClass;
    int32_t clubItemId;
    float power;
    float shapeAmount;
    uint32_t reserved0;
    float directionShare;
    float spinAxisShare;
    float loftShare;
    float extraSpinShare;
    uint32_t reserved1;
    float clubheadSpeed;
    float pathAngle;
    float attackAngle;
    float faceAngle;
    float secondFaceAngle;
    float powerFactor;
    float aimAngle;
    float wantedDistance;
    uint8_t leftHanded;
    pvector ballVelocity;
    pvector ballSpin;
    pvector clubheadVelocity;
    pvector faceNormal;
};
