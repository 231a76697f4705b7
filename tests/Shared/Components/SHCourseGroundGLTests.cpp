// The course ground as the player sees it, on the headless GL device:
// brookmoor loaded by its course entity and looked at from 15 m or 60 m above. The
// fairway's brightness alternates with the mowing bands (20 m), the green
// shows a chequer of them, bunkers show sand and the water shows what its
// reflection target holds.
#include "Shared/Components/SHBrookmoorScreenTest.h"
#include "CoreGame/CoreGameTestUtil.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "Shared/Components/SHArborComponent.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Components/SHGrassComponent.h"
#include "Shared/Components/SHBloom.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHLighting.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Entities/SHSky.h"
#include "Shared/SHMain.h"

#include "CoreGame/Code/Components/CGComponentRender.h"
#include "PCModel.h"
#include "PCModelMesh.h"
#include "PXMaterial.h"
#include "PX2D.h"
#include "PXLight.h"
#include "PXBitmap.h"
#include "PXScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr float kGroundStripePeriod = 2000.0f;
constexpr float kGroundEyeHeight = 6000.0f;
// Closer in: from high above, ground far from the eye may be left out.
constexpr float kGroundNearEye = 1500.0f;
// Grey where no ground is drawn.
constexpr uint32_t kGroundClear = 0xFF404040u;

struct tGroundColour {
    float r = 0, g = 0, b = 0;
    float Luminance() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
};

class SHCourseGroundGL : public tBrookmoorScreenTest {
protected:
    int32_t SurfaceAt(float x, float y, float* z = nullptr) const
    {
        tCollisionResult hit;
        if (!Ground().FindGround(pvector(x, y, 100000.0f), &hit))
            return -1;
        if (z)
            *z = hit.point.z;
        return hit.surface;
    }
    bool AllOf(uint32_t flag, float x0, float y0, float x1, float y1, float step) const
    {
        for (float y = y0; y <= y1; y += step)
            for (float x = x0; x <= x1; x += step)
                if (!Surface_HasFlags(SurfaceAt(x, y), flag))
                    return false;
        return true;
    }

    // One frame from kGroundEyeHeight above the ground at (x, y), looking
    // straight down with north up; the back buffer after it.
    void LookDownAt(float x, float y, float height = kGroundNearEye)
    {
        Frame(x, y, height, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    }
    // One frame from `height` above the ground at (x, y) with the camera's
    // rows (it looks along its -z row, its y row up).
    void Frame(float x, float y, float height, const pvector& rx, const pvector& ry, const pvector& rz)
    {
        float z = 0.0f;
        SurfaceAt(x, y, &z);
        m_eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldTransform(msmatrix{
            {{rx.x, rx.y, rx.z, 0}, {ry.x, ry.y, ry.z, 0}, {rz.x, rz.y, rz.z, 0}, {x, y, z + height, 1}}});
        const tCGTimeStep step{0.016f, 0.016f};
        SH_UpdateFrame(&step, 0);
        m_course->Update(step.dt);
        PX2D_Clear(kGroundClear, 13);
        SH_RenderFrame();
        PX2D_Flush();
        m_pixels = bitmap_test::BackBuffer(640, 480);
    }
    // The colour drawn at a ground point (averaged over a 3 x 3 pixel patch).
    bool ColourAt(float x, float y, tGroundColour* out) const
    {
        float z = 0.0f;
        if (SurfaceAt(x, y, &z) < 0 || m_pixels.empty())
            return false;
        pvector p(x, y, z), s;
        float inv = 0.0f;
        PXScreen_WorldToScreen(&p, &s, &inv);
        const tPX2DRect screen = PX2D_GetScreenRect();
        const int px = int(std::lround(s.x - screen.x0)), py = int(std::lround(s.y - screen.y0));
        if (px < 1 || py < 1 || px > 638 || py > 478)
            return false;
        *out = {};
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const uint32_t c = m_pixels[size_t(py + dy) * 640 + size_t(px + dx)];
                out->r += float((c >> 16) & 0xFF) / 9.0f;
                out->g += float((c >> 8) & 0xFF) / 9.0f;
                out->b += float(c & 0xFF) / 9.0f;
            }
        return true;
    }
    // Pixels of rows y0..y1 that differ by more than 24 in a channel.
    static size_t Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int y0, int y1)
    {
        size_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 640; ++x) {
                const uint32_t p = a[size_t(y) * 640 + size_t(x)], q = b[size_t(y) * 640 + size_t(x)];
                int most = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    most = std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
                n += most > 24;
            }
        return n;
    }
    static bool IsClear(const tGroundColour& c) { return c.r == 64.0f && c.g == 64.0f && c.b == 64.0f; }
    // The mean colour of the points given where ground is drawn.
    tGroundColour MeanOf(const std::vector<pvector>& points) const
    {
        tGroundColour sum;
        int n = 0;
        for (const pvector& p : points) {
            tGroundColour c;
            if (!ColourAt(p.x, p.y, &c) || IsClear(c))
                continue;
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
            ++n;
        }
        EXPECT_GT(n, int(points.size()) / 2) << "points off the screen or without ground drawn";
        if (n)
            sum = {sum.r / float(n), sum.g / float(n), sum.b / float(n)};
        return sum;
    }

    std::vector<uint32_t> m_pixels;
};

