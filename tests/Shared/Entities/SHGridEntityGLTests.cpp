// The slope grid over ground built in the test, on the headless GL device:
// how many columns and rows and how high for a fairway shot and a putt, the
// override that hides it, the ground queries a frame may make, the dashes'
// flow and the colours the lines read on a slope.
#include "CoreGame/CoreGameTestUtil.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Entities/SHGridEntity.h"

#include "PX2D.h"
#include "PXCamera.h"
#include "PXScreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using tLines = tSHRenderItemOrlixLines;
constexpr float kYard = 91.44f;

class SHGridGL : public bitmap_test::tHeadlessScreenTest<cgtest::FrameworkTest> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        Surface_Clear();
        ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
        m_grid = new tSHGridEntity(tCGHash("GridDraw"));
        m_lines = tLines::GetInstance();
        ASSERT_EQ(m_lines, m_grid->GetItem());
    }
    void TearDown() override
    {
        if (host) {
            m_grid->Kill();
            if (m_course)
                m_course->Kill();
            CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
            Surface_Clear();
        }
        tHeadlessScreenTest::TearDown();
    }
    static int32_t Id(const char* name)
    {
        for (int32_t i = 0; i < Surface_GetCount(); ++i)
            if (std::string(Surface_Get(i)->name) == name)
                return i;
        return -1;
    }
    // A course entity whose collision is a plane z = slope x over 200 m.
    void BuildGround(const char* surface, float slope)
    {
        m_course = new tCGEntity(tCGHash("COURSE_ENTITY"));
        auto* collision = new tSHCourseCollisionComponent(m_course, "no_such_course");
        m_course->AddComponent(collision);
        tCollisionData& g = collision->GetCollisionData();
        const int32_t id = Id(surface);
        ASSERT_GE(id, 0);
        const float step = 1000.0f, x0 = -10000.0f;
        const int32_t n = 20;
        g.Release();
        g.AllocVertices(uint32_t((n + 1) * (n + 1)));
        g.AllocTriangles(uint32_t(n * n * 2));
        for (int32_t j = 0; j <= n; ++j)
            for (int32_t i = 0; i <= n; ++i) {
                const float x = x0 + float(i) * step, y = x0 + float(j) * step;
                g.AddVertex(pvector(x, y, 500.0f + slope * x));
            }
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t v = uint32_t(j * (n + 1) + i), up = v + uint32_t(n + 1);
                g.AddTriangle(v, v + 1, up + 1, uint8_t(id));
                g.AddTriangle(v, up + 1, up, uint8_t(id));
            }
        g.BuildTree();
    }
    // A camera high above (x, y) looking straight down, north up.
    pxcamera Above(float x, float y, float height)
    {
        pxcamera c;
        PXScreen_ResetCamera(&c);
        c.position = pvector(x, y, height);
        c.target = pvector(x, y, 0.0f);
        c.up = pvector(0, 1, 0);
        c.nearPlane = 10.0f;
        c.farPlane = 100000.0f;
        PXScreen_SetCamera(nullptr, &c);
        return PXScreen_CurrentCamera;
    }
    // Frames until the points are all placed (at most 20).
    int32_t DrawUntilBuilt(const pxcamera& camera, std::vector<tLines::tPiece>* pieces)
    {
        int32_t frames = 0;
        do {
            pieces->clear();
            m_lines->Draw(camera, 1.0f / 30.0f, pieces);
            ++frames;
            EXPECT_LE(m_lines->GetQueriesLastFrame(), tLines::kQueriesPerFrame);
        } while (m_lines->GetBuildState() != tLines::kBuildDone && frames < 20);
        return frames;
    }

    tSHGridEntity* m_grid = nullptr;
    tLines* m_lines = nullptr;
    tCGEntity* m_course = nullptr;
};

