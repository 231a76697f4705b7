// The golfer's animation component on hand-made poses: which extra bones
// are club and ball, the club's scale, the mirror of a left-handed golfer
// and the camera bones.

#include "Game/Golfer/TWAnimComponent.h"

#include "CoreGame/Code/CGEntity.h"

#include "PXAnimPhase.h"
#include "PXCamera.h"
#include "PXDisplayFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

bool AnimFlatGround(const pvector&, float* height, bool* cup)
{
    *height = 0.0f;
    *cup = false;
    return true;
}

pvector AnimAt(const msmatrix& m)
{
    return pvector(m.m[3][0], m.m[3][1], m.m[3][2]);
}

// A golfer skeleton of 24 bones and the extra bones named, every bone an
// offset from its parent (the attachments hang from the first hand).
class AnimPoseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_entity = new tCGEntity(tCGHash("AnimPoseGolfer"));
        m_anim = new tTWAnimComponent(m_entity);
        m_entity->AddComponent(m_anim);
        m_anim->GetPosture().ground = &AnimFlatGround;
        m_frame.Allocate(tTWAnimComponent::kBones);
    }
    void TearDown() override
    {
        m_entity->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        m_frame.skeleton = nullptr;
    }
    void MakePose(const std::vector<std::string>& extras)
    {
        static const int kParents[24] = {-1, 0, 1, 2, 3, 4, 4, 6, 7, 8, 9, 4, 11, 12, 13, 14, 1, 16, 17, 18, 1, 20, 21, 22};
        const int n = 24 + int(extras.size());
        m_skeleton = std::make_unique<tPXAnimSkel>();
        m_skeleton->boneCount = uint16_t(n);
        m_skeleton->rootCount = 1;
        m_skeleton->bones = new tPXAnimBone[size_t(n)]();
        m_skeleton->roots = new uint16_t[1]{0};
        m_frame.boneCount = n;
        m_frame.rootCount = 1;
        m_frame.roots[0] = 0;
        m_frame.skeleton = m_skeleton.get();
        for (int i = 0; i < n; ++i) {
            const int parent = i < 24 ? kParents[i] : 9;
            std::snprintf(m_skeleton->bones[i].name, sizeof m_skeleton->bones[i].name, "%s",
                          i < 24 ? ("bone" + std::to_string(i)).c_str() : extras[size_t(i - 24)].c_str());
            m_frame.parents[i] = uint16_t(parent < 0 ? 0 : parent);
            tPXTransform& t = m_frame.transforms[i];
            t.Reset();
            // Every bone a little off its parent, the first side toward +x.
            const float side = (i >= 6 && i <= 10) || (i >= 16 && i <= 19) ? 1.0f : (i >= 11 && i <= 23 ? -1.0f : 0.0f);
            t.position[0] = i == 0 ? 0.0f : side * 4.0f + 0.5f * float(i % 3);
            t.position[1] = i == 0 ? 0.0f : 1.0f + float(i % 2);
            t.position[2] = i == 0 ? 0.0f : (i < 16 ? 8.0f : -20.0f);
        }
    }

    tCGEntity* m_entity = nullptr;
    tTWAnimComponent* m_anim = nullptr;
    tPXDisplayFrame m_frame;
    std::unique_ptr<tPXAnimSkel> m_skeleton;
    msmatrix m_matrices[tTWAnimComponent::kBones];
};

}  // namespace

TEST_F(AnimPoseTest, TheLastExtraBoneDecidesTheClub)
{
    struct tCase {
        std::vector<std::string> extras;
        int club;  // bone index, -1 none
        int ball;
    };
    const tCase cases[] = {
        {{"iron", "Ball"}, 24, 25},        // last is the ball: entry 0 is the club
        {{"golfball", "DRIVER"}, 25, 24},  // names without regard to case
        {{"iron", "c_loc"}, 24, -1},       // neither: entry 0
        {{}, -1, -1},                      // no extra bones: no club
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.extras.empty() ? std::string("none") : c.extras.back());
        MakePose(c.extras);
        m_anim->BuildMatrices(&m_frame, m_matrices);
        EXPECT_EQ(m_anim->GetClubMatrix(), c.club >= 0 ? &m_matrices[c.club] : nullptr);
        EXPECT_EQ(m_anim->GetBallMatrix(), c.ball >= 0 ? &m_matrices[c.ball] : nullptr);
    }
}