// Where the stripe of phase `phase` (0..1 of the period) lies.
float GroundPhase(float v)
{
    const float f = v / kGroundStripePeriod;
    return f - std::floor(f);
}

TEST_F(SHCourseGroundGL, FairwaysAreStripedGreensChequeredBunkersSandyAndWaterReflects)
{
    // The demo files hold every texture the materials name.
    std::vector<std::string> names = {"blend_grass",  "blend_dirt",  "blend_sand",      "blend_rock",
                                      "blend_detail", "rough_detail", "sand_detail",    "fairway_stripes",
                                      "green_stripes", "Inner",       "Outer",          "BlendTexture",
                                      "PaintTexture", "LodTexture"};
    for (int32_t id = 0; id < Surface_GetCount(); ++id)
        names.push_back(Surface_Get(id)->texture0);
    for (const std::string& name : names) {
        // A find takes no reference: the course's groups hold them.
        EXPECT_NE(tPXBitmap::Find(("//Environment/" + name).c_str()), nullptr) << name;
    }
    EXPECT_NE(tPXBitmap::Find("//Water/ripple_0"), nullptr);

    pvector tee, pin;
    ASSERT_TRUE(m_course->GetTeePosition(&tee, 1, 0));
    ASSERT_TRUE(m_course->GetPinPosition(&pin, 1));

    // Hole 1's fairway: a 40 m line along x of fairway only, 4 m inside it.
    bool found = false;
    pvector line;
    for (float x = tee.x; x < pin.x && !found; x += 500.0f)
        for (float y = std::min(tee.y, pin.y) - 3000.0f; y < std::max(tee.y, pin.y) + 3000.0f && !found; y += 200.0f)
            if (AllOf(kSurfaceFairway, x, y - 400.0f, x + 2 * kGroundStripePeriod, y + 400.0f, 100.0f)) {
                line = pvector(x, y, 0);
                found = true;
            }
    ASSERT_TRUE(found) << "no straight run of fairway on hole 1";
    LookDownAt(line.x + kGroundStripePeriod, line.y, kGroundEyeHeight);
    std::vector<pvector> light, dark;
    for (float x = line.x; x <= line.x + 2 * kGroundStripePeriod; x += 50.0f) {
        const float phase = GroundPhase(x);
        if (phase > 0.1f && phase < 0.4f)
            light.push_back(pvector(x, line.y, 0));
        else if (phase > 0.6f && phase < 0.9f)
            dark.push_back(pvector(x, line.y, 0));
    }
    const tGroundColour fairLight = MeanOf(light), fairDark = MeanOf(dark);
    EXPECT_GT(fairLight.Luminance(), fairDark.Luminance() * 1.15f) << "the fairway's bands";
    EXPECT_GT(fairDark.g, fairDark.r) << "the fairway is green";

    // The green around the pin: four squares about a corner of the bands,
    // clear of the cups (the open one shows through).
    const tCourseInfo::tHole* info = m_course->GetInfo()->GetHole(1);
    ASSERT_NE(info, nullptr);
    const auto AwayFromCups = [info](float x, float y) {
        for (int32_t p = 0; p < info->pinCount; ++p)
            if (std::hypot(info->GetPin(p).x - x, info->GetPin(p).y - y) < 700.0f)
                return false;
        return true;
    };
    // The first corner whose squares show ground (at least three of four).
    pvector corner;
    const auto square = [&](float sx, float sy) {
        std::vector<pvector> points;
        for (float y = 100.0f; y <= 350.0f; y += 50.0f)
            for (float x = 100.0f; x <= 350.0f; x += 50.0f)
                points.push_back(pvector(corner.x + sx * x, corner.y + sy * y, 0));
        return points;
    };
    const auto shown = [&](const std::vector<pvector>& points) {
        size_t n = 0;
        for (const pvector& p : points) {
            tGroundColour c;
            n += ColourAt(p.x, p.y, &c) && !IsClear(c);
        }
        return n * 3 >= points.size() * 2;
    };
    found = false;
    for (float y = std::floor((pin.y - 2000.0f) / kGroundStripePeriod) * kGroundStripePeriod; y < pin.y + 2000.0f && !found;
         y += kGroundStripePeriod)
        for (float x = std::floor((pin.x - 2000.0f) / kGroundStripePeriod) * kGroundStripePeriod;
             x < pin.x + 2000.0f && !found; x += kGroundStripePeriod) {
            if (!AllOf(kSurfaceGreen, x - 400.0f, y - 400.0f, x + 400.0f, y + 400.0f, 50.0f) || !AwayFromCups(x, y))
                continue;
            corner = pvector(x, y, 0);
            LookDownAt(corner.x, corner.y);
            found = int(shown(square(1, 1))) + int(shown(square(-1, -1))) + int(shown(square(-1, 1))) +
                        int(shown(square(1, -1))) >= 3;
        }
    ASSERT_TRUE(found) << "no corner of the bands on hole 1's green";
    // Squares side by side differ; squares corner to corner are alike.
    const int sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    float level[4];
    bool drawn[4];
    for (int k = 0; k < 4; ++k) {
        drawn[k] = shown(square(float(sx[k]), float(sy[k])));
        level[k] = drawn[k] ? MeanOf(square(float(sx[k]), float(sy[k]))).Luminance() : 0.0f;
    }
    for (int k = 0; k < 4; ++k) {
        const int side = (k + 1) % 4, across = (k + 2) % 4;
        if (drawn[k] && drawn[side]) {
            EXPECT_GT(std::max(level[k], level[side]), std::min(level[k], level[side]) * 1.15f)
                << "a chequer: squares " << k << " and " << side;
        }
        if (drawn[k] && drawn[across] && k < across) {
            EXPECT_NEAR(level[k], level[across], 0.12f * level[k]) << "squares " << k << " and " << across;
        }
    }

    // A bunker of hole 1: sand, red over blue.
    found = false;
    pvector sand;
    for (float y = pin.y - 4000.0f; y < pin.y + 4000.0f && !found; y += 100.0f)
        for (float x = pin.x - 4000.0f; x < pin.x + 4000.0f && !found; x += 100.0f)
            if (AllOf(kSurfaceSand, x - 150.0f, y - 150.0f, x + 150.0f, y + 150.0f, 50.0f)) {
                sand = pvector(x, y, 0);
                found = true;
            }
    ASSERT_TRUE(found) << "no bunker by hole 1's green";
    LookDownAt(sand.x, sand.y);
    const tGroundColour bunker = MeanOf({sand});
    EXPECT_GT(bunker.r, bunker.b + 30.0f) << "sand: " << bunker.r << " " << bunker.g << " " << bunker.b;
    EXPECT_GT(bunker.r, bunker.g);

    // Hole 2's pond: what the reflection target holds, stirred a little.
    pvector tee2, pin2;
    ASSERT_TRUE(m_course->GetTeePosition(&tee2, 2, 0));
    ASSERT_TRUE(m_course->GetPinPosition(&pin2, 2));
    found = false;
    pvector pond;
    for (float y = std::min(tee2.y, pin2.y); y < std::max(tee2.y, pin2.y) && !found; y += 200.0f)
        for (float x = std::min(tee2.x, pin2.x); x < std::max(tee2.x, pin2.x) && !found; x += 200.0f)
            if (AllOf(kSurfaceWater, x - 300.0f, y - 300.0f, x + 300.0f, y + 300.0f, 100.0f)) {
                pond = pvector(x, y, 0);
                found = true;
            }
    ASSERT_TRUE(found) << "no pond on hole 2";
    tPXBitmap* target = tPXBitmap::Find("//Water/waterreflection");
    ASSERT_NE(target, nullptr);
    for (const uint32_t fill : {0xFFFF2020u, 0xFF2020FFu}) {
        tPXRenderTargetDesc desc;
        desc.bitmap = target;
        ASSERT_TRUE(PXScreen_SetRenderTarget(desc));
        PX2D_Clear(fill, 15);
        PXScreen_SetRenderTarget(tPXRenderTargetDesc());
        LookDownAt(pond.x, pond.y);
        const tGroundColour water = MeanOf({pond});
        SCOPED_TRACE(fill);
        if (fill == 0xFFFF2020u)
            EXPECT_GT(water.r, water.b + 50.0f) << water.r << " " << water.g << " " << water.b;
        else
            EXPECT_GT(water.b, water.r + 50.0f) << water.r << " " << water.g << " " << water.b;
    }
}