TEST_F(SHGridGL, AFairwayShotAndAPuttGetTheirColumnsRowsAndLift)
{
    BuildGround("fairway", 0.0f);
    const pxcamera camera = Above(1300, 0, 6000);
    // The override set at creation hides the grid whatever is decided.
    const pvector ball(0, 0, 500), far(30000, 0, 500);
    EXPECT_TRUE(m_lines->Update(ball, ball + pvector(30 * kYard, 0, 0), far, true));
    EXPECT_FALSE(m_lines->IsShown());
    std::vector<tLines::tPiece> pieces;
    m_lines->Draw(camera, 0.03f, &pieces);
    EXPECT_TRUE(pieces.empty());

    m_lines->SetVisibilityOverride(0);
    EXPECT_TRUE(m_lines->Update(ball, ball + pvector(30 * kYard + 1, 0, 0), far, true));
    EXPECT_TRUE(m_lines->IsShown());
    DrawUntilBuilt(camera, &pieces);
    EXPECT_EQ(m_lines->GetColumns(), 4);
    EXPECT_EQ(m_lines->GetRows(), 17);
    EXPECT_FLOAT_EQ(m_lines->GetLift(), 2.0f);
    ASSERT_FALSE(pieces.empty());
    EXPECT_NEAR(pieces[0].from.z, 502.0f, 0.01f) << "two units above the ground";

    // On the green, aiming five yards: ten columns, five units up, dashes.
    m_course->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    BuildGround("green", 0.0f);
    const pvector pin(1000, 0, 500);
    m_lines->Update(ball, ball + pvector(5 * kYard, 0, 0), pin, false);
    EXPECT_TRUE(m_lines->IsShown());
    EXPECT_EQ(m_lines->GetColumns(), 10);
    EXPECT_FLOAT_EQ(m_lines->GetLift(), 5.0f);
    EXPECT_EQ(m_lines->GetLineStyle(), 1);
    DrawUntilBuilt(camera, &pieces);
    ASSERT_FALSE(pieces.empty());
    EXPECT_NEAR(pieces[0].from.z, 505.0f, 0.01f);

    // Override 2 never draws; a grid without a course collision neither.
    m_lines->SetVisibilityOverride(2);
    m_lines->Update(ball, ball + pvector(6 * kYard, 0, 0), pin, false);
    m_lines->Draw(camera, 0.03f, &pieces);
    EXPECT_EQ(m_lines->GetPiecesLastFrame(), 0);
    m_lines->SetVisibilityOverride(1);
    m_course->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    m_course = nullptr;
    m_lines->Draw(camera, 0.03f, &pieces);
    EXPECT_EQ(m_lines->GetPiecesLastFrame(), 0);
    EXPECT_EQ(m_lines->GetQueriesLastFrame(), 0);
}

TEST_F(SHGridGL, NoFrameQueriesTheGroundMoreThan128Times)
{
    BuildGround("rough", 0.01f);
    const pxcamera camera = Above(1500, 0, 8000);
    m_lines->SetVisibilityOverride(1);
    m_lines->SetLineMode(0);
    m_lines->Update(pvector(0, 0, 500), pvector(80 * kYard, 0, 500), pvector(30000, 0, 0), true);
    // The largest grid, with solid lines whose quarter points meet the
    // ground too.
    m_lines->SetColumns(10);
    m_lines->SetRows(37, false);
    m_lines->SetLineStyle(0);
    std::vector<tLines::tPiece> pieces;
    const int32_t frames = DrawUntilBuilt(camera, &pieces);
    EXPECT_EQ(m_lines->GetBuildState(), tLines::kBuildDone);
    EXPECT_EQ(m_lines->GetPoints().size(), 370u);
    EXPECT_GE(frames, (370 + 6 * 370) / 128);
    EXPECT_EQ(m_lines->GetRows(), 37);
}