TEST_F(AnimPoseTest, TheClubMatrixIsTheClubBoneScaledByItsScale)
{
    MakePose({"iron", "ball"});
    float* scale = m_frame.transforms[24].scale;
    scale[0] = 1.5f;
    scale[1] = 1.25f;
    scale[2] = 2.0f;
    m_anim->GetRotation() = pvector(0.0f, 0.0f, 0.6f);
    m_anim->GetAnchor() = pvector(100.0f, -40.0f, 7.0f);
    m_anim->BuildMatrices(&m_frame, m_matrices);
    EXPECT_EQ(m_frame.transforms[24].scale[0], 1.0f) << "the bone itself is built unscaled";
    // Built unscaled again: the club matrix is that scaled.
    msmatrix bones[tTWAnimComponent::kBones];
    m_frame.BuildBoneMatrices(bones);
    const float want[3] = {1.5f, 1.25f, 2.0f};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m_matrices[24].m[r][c], bones[24].m[r][c] * (r < 3 ? want[r] : 1.0f), 1e-4f) << r << c;
    EXPECT_NEAR(m_anim->GetClubScale().z, 2.0f, 1e-6f);
}

TEST_F(AnimPoseTest, ALeftHandersPoseIsTheMirrorImage)
{
    MakePose({"iron", "ball"});
    m_anim->GetRotation() = pvector(0.0f, 0.0f, 0.9f);
    m_anim->GetAnchor() = pvector(300.0f, 200.0f, 10.0f);
    msmatrix right[tTWAnimComponent::kBones];
    m_anim->BuildMatrices(&m_frame, right);
    m_anim->SetLeftHanded(true);
    m_anim->BuildMatrices(&m_frame, m_matrices);
    const msmatrix base = m_anim->GetBaseMatrix();
    const msmatrix inverse = TWLimb::Inverse(base);
    for (int i = 0; i < 26; ++i) {
        const int pair = tTWAnimComponent::MirrorOf(i);
        // In the golfer's own frame: the pair's place with x negated.
        const pvector r = AnimAt(TWLimb::Mul(right[pair], inverse));
        const pvector l = AnimAt(TWLimb::Mul(m_matrices[i], inverse));
        EXPECT_NEAR(l.x, -r.x, 1e-3f) << i;
        EXPECT_NEAR(l.y, r.y, 1e-3f) << i;
        EXPECT_NEAR(l.z, r.z, 1e-3f) << i;
        // Still a rotation: no bone turns inside out.
        const msmatrix& m = m_matrices[i];
        const float det = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                          m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                          m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
        EXPECT_NEAR(det, 1.0f, 1e-3f) << i;
    }
    EXPECT_EQ(tTWAnimComponent::MirrorOf(7), 12);
    EXPECT_EQ(tTWAnimComponent::MirrorOf(23), 19);
}

TEST_F(AnimPoseTest, CameraBonesGiveFieldOfViewAndALiftedPosition)
{
    MakePose({"iron", "Camera01", "Camera01.Target"});
    m_frame.transforms[25].flags |= 0x2u;
    m_frame.transforms[25].value2D[0] = 60.0f;
    m_frame.transforms[25].position[0] = 100.0f;
    m_frame.transforms[25].position[1] = 0.0f;
    m_frame.transforms[25].position[2] = -500.0f;
    m_frame.transforms[26].position[0] = 0.0f;
    m_frame.transforms[26].position[1] = 0.0f;
    m_frame.transforms[26].position[2] = 90.0f;
    m_anim->GetAnchor() = pvector(1000.0f, 0.0f, 0.0f);
    // Facing -y: the model, facing -y in its own frame, is not turned.
    m_anim->GetRotation() = pvector(0.0f, 0.0f, -1.5707964f);
    m_anim->BuildMatrices(&m_frame, m_matrices);
    m_anim->CollectCameraBones(&m_frame);
    ASSERT_EQ(m_anim->GetCameraTrackCount(), 1);
    pxcamera camera;
    camera.position = pvector(1.0f, 2.0f, 3.0f);
    camera.SetFov(1.0f);
    EXPECT_FALSE(m_anim->GetCameraTrack(&camera, 1)) << "an index past the count is ignored";
    EXPECT_EQ(camera.GetFov(), 1.0f);
    ASSERT_TRUE(m_anim->GetCameraTrack(&camera, 0));
    EXPECT_NEAR(camera.GetFov(), 45.0f * 3.14159265f / 180.0f, 1e-5f);
    // Turned with the model and moved by the anchor; lifted to ground + 50.
    EXPECT_NEAR(camera.position.x, 1100.0f, 1e-3f);
    EXPECT_NEAR(camera.position.y, 0.0f, 1e-3f);
    EXPECT_NEAR(camera.position.z, 50.0f, 1e-3f);
    EXPECT_NEAR(camera.target.x, 1000.0f, 1e-3f);
    EXPECT_NEAR(camera.target.z, 90.0f, 1e-3f);
}