// From 60 m above any hole, every ground point in the frame is drawn.
// brookmoor's trees from hole 1's first tee at eye height, looking at the
// nearest tree: over the crowns of the trees 10 to 80 m ahead the frame
// shows bark and leaf colours, with the clear colour between them, and
// hiding the trees near the tee gives those pixels back to what is behind.
TEST_F(SHCourseGroundGL, TreesFromHole1sTeeShowBarkAndLeaves)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    tSHArborComponent* forest = m_course->GetForest();
    ASSERT_NE(forest, nullptr);
    ASSERT_GE(forest->GetTreeCount(), 1u);
    pvector tee;
    ASSERT_TRUE(m_course->GetTeePosition(&tee, 1, 0));
    const std::vector<tSHHoleData::tFoliage>& foliage = m_course->GetHoleData().GetFoliage();
    ASSERT_FALSE(foliage.empty());
    const auto distance = [&tee](const tSHHoleData::tFoliage& f) {
        return std::hypot(f.position.x - tee.x, f.position.y - tee.y);
    };
    const tSHHoleData::tFoliage& nearest = *std::min_element(
        foliage.begin(), foliage.end(), [&](const auto& a, const auto& b) { return distance(a) < distance(b); });
    pvector d(nearest.position.x - tee.x, nearest.position.y - tee.y, 0.0f);
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    ASSERT_GT(length, 0.0f);
    d = pvector(d.x / length, d.y / length, 0.0f);
    const pvector right(d.y, -d.x, 0.0f);
    Frame(tee.x, tee.y, 170.0f, right, pvector(0, 0, 1), pvector(-d.x, -d.y, 0.0f));
    ASSERT_FALSE(m_pixels.empty());
    const std::vector<uint32_t> shown = m_pixels;
    // The same frame with every tree near the tee hidden from the camera.
    forest->HideTreesNear(tee, 9000.0f, 9000.0f, 0.0f);
    Frame(tee.x, tee.y, 170.0f, right, pvector(0, 0, 1), pvector(-d.x, -d.y, 0.0f));
    const std::vector<uint32_t> hidden = m_pixels;
    forest->RestoreHiddenTrees();
    const auto project = [](const pvector& p, int* x, int* y) {
        pvector s;
        float inv = 0.0f;
        PXScreen_WorldToScreen(&p, &s, &inv);
        const tPX2DRect screen = PX2D_GetScreenRect();
        *x = int(std::lround(s.x - screen.x0));
        *y = int(std::lround(s.y - screen.y0));
    };
    // Over each crown, from its top down to 2 m above the foot and two
    // crown radii across, the clear colour between the branches.
    int trees = 0, between = 0;
    for (const tSHHoleData::tFoliage& f : foliage) {
        const pvector to(f.position.x - tee.x, f.position.y - tee.y, 0.0f);
        const float ahead = to.x * d.x + to.y * d.y;
        if (ahead < 1000.0f || ahead > 8000.0f)
            continue;
        int x0, y0, x1, y1;
        project(f.position + pvector(0, 0, 200.0f * f.size), &x0, &y0);
        project(f.position + pvector(0, 0, 550.0f * f.size) + right * (250.0f * f.size), &x1, &y1);
        const int half = std::abs(x1 - x0);
        if (x0 - half < 0 || x0 + half > 639 || y1 < 0 || y0 > 479)
            continue;
        ++trees;
        for (int y = y1; y <= y0; ++y)
            for (int x = x0 - half; x <= x0 + half; ++x)
                between += (shown[size_t(y) * 640 + size_t(x)] & 0xFFFFFFu) == (kGroundClear & 0xFFFFFFu);
    }
    // The pixels the hidden trees give back: bark (red over green and
    // blue) and leaves (green over red and blue).
    int bark = 0, leaves = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const uint32_t c = shown[i];
        if (c == hidden[i])
            continue;
        const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        bark += r > g + 4 && r > b + 8;
        leaves += g > r + 8 && g > b + 8;
    }
    ASSERT_GE(trees, 1) << "no tree stands 10 to 80 m ahead in the frame";
    EXPECT_GT(bark, 10) << "bark over " << trees << " trees";
    EXPECT_GT(leaves, 10) << "leaves over " << trees << " trees";
    EXPECT_GT(between, 10) << "the clear colour between the trees' branches";
}