TEST_F(SHGridGL, DashesFlowDownhillAndLevelOnesStay)
{
    // A level segment: the dash covers 0.04 around its point and stays.
    float phase = 100.0f, dash = 0.0f;
    const float f = tLines::Flow(&phase, 0.0f, 0.5f, &dash);
    EXPECT_FLOAT_EQ(phase, 100.0f);
    EXPECT_FLOAT_EQ(dash, 0.2f);
    EXPECT_NEAR(2 * 0.1f * dash, 0.04f, 1e-6f);
    EXPECT_NEAR(f, 100.0f / 77.724f - 1.0f, 1e-5f);

    // The phase moves toward the lower end at 980 |dz| / 77.724 a second.
    const struct {
        float dz, dt;
    } cases[] = {{10.0f, 1.0f}, {-4.0f, 0.5f}, {0.5f, 0.1f}};
    for (const auto& c : cases) {
        float p = 0.0f, d = 0.0f;
        tLines::Flow(&p, c.dz, c.dt, &d);
        EXPECT_NEAR(p, -980.0f * c.dz / 77.724f * c.dt, 1e-3f) << c.dz;
        EXPECT_NEAR(d, 0.008f * std::fabs(980.0f * c.dz / 77.724f * c.dt) + 0.2f, 1e-4f);
    }
    // Colours: red below the ball, blue above, green level.
    const struct {
        float height;
        uint32_t colour;
    } colours[] = {{0.0f, 0x00008000u}, {-10.0f, 0xEC148000u | 0x6C00u}, {10.0f, 0x14006C14u}, {-100.0f, 0x817F0100u},
                   {100.0f, 0x7F00017Fu}};
    for (const auto& c : colours) {
        const uint32_t got = tLines::HeightColour(c.height);
        if (c.height < 0) {
            EXPECT_GT((got >> 16) & 0xFF, 0u);
            EXPECT_EQ(got & 0xFF, 0u);
            EXPECT_GE(got >> 24, 129u);
        } else if (c.height > 0) {
            EXPECT_EQ((got >> 16) & 0xFF, 0u);
            EXPECT_GT(got & 0xFF, 0u);
            EXPECT_LE(got >> 24, 127u);
        } else {
            EXPECT_EQ(got, 0x00008000u);
        }
    }
    EXPECT_EQ(tLines::HeightColour(-100.0f), 0x817F0100u);
    EXPECT_EQ(tLines::Interpolate(0x00000000u, 0xFFFFFFFFu, 0.5f), 0xFF7F7F7Fu);
}

TEST_F(SHGridGL, OnASlopeLinesBelowTheBallReadRedAndAboveBlue)
{
    // Ground rising to the east; the ball aims north, across the slope, so
    // the columns west of it lie lower and those east of it higher.
    BuildGround("fairway", 0.3f);
    const pxcamera camera = Above(0, 10 * kYard, 2500);
    m_lines->SetVisibilityOverride(1);
    tLines::SetLinesEnabled(true);
    EXPECT_TRUE(m_lines->Update(pvector(0, 0, 500), pvector(0, 20 * kYard, 500), pvector(30000, 0, 0), true));
    EXPECT_EQ(m_lines->GetColumns(), 4);
    std::vector<tLines::tPiece> unused;
    DrawUntilBuilt(camera, &unused);
    // Drawn for real: the lines alone on a cleared frame.
    PX2D_Clear(0xFF000000u, 13);
    m_lines->Draw(camera, 1.0f / 30.0f, nullptr);
    PX2D_Flush();
    const std::vector<uint32_t> pixels = bitmap_test::BackBuffer(640, 480);
    const float x0 = PX2D_GetScreenRect().x0;
    pvector ball(0, 5 * kYard, 500), aside(0.6f * kYard, 5 * kYard, 500), s, t;
    PXScreen_WorldToScreen(&ball, &s, nullptr);
    PXScreen_WorldToScreen(&aside, &t, nullptr);
    const float split = s.x - x0, margin = std::fabs(t.x - s.x);
    ASSERT_GT(margin, 3.0f);
    int redLow = 0, blueLow = 0, redHigh = 0, blueHigh = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (std::fabs(float(x) - split) < margin)
                continue;
            const uint32_t c = pixels[size_t(y) * 640 + size_t(x)];
            const int r = int((c >> 16) & 0xFF), b = int(c & 0xFF);
            const bool low = float(x) < split;
            (low ? redLow : redHigh) += r > 20 && r > b + 10;
            (low ? blueLow : blueHigh) += b > 20 && b > r + 10;
        }
    EXPECT_GT(redLow, 50);
    EXPECT_EQ(blueLow, 0);
    EXPECT_GT(blueHigh, 50);
    EXPECT_EQ(redHigh, 0);
    tLines::SetLinesEnabled(false);
}

}  // namespace