TEST_F(SHCourseGroundGL, FromSixtyMetresUpTheGroundIsWhole)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    for (int hole = 1; hole <= 3; ++hole) {
        SCOPED_TRACE(hole);
        pvector tee, pin;
        ASSERT_TRUE(m_course->GetTeePosition(&tee, hole, 0));
        ASSERT_TRUE(m_course->GetPinPosition(&pin, hole));
        for (const pvector& at : {tee, (tee + pin) * 0.5f, pin}) {
            LookDownAt(at.x, at.y, kGroundEyeHeight);
            size_t seen = 0, missing = 0;
            for (float y = at.y - 6000.0f; y <= at.y + 6000.0f; y += 250.0f)
                for (float x = at.x - 6000.0f; x <= at.x + 6000.0f; x += 250.0f) {
                    tGroundColour c;
                    if (!ColourAt(x, y, &c))
                        continue;
                    ++seen;
                    missing += IsClear(c);
                }
            EXPECT_GT(seen, 100u);
            EXPECT_EQ(missing, 0u) << "ground points left undrawn of " << seen << " at " << at.x << "," << at.y;
        }
    }
}

// The bench by hole 1's tee in the course's sunlight, seen from above: the
// ground just past it along the (steepened) sunlight is in its shadow,
// darker than the ground 3 m from there toward the sun.
TEST_F(SHCourseGroundGL, TheBenchByHole1sTeeShadesTheGroundAwayFromTheSun)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    pvector tee;
    ASSERT_TRUE(m_course->GetTeePosition(&tee, 1, 0));
    const tSHHoleData::tObject* bench = nullptr;
    float nearest = 1e30f;
    for (const tSHHoleData::tObject& o : m_course->GetHoleData().GetObjects()) {
        const float d = std::hypot(o.position.x - tee.x, o.position.y - tee.y);
        if (std::strcmp(o.name, "bench") == 0 && d < nearest) {
            nearest = d;
            bench = &o;
        }
    }
    ASSERT_NE(bench, nullptr);
    ASSERT_LT(nearest, 2000.0f) << "the bench stands by the tee";
    // The round's sky lights it with the course's sun.
    new tSHSky(SKY_ENTITY, "clear");
    LookDownAt(bench->position.x, bench->position.y);
    tPXLight* sun = tPXLight::Find("//Environment/sun");
    ASSERT_NE(sun, nullptr) << "the course lights the round with its sun";
    sun->DropRef();
    pvector towardSun;
    sun->GetDirection(&towardSun);
    const pvector steep = tSHLighting::SteepenTowardSun(towardSun);
    const float across = std::hypot(steep.x, steep.y);
    ASSERT_GT(across, 0.01f) << "a sun straight overhead casts no side";
    // Along the ground, the way the light goes.
    const pvector away(-steep.x / across, -steep.y / across, 0.0f);
    LookDownAt(bench->position.x, bench->position.y);
    ASSERT_FALSE(m_pixels.empty());
    // The darkest patch of grass (green over red: not the bench) from 0.5
    // to 2 m past the bench and up to 0.5 m to either side, against the
    // patch 3 m from it toward the sun.
    const pvector side(-away.y, away.x, 0.0f);
    float darkest = 1e9f, lit = 0.0f;
    for (float d = 50.0f; d <= 200.0f; d += 10.0f)
        for (float o = -50.0f; o <= 50.0f; o += 10.0f) {
            const pvector at = bench->position + away * d + side * o, sunward = at - away * 300.0f;
            tGroundColour shade, bright;
            if (!ColourAt(at.x, at.y, &shade) || !ColourAt(sunward.x, sunward.y, &bright) || shade.g < shade.r + 10.0f)
                continue;
            if (shade.g < darkest) {
                darkest = shade.g;
                lit = bright.g;
            }
        }
    ASSERT_LT(darkest, 1e9f) << "the ground beside the bench is out of the frame";
    EXPECT_LT(darkest + 30.0f, lit) << "the bench's shadow side against 3 m toward the sun";
}

// The sky over the round: the "clear" set's sky overhead is the dome's blue;
// the course's "overcast" set puts its grey cloud over most of it. Looking
// along the ground, the cloud layer, the haze and the far ridge are drawn:
// without them the pixels above the horizon change.
TEST_F(SHCourseGroundGL, TheSkyShowsItsTextureSetsCloudsHazeAndRidge)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    auto* sky = new tSHSky(SKY_ENTITY, "clear");
    if (auto* bloom = sky->GetComponent<tSHBloom>())
        bloom->SetActive(false);
    for (const char* name : {"//Sky/clouds", "//Sky/haze", "//Sky/flare"})
        EXPECT_NE(tPXBitmap::Find(name), nullptr) << name;
    const char* const layers[] = {"//Sky/sky_cloud", "//Sky/sky_haze", "//Sky/background_01"};
    std::vector<tPCModel*> models;
    for (const char* name : layers) {
        tPXModel* model = tPXModel::Find(name);
        EXPECT_NE(model, nullptr) << name;
        if (!model)
            continue;
        model->DropRef();  // the sky's file keeps it
        models.push_back(dynamic_cast<tPCModel*>(model));
    }
    ASSERT_EQ(models.size(), 3u);
    sky->CreateRenderItems(m_course->GetOrCreateComponent<tSHComponentRender>());
    ASSERT_NE(sky->GetMainItem(), nullptr);

    pvector tee;
    ASSERT_TRUE(m_course->GetTeePosition(&tee, 1, 0));
    // Straight up from 2 m over the tee, north at the top.
    const auto lookUp = [&] { Frame(tee.x, tee.y, 200.0f, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}); };
    // Blue over red, and the share of pixels that are grey or white (blue
    // within 24 levels of red).
    const auto skyColour = [this](double* blueOverRed, double* grey) {
        double sum = 0.0;
        size_t greys = 0;
        for (uint32_t c : m_pixels) {
            const int r = int((c >> 16) & 0xFF), b = int(c & 0xFF);
            sum += b - r;
            greys += b - r < 24;
        }
        *blueOverRed = sum / double(m_pixels.size());
        *grey = double(greys) / double(m_pixels.size());
    };
    lookUp();
    double clearBlue = 0, clearGrey = 0;
    skyColour(&clearBlue, &clearGrey);
    EXPECT_GT(clearBlue, 40.0) << "a clear sky overhead is blue";
    EXPECT_LT(clearGrey, 0.05);

    sky->SetTextureSet("overcast");
    lookUp();
    double overcastBlue = 0, overcastGrey = 0;
    skyColour(&overcastBlue, &overcastGrey);
    EXPECT_GT(overcastGrey, 0.6) << "overcast: cloud over most of the sky (blue over red " << overcastBlue << ")";
    EXPECT_LT(overcastBlue, clearBlue - 30.0);

    // North along the ground from 2 m up, the horizon across the middle.
    const auto lookNorth = [&] { Frame(tee.x, tee.y, 200.0f, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}); };
    lookNorth();
    const std::vector<uint32_t> with = m_pixels;
    for (tPCModel* model : models)
        model->SetVisible(false);
    lookNorth();
    for (tPCModel* model : models)
        model->SetVisible(true);
    EXPECT_GT(Changed(with, m_pixels, 0, 240), size_t(640 * 240 / 20)) << "the layers over the horizon";
}

// The sun's glow: looking toward the sun, the sky round the sun's disc is
// brighter with the glow drawn than without, out to the same distance left
// and right, up and down (a round glow facing the eye), and as it was far
// from the sun; a sun turned 30 degrees takes the glow along.
TEST_F(SHCourseGroundGL, TheSunsGlowStandsTowardTheSunFacingTheEye)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    auto* sky = new tSHSky(SKY_ENTITY, "clear");
    if (auto* bloom = sky->GetComponent<tSHBloom>())
        bloom->SetActive(false);
    tPXModel* found = tPXModel::Find("//Sky/sky_sun");
    ASSERT_NE(found, nullptr);
    found->DropRef();  // the sky's file keeps it
    auto* sun = dynamic_cast<tPCModel*>(found);
    ASSERT_NE(sun, nullptr);
    sky->CreateRenderItems(m_course->GetOrCreateComponent<tSHComponentRender>());
    pvector tee;
    ASSERT_TRUE(m_course->GetTeePosition(&tee, 1, 0));

    // The glow's rise over the sky without it, at a pixel: the largest
    // channel's.
    std::vector<uint32_t> with, without;
    const auto rise = [&](int x, int y) {
        const uint32_t p = with[size_t(y) * 640 + size_t(x)], q = without[size_t(y) * 640 + size_t(x)];
        int most = -255;
        for (int shift = 0; shift < 24; shift += 8)
            most = std::max(most, int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
        return most;
    };
    // From 2 m over the tee along `f`, z up: with the glow, then without.
    const auto shots = [&](pvector f) {
        f.Normalize();
        pvector up(-f.z * f.x, -f.z * f.y, 1.0f - f.z * f.z);
        up.Normalize();
        const pvector back(-f.x, -f.y, -f.z);
        Frame(tee.x, tee.y, 200.0f, up.Cross(back), up, back);
        with = m_pixels;
        sun->SetVisible(false);
        Frame(tee.x, tee.y, 200.0f, up.Cross(back), up, back);
        sun->SetVisible(true);
        without = m_pixels;
    };
    // How far from the middle, along (dx, dy), the glow reaches.
    const auto reach = [&](int dx, int dy) {
        int d = 12;
        while (d < 200 && rise(320 + dx * d, 240 + dy * d) >= 30)
            ++d;
        return d;
    };
    const pvector travel = sky->GetLighting()->GetSunDirection();
    shots(pvector(-travel.x, -travel.y, -travel.z));
    const int left = reach(-1, 0), right = reach(1, 0), up = reach(0, -1), down = reach(0, 1);
    EXPECT_GT(rise(300, 240), 60) << "the glow beside the sun's disc";
    EXPECT_GT(left, 30);
    EXPECT_LT(left, 120);
    EXPECT_NEAR(left, right, 3);
    EXPECT_NEAR(up, down, 3);
    EXPECT_NEAR(left, up, 4) << "round: it faces the eye";
    EXPECT_LE(rise(320, 40), 2) << "far from the sun, the sky is as it was";

    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    const pvector turned(travel.x * c - travel.y * s, travel.x * s + travel.y * c, travel.z);
    sky->GetLighting()->SetSunDirection(turned);
    shots(pvector(-travel.x, -travel.y, -travel.z));
    EXPECT_LE(rise(300, 240), 2) << "the old sun's way";
    shots(pvector(-turned.x, -turned.y, -turned.z));
    EXPECT_GT(rise(300, 240), 60) << "toward the turned sun";
}

// The course's lofts: every bunker has its lip and sand edge, every pond its
// bank and wet edge, none of them a template, and from above a bunker's rim
// looks different with its lofts drawn than without.
TEST_F(SHCourseGroundGL, BunkersAndPondsHaveTheirLofts)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    // Loft models by kind (a lip has two items: it also casts shadows).
    std::map<std::string, std::set<std::string>> kinds;
    for (tCGRenderItem* item : m_course->GetLoftItems()) {
        tPXModel* model = item->GetModel();
        ASSERT_NE(model, nullptr);
        std::string name = model->GetName();
        name = name.substr(name.rfind('/') + 1);
        kinds[name.substr(0, name.find_first_of("0123456789"))].insert(name);
    }
    EXPECT_GT(kinds["sandlip"].size(), 0u);
    EXPECT_EQ(kinds["sandlip"].size(), kinds["sandedge"].size());
    EXPECT_GT(kinds["waterbank"].size(), 0u);
    EXPECT_EQ(kinds["waterbank"].size(), kinds["wateredge"].size());
    EXPECT_EQ(kinds.count("loft_lip") + kinds.count("loft_bank"), 0u) << "templates are never drawn";

    // A bunker's rim: sand on one side, something else on the other.
    pvector pin;
    ASSERT_TRUE(m_course->GetPinPosition(&pin, 1));
    bool found = false;
    pvector rim;
    for (float y = pin.y - 4000.0f; y < pin.y + 4000.0f && !found; y += 50.0f)
        for (float x = pin.x - 4000.0f; x < pin.x + 4000.0f && !found; x += 50.0f)
            if (Surface_HasFlags(SurfaceAt(x, y), kSurfaceSand) && !Surface_HasFlags(SurfaceAt(x + 50.0f, y), kSurfaceSand)) {
                rim = pvector(x, y, 0);
                found = true;
            }
    ASSERT_TRUE(found) << "no bunker by hole 1's green";
    LookDownAt(rim.x, rim.y, 800.0f);
    const std::vector<uint32_t> with = m_pixels;
    for (tCGRenderItem* item : m_course->GetLoftItems())
        if (auto* model = dynamic_cast<tPCModel*>(item->GetModel()))
            model->SetVisible(false);
    LookDownAt(rim.x, rim.y, 800.0f);
    EXPECT_GT(Changed(with, m_pixels, 0, 480), size_t(640 * 480 / 100)) << "the lofts along the rim";
}

// The course's surface textures leave with it: the ground materials made
// for it let go of them, so a later course (or another device) loads its
// own. A suite of its own, run in a process of its own: the check reads
// the whole asset tree, which courses made earlier in a process share.
using SHCourseGroundRelease = SHCourseGroundGL;

TEST_F(SHCourseGroundRelease, TheSurfaceTexturesGoWithTheCourse)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    const char* const textures[] = {"//Environment/rough_detail", "//Environment/blend_detail",
                                    "//Environment/fairway_stripes", "//Environment/sand_detail"};
    for (const char* name : textures)
        EXPECT_NE(tPXBitmap::Find(name), nullptr) << name;
    cgtest::KillAndDeleteAll();
    m_course = nullptr;
    for (const char* name : textures)
        EXPECT_EQ(tPXBitmap::Find(name), nullptr) << name << " outlives the course";
}

// The game's course with its grass: blades stand where the ground carries
// grass (fairway and rough) and nowhere over sand or water.
class SHCourseGrassGL : public SHCourseGroundGL {
protected:
    int32_t GrassSetting() const override { return 1; }

    // A frame from `height` above the ground at (x, y), looking east and
    // `down` radians below the horizon.
    void LookEastAt(float x, float y, float height, float down)
    {
        const float c = std::cos(down), s = std::sin(down);
        Frame(x, y, height, {0, -1, 0}, {s, 0, c}, {-c, 0, s});
    }
    // The same frame with and without the grass model drawn: the changed
    // pixels of the rows given.
    size_t GrassPixels(float x, float y, float height, float down, int y0, int y1)
    {
        tSHGrassComponent* grass = m_course->GetGrass();
        auto* model = grass ? dynamic_cast<tPCModel*>(grass->GetModel()) : nullptr;
        if (!model)
            return 0;
        LookEastAt(x, y, height, down);
        LookEastAt(x, y, height, down);
        const std::vector<uint32_t> with = m_pixels;
        model->SetVisible(false);
        LookEastAt(x, y, height, down);
        model->SetVisible(true);
        return Changed(with, m_pixels, y0, y1);
    }
};

TEST_F(SHCourseGrassGL, BladesStandOverFairwayAndRoughButNotOverSandOrWater)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    ASSERT_NE(m_course->GetGrass(), nullptr) << "grass is available on this device";
    auto* model = dynamic_cast<tPCModel*>(m_course->GetGrass()->GetModel());
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->GetRenderFlags() & tPCModel::kRenderLit, 0u) << "the blades are lit by the model's own lights";
    pvector tee, pin;
    ASSERT_TRUE(m_course->GetTeePosition(&tee, 1, 0));
    ASSERT_TRUE(m_course->GetPinPosition(&pin, 1));

    // Over fairway and over rough, from a golfer's eye: blades fill much of
    // the frame's lower half.
    struct tPlace {
        uint32_t flag;
        const char* name;
    };
    for (const tPlace place : {tPlace{kSurfaceFairway, "fairway"}, tPlace{kSurfaceRough, "rough"}}) {
        SCOPED_TRACE(place.name);
        bool found = false;
        pvector at;
        for (float x = tee.x + 3000.0f; x < pin.x && !found; x += 500.0f)
            for (float y = std::min(tee.y, pin.y) - 6000.0f; y < std::max(tee.y, pin.y) + 6000.0f && !found; y += 200.0f)
                if (AllOf(place.flag, x, y - 400.0f, x + 600.0f, y + 400.0f, 100.0f)) {
                    at = pvector(x, y, 0);
                    found = true;
                }
        ASSERT_TRUE(found) << "no patch of it on hole 1";
        const size_t changed = GrassPixels(at.x, at.y, 120.0f, 0.9f, 240, 480);
        EXPECT_GT(changed, size_t(640 * 240 / 20)) << "blades in the lower half";
    }

    // Over the middle of a bunker and of a pond: no blades at the foot of
    // the frame.
    struct tBare {
        uint32_t flag;
        int32_t hole;
        const char* name;
    };
    for (const tBare bare : {tBare{kSurfaceSand, 1, "bunker"}, tBare{kSurfaceWater, 2, "pond"}}) {
        SCOPED_TRACE(bare.name);
        pvector near;
        ASSERT_TRUE(m_course->GetPinPosition(&near, bare.hole));
        if (bare.hole != 1) {
            pvector tee2;
            ASSERT_TRUE(m_course->GetTeePosition(&tee2, bare.hole, 0));
            near = (near + tee2) * 0.5f;
        }
        bool found = false;
        pvector at;
        for (float y = near.y - 6000.0f; y < near.y + 6000.0f && !found; y += 100.0f)
            for (float x = near.x - 6000.0f; x < near.x + 6000.0f && !found; x += 100.0f)
                if (AllOf(bare.flag, x - 250.0f, y - 250.0f, x + 250.0f, y + 250.0f, 50.0f)) {
                    at = pvector(x, y, 0);
                    found = true;
                }
        ASSERT_TRUE(found) << "none on hole " << bare.hole;
        // Looking steeply down from 60 cm, the frame's foot is within a
        // metre of the eye.
        EXPECT_LT(GrassPixels(at.x - 100.0f, at.y, 60.0f, 1.2f, 400, 480), size_t(640 * 80 / 100));
        // The patch now lies over it: its cells there carry no blades (the
        // mask leaves these surfaces out as well, so the pixels alone would
        // not show blades given to them).
        const tSHGrassComponent* grass = m_course->GetGrass();
        const pvector centre = grass->GetCentre();
        int bareCells = 0, bladed = 0;
        for (int32_t row = 0; row < tSHGrassComponent::kCells; ++row)
            for (int32_t column = 0; column < tSHGrassComponent::kCells; ++column) {
                const float x = centre.x + float(column - tSHGrassComponent::kCells / 2) * tSHGrassComponent::kCellSize;
                const float y = centre.y + float(row - tSHGrassComponent::kCells / 2) * tSHGrassComponent::kCellSize;
                if (!Surface_HasFlags(SurfaceAt(x, y), bare.flag))
                    continue;
                ++bareCells;
                bladed += grass->GetCell(column, row).blade != 0.0f;
            }
        EXPECT_GT(bareCells, 20) << "the patch lies over it";
        EXPECT_EQ(bladed, 0) << "cells with blades of " << bareCells;
    }
}

}  // namespace
