/*
 * Keeps one line grid over the course ground between a start and an aim point and draws it as
 * coloured screen-space pieces. Update stores the points and lets Decide choose column count,
 * lift, line style and visibility; it only marks the layout stale. Draw then lays the frame out
 * again when needed, spends a limited number of ground queries per call filling the points, and
 * emits segments only once the fill has finished. The on/off switch, the lift and the instance
 * pointer are file globals, while everything else lives in the render item. The entity creates the
 * item, publishes it and starts it hidden.
 */
#include "Shared/Entities/SHGridEntity.h"

#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHCourseCollisionComponent.h"

#include "PX2D.h"
#include "PXCamera.h"
#include "PXMath.h"
#include "PXThread.h"

#include <algorithm>
#include <cmath>

namespace {

// Non-owning: the entity's constructor sets it, and both destructors clear it only if it still
// points at their own item.
tSHRenderItemOrlixLines* g_gridInstance = nullptr;
bool g_linesEnabled = false;
// The lines' height above the ground: one value for the program.
float g_gridLift = 2.0f;

// A hundred times kFlowScale, so wrapping a phase by it removes whole cycles and keeps the
// fraction that places the dash.
constexpr float kGridPhaseWrap = 7772.4f;
constexpr uint32_t kGridBlendLines = 3;
constexpr uint32_t kGridBlendGlow = 5;

// A vector of zero length gives the default vector instead of a division by zero, which matters
// when start and aim coincide.
pvector GridNormalised(const pvector& v)
{
    const float len = v.Length();
    return len > 0.0f ? v * (1.0f / len) : pvector();
}

bool GridGreenLike(int32_t surface)
{
    // The green, or the cup or its edge.
    return Surface_HasFlags(surface, kSurfaceGreen) || Surface_HasCupFlag(surface) || Surface_HasCupRimFlag(surface);
}

}  // namespace

tSHRenderItemOrlixLines::tSHRenderItemOrlixLines(uint32_t passMask) : tCGRenderItem(passMask)
{
    SetRenderFunction(&tSHRenderItemOrlixLines::RenderBatch);
}

tSHRenderItemOrlixLines::~tSHRenderItemOrlixLines()
{
    if (g_gridInstance == this)
        g_gridInstance = nullptr;
}

tSHRenderItemOrlixLines* tSHRenderItemOrlixLines::GetInstance()
{
    return g_gridInstance;
}

void tSHRenderItemOrlixLines::SetLinesEnabled(bool on)
{
    g_linesEnabled = on;
}

bool tSHRenderItemOrlixLines::AreLinesEnabled()
{
    return g_linesEnabled;
}

float tSHRenderItemOrlixLines::GetLift() const
{
    return g_gridLift;
}

// Forces the next Update through its full decision even if start and aim have not moved, because
// the decision depends on the mode.
void tSHRenderItemOrlixLines::SetLineMode(int32_t mode)
{
    m_mode = mode;
    m_rebuild = true;
    m_forceUpdate = true;
}

// 1 shows and 2 hides at once. Going back to 0 leaves the visibility as it stands until Update
// next takes a fresh decision.
void tSHRenderItemOrlixLines::SetVisibilityOverride(int32_t value)
{
    m_override = value;
    if (value == 1)
        m_visible = true;
    else if (value == 2)
        m_visible = false;
}

void tSHRenderItemOrlixLines::SetColumns(int32_t n)
{
    m_columns = std::clamp(n, 1, kMaxColumns);
    m_rebuild = true;
}

void tSHRenderItemOrlixLines::SetRows(int32_t n, bool automatic)
{
    m_rows = std::clamp(n, 1, kMaxRows);
    m_automaticRows = automatic;
    m_rebuild = true;
}

// Looked up afresh on each call rather than cached, so no pointer is held across a change of
// course.
const tCollisionData* tSHRenderItemOrlixLines::Ground() const
{
    const auto* collision =
        tCGComponentFamily<tSHCourseCollisionComponent>::FindByEntityName(tCGHash("COURSE_ENTITY"));
    return collision ? &collision->GetCollisionData() : nullptr;
}

// Replaces only z, and only on a hit; on a miss the point and the surface stay as they were, so
// callers supply their own fallback. Each call counts against kQueriesPerFrame, hit or not.
bool tSHRenderItemOrlixLines::QueryGround(const tCollisionData& ground, pvector* point, int32_t* surface)
{
    ++m_queries;
    tCollisionResult hit;
    if (!ground.FindGround(pvector(point->x, point->y, point->z), &hit))
        return false;
    point->z = hit.point.z;
    if (surface)
        *surface = hit.surface;
    return true;
}

int32_t tSHRenderItemOrlixLines::SurfaceAt(const pvector& point)
{
    const tCollisionData* ground = Ground();
    pvector p = point;
    int32_t surface = -1;
    if (!ground || !QueryGround(*ground, &p, &surface))
        return -1;
    return surface;
}

bool tSHRenderItemOrlixLines::Update(const pvector& start, const pvector& aim, const pvector& reference,
                                     bool slopeCheck)
{
    m_slopeCheck = slopeCheck;
    m_reference = reference;
    const auto differs = [](const pvector& a, const pvector& b) { return a.x != b.x || a.y != b.y || a.z != b.z; };
    // Comparing against m_start and m_aim works only for the narrow grid. The wide one stores its
    // own recentred ends there, so it is tested separately below.
    if ((slopeCheck && m_columns > 4 && m_mode == 0) || m_forceUpdate ||
        (m_columns <= 4 && (differs(start, m_start) || differs(aim, m_aim)))) {
        m_start = start;
        m_aim = aim;
        m_rebuild = true;
        m_forceUpdate = false;
        g_gridLift = 2.0f;
        // Decide reads m_columns as well as writing it: 4 on entry asks whether a wide grid should
        // be tried, 10 asks whether the wide grid may stay.
        m_columns = 4;
        m_decision = Decide();
        if (m_override == 0)
            m_visible = m_decision;
    }
    if (m_columns <= 4)
        return m_decision;
    // The green grid runs through the aim point, as long as it is wide.
    const pvector d = GridNormalised(aim - start);
    // For 10 columns h is 500, so the ends lie 500 units before and after the aim point. The
    // midpoint Decide samples is then the aim point itself, and m_start is no longer the start
    // passed in.
    const float h = float(m_columns) * 100.0f * 0.5f;
    const pvector from = aim - d * h, to = aim + d * h;
    if (differs(from, m_start) || differs(to, m_aim)) {
        m_start = from;
        m_aim = to;
        m_rebuild = true;
        m_decision = Decide();
        if (m_override == 0)
            m_visible = m_decision;
    }
    return m_decision;
}

// In mode 0 the wide grid takes two passes. The first, with 4 columns, can end at the bottom by
// choosing 10; Update then recentres the ends and calls again, and this pass keeps the grid only
// if the aim point is green-like, the reference is near and there is no slope check. Otherwise it
// falls back to 4 columns and hides. Modes other than 0 and 1 hide the grid.
bool tSHRenderItemOrlixLines::Decide()
{
    const pvector middle = (m_start + m_aim) * 0.5f;
    if (m_mode == 1) {
        const bool green = GridGreenLike(SurfaceAt(middle));
        g_gridLift = 5.0f;
        m_columns = 10;
        m_lineStyle = green ? 1 : 0;
        return true;
    }
    if (m_mode != 0)
        return false;
    const bool far = (m_start - m_reference).Length() > kFarReference;
    // Dropping to 4 columns here steers a far start past both wide-grid branches to the slope
    // test, so beyond kFarReference only a slope check within kSlopeReach shows lines.
    if (far) {
        g_gridLift = 2.0f;
        m_columns = 4;
    }
    if (!far && !m_slopeCheck && m_columns == 10 && GridGreenLike(SurfaceAt(middle))) {
        g_gridLift = 5.0f;
        m_lineStyle = 1;
        return true;
    }
    if (m_columns == 10) {
        g_gridLift = 2.0f;
        m_columns = 4;
        return false;
    }
    const int32_t atStart = SurfaceAt(m_start);
    // A narrow grid is shown only for a slope check of at most kSlopeReach. A negative surface
    // means no ground was found and must not reach the flag test.
    if (far || (m_slopeCheck && atStart >= 0 && Surface_HasFlags(atStart, kSurfaceGreen))) {
        const bool shown = m_slopeCheck && (m_start - m_aim).Length() <= kSlopeReach;
        if (shown) {
            g_gridLift = 2.0f;
            m_columns = 4;
            m_lineStyle = 1;
        }
        return shown;
    }
    g_gridLift = 5.0f;
    m_columns = 10;
    m_lineStyle = 1;
    return true;
}

void tSHRenderItemOrlixLines::RebuildFrame(const tCollisionData* ground)
{
    m_rebuild = false;
    if (!m_skipGround && ground) {
        pvector s = m_start;
        if (QueryGround(*ground, &s))
            m_start.z = s.z;
    }
    m_aimBuilt = m_aim;
    m_built = true;
    m_direction = GridNormalised(m_aim - m_start);
    const float length = (m_aim - m_start).Length();
    m_across = GridNormalised(m_direction.Cross(pvector(0.0f, 0.0f, 1.0f)));
    const float w = float(m_columns) * 0.5f - 0.5f;
    m_origin = m_start - m_direction * (0.5f * kYard) - m_across * (w * kYard);
    m_columnStep = m_across * kYard;
    m_rowStep = m_direction * (2.0f * kYard);
    if (m_automaticRows) {
        // The length is capped as a float before the cast so that a huge distance can't overflow
        // the integer. Twenty yards give 10 + 2 = 12 rows, the last at 21.5 yards, just past the
        // aim; a non-finite length gives 2.
        const float rows = std::isfinite(length) ? length / (2.0f * kYard) : 0.0f;
        m_rows = std::min(int32_t(std::min(rows, float(kMaxRows))) + 2, kMaxRows);
    }
    m_buildState = kBuildAllocate;
}

uint32_t tSHRenderItemOrlixLines::HeightColour(float height)
{
    // Height 20 gives s = 40: red 0, green 88, blue 40. Height -10 gives s = -20: red 20, green
    // 108, blue 0. Alpha holds s as a signed byte, so -20 is stored as 236; Interpolate replaces
    // it with 255.
    float s = 2.0f * height;
    if (!std::isfinite(s))
        s = 0.0f;
    s = std::clamp(s, -127.0f, 127.0f);
    const uint32_t red = s < 0.0f ? uint32_t(int32_t(-s)) : 0u;
    const uint32_t green = uint32_t(int32_t(128.0f - std::fabs(s)));
    const uint32_t blue = s > 0.0f ? uint32_t(int32_t(s)) : 0u;
    const uint32_t alpha = uint32_t(uint8_t(int8_t(int32_t(s))));
    return alpha << 24 | red << 16 | green << 8 | blue;
}

uint32_t tSHRenderItemOrlixLines::Interpolate(uint32_t c1, uint32_t c2, float t)
{
    // With t = 0.25, f is 64, so a channel going from 0 to 100 becomes 6400 >> 8 = 25. At t = 1, f
    // is 256 and the second colour comes out exactly.
    const int32_t f = int32_t(std::clamp(t, 0.0f, 1.0f) * 256.0f);
    uint32_t out = 0xFF000000u;
    for (int32_t shift = 0; shift < 24; shift += 8) {
        const int32_t a = int32_t((c1 >> shift) & 0xFF), b = int32_t((c2 >> shift) & 0xFF);
        const int32_t v = a + (((b - a) * f) >> 8);
        out |= uint32_t(std::clamp(v, 0, 255)) << shift;
    }
    return out;
}

float tSHRenderItemOrlixLines::Flow(float* phase, float dz, float dt, float* dash)
{
    // A rise makes the step positive and lowers the phase, which moves the dash back toward the
    // segment's lower first end. With dz = 7.7724 and dt = 0.02, v is 98 and the step 1.96, so a
    // phase of 0 becomes -1.96 and the result is about -0.025. The result keeps the phase's sign;
    // DrawSegment adds 1 to negative ones.
    const float v = kGravity * dz / kFlowScale;
    float step = v * dt;
    if (!std::isfinite(step))
        step = 0.0f;
    *dash = 0.8f * 0.01f * std::fabs(step) + 0.2f;
    *phase -= step;
    if (!std::isfinite(*phase))
        *phase = 0.0f;
    *phase = std::fmod(*phase, kGridPhaseWrap);
    const float r = *phase / kFlowScale;
    return r - std::trunc(r);
}

// Works in stages that can stop when the query budget is spent and continue on the next Draw from
// the resume counters. A 4 by 37 grid has 148 points, more than the 128 queries allowed, so it
// needs a second frame. RebuildFrame restarts the stages by setting kBuildAllocate.
void tSHRenderItemOrlixLines::Fill(const tCollisionData& ground)
{
    const int32_t count = m_rows * m_columns;
    if (m_buildState == kBuildAllocate) {
        // The flow phases stay with the points, index by index.
        m_points.resize(size_t(count));
        m_resumeColumn = m_resumeRow = m_resumeSub = 0;
        m_coloured = false;
        m_buildState = kBuildFilling;
    }
    if (m_buildState != kBuildFilling)
        return;
    while (m_resumeColumn < m_columns) {
        if (m_queries >= kQueriesPerFrame)
            return;
        tPoint& p = m_points[size_t(m_resumeRow * m_columns + m_resumeColumn)];
        p.position = m_origin + m_columnStep * float(m_resumeColumn) + m_rowStep * float(m_resumeRow);
        // The query starts from far above the start so that ground higher than the ball is still
        // found. A miss uses the start's own height, which colours the point as level.
        p.position.z = m_start.z + 100000.0f;
        if (!QueryGround(ground, &p.position))
            p.position.z = m_start.z;
        p.ground = p.position.z;
        if (++m_resumeRow == m_rows) {
            m_resumeRow = 0;
            ++m_resumeColumn;
        }
    }
    // Every point placed: colours, then (solid lines) the ground under the
    // quarter points toward each neighbour.
    if (!m_coloured)
        for (tPoint& p : m_points) {
            p.colour = HeightColour(p.ground - m_start.z);
            p.columnValid = p.rowValid = false;
        }
    m_coloured = true;
    if (m_lineStyle == 0) {
        // Each point takes two steps, even toward the next column and odd toward the next row.
        // With 4 columns, step 11 is point 5 (row 1, column 1) toward its next row.
        while (m_resumeSub < count * 2) {
            const int32_t index = m_resumeSub / 2;
            const bool towardColumn = m_resumeSub % 2 == 0;
            const int32_t r = index / m_columns, c = index % m_columns;
            tPoint& p = m_points[size_t(index)];
            const bool has = towardColumn ? c + 1 < m_columns : r + 1 < m_rows;
            if (has) {
                // All three queries must fit in the budget, so a segment's quarter points are
                // either all placed or left whole for the next frame.
                if (m_queries + 3 > kQueriesPerFrame)
                    return;
                const tPoint& q = m_points[size_t(towardColumn ? index + 1 : index + m_columns)];
                pvector* out = towardColumn ? p.towardColumn : p.towardRow;
                for (int32_t k = 0; k < 3; ++k) {
                    const float t = float(k + 1) * 0.25f;
                    out[k] = p.position + (q.position - p.position) * t;
                    out[k].z = m_start.z + 100000.0f;
                    if (!QueryGround(ground, &out[k]))
                        out[k].z = p.position.z + (q.position.z - p.position.z) * t;
                }
                (towardColumn ? p.columnValid : p.rowValid) = true;
            }
            ++m_resumeSub;
        }
    }
    m_buildState = kBuildDone;
}

// Every completed call moves the flow phases by dt, so drawing the item twice in one frame would
// double the dash speed.
void tSHRenderItemOrlixLines::Draw(const pxcamera& camera, float dt, std::vector<tPiece>* sink)
{
    m_queries = 0;
    m_pieces = 0;
    // The screen rectangle, its left and top edges moved by the camera's
    // screen centre.
    m_screen = PX2D_GetScreenRect();
    m_screenWidth = m_screen.x1 - m_screen.x0;
    m_screenHeight = m_screen.y1 - m_screen.y0;
    m_screenLeft = m_screen.x0 + camera.centreX - 320.0f;
    m_screenTop = m_screen.y0 + camera.centreY - 240.0f;
    const tCollisionData* ground = Ground();
    if (!m_visible || !ground)
        return;
    // Aim positions are compared in whole hundredths: 12.341 and 12.349 both give 1234 and do not
    // cause a rebuild. Changes in z alone are not seen by this test.
    const auto hundredths = [](float v) { return int64_t(std::trunc(double(v) * 100.0)); };
    if (m_rebuild || !m_built || hundredths(m_aim.x) != hundredths(m_aimBuilt.x) ||
        hundredths(m_aim.y) != hundredths(m_aimBuilt.y))
        RebuildFrame(ground);
    Fill(*ground);
    if (m_buildState != kBuildDone)
        return;
    for (int32_t c = 0; c < m_columns; ++c)
        for (int32_t r = 0; r + 1 < m_rows; ++r)
            DrawSegment(camera, dt, m_points[size_t(r * m_columns + c)], m_points[size_t((r + 1) * m_columns + c)],
                        true, sink);
    for (int32_t r = 0; r < m_rows; ++r)
        for (int32_t c = 0; c + 1 < m_columns; ++c)
            DrawSegment(camera, dt, m_points[size_t(r * m_columns + c)], m_points[size_t(r * m_columns + c + 1)],
                        false, sink);
    m_firstDraw = false;
}

// The phase belongs to the first point, with separate ones for the row and column directions,
// which is why `a` is writable. Style 0 draws four pieces following the ground; style 1 draws a
// straight segment split around the moving dash.
void tSHRenderItemOrlixLines::DrawSegment(const pxcamera& camera, float dt, tPoint& a, const tPoint& b,
                                          bool alongColumn, std::vector<tPiece>* sink)
{
    const pvector &p1 = a.position, &p2 = b.position;
    const float dz = p2.z - p1.z;
    float dash = 0.0f;
    const float f = Flow(alongColumn ? &a.columnPhase : &a.rowPhase, dz, dt, &dash);
    const uint32_t c1 = a.colour, c2 = b.colour;
    if (m_lineStyle == 0) {
        // The names cross over here: a segment along a column leads to the next row, so it uses
        // towardRow and rowValid.
        const bool valid = alongColumn ? a.rowValid : a.columnValid;
        const pvector* sub = alongColumn ? a.towardRow : a.towardColumn;
        tEnd ends[5];
        ends[0] = ProjectEnd(camera, p1);
        ends[4] = ProjectEnd(camera, p2);
        // Without placed quarter points, as when the style was switched after the fill, the
        // segment is simply divided evenly along its straight line.
        for (int32_t k = 0; k < 3; ++k)
            ends[k + 1] = ProjectEnd(camera, valid ? sub[k] : p1 + (p2 - p1) * (float(k + 1) * 0.25f));
        for (int32_t k = 0; k < 4; ++k)
            EmitPiece(ends[k], ends[k + 1], Interpolate(c1, c2, float(k) * 0.25f),
                      Interpolate(c1, c2, float(k + 1) * 0.25f), kGridBlendLines, sink);
        return;
    }
    const float g = f < 0.0f ? f + 1.0f : f;
    // The dash is centred on g and cut off at the segment's ends rather than carried into the next
    // one. A dash factor of 0.2 on flat ground makes it 0.04 of the segment long.
    const float lo = std::max(g - 0.1f * dash, 0.0f), hi = std::min(g + 0.1f * dash, 1.0f);
    // Each of the four points is projected once for all its pieces.
    const tEnd e1 = ProjectEnd(camera, p1), e2 = ProjectEnd(camera, p2);
    const tEnd from = ProjectEnd(camera, p1 + (p2 - p1) * lo), to = ProjectEnd(camera, p1 + (p2 - p1) * hi);
    const uint32_t atLo = Interpolate(c1, c2, lo), atHi = Interpolate(c1, c2, hi);
    // The first completed draw shows plain height colours, with no white dash or glow.
    if (m_firstDraw) {
        EmitPiece(e1, from, c1, atLo, kGridBlendLines, sink);
        EmitPiece(from, to, atLo, atHi, kGridBlendLines, sink);
        EmitPiece(to, e2, atHi, c2, kGridBlendLines, sink);
        return;
    }
    // The dash's end toward the lower point is white.
    const bool whiteHigh = dz < 0.0f;
    // The dash's non-white end keeps the height colour found there, and both neighbouring pieces
    // meet the dash with that same colour.
    const uint32_t m = whiteHigh ? atLo : atHi;
    const uint32_t dashLo = whiteHigh ? m : 0xFFFFFFFFu, dashHi = whiteHigh ? 0xFFFFFFFFu : m;
    EmitPiece(e1, from, c1, m, kGridBlendLines, sink);
    EmitPiece(from, to, dashLo, dashHi, kGridBlendLines, sink);
    EmitPiece(to, e2, m, c2, kGridBlendLines, sink);
    EmitPiece(from, to, whiteHigh ? 0u : 0xFFFFFFFFu, whiteHigh ? 0xFFFFFFFFu : 0u, kGridBlendGlow, sink);
}

tSHRenderItemOrlixLines::tEnd tSHRenderItemOrlixLines::ProjectEnd(const pxcamera& camera, const pvector& p) const
{
    tEnd e;
    e.world = pvector(p.x, p.y, p.z + g_gridLift);
    pvector v;
    PXMath_Vec3Transform(&v, &e.world, &camera.view);
    // Behind the camera or too near it: pieces with this end are dropped.
    e.front = v.z <= -1.5f * camera.nearPlane;
    if (!e.front)
        return e;
    // The screen position as PXCamera_WorldToScreen gives it, from the
    // view-space point already at hand.
    const msmatrix& m = camera.projection;
    // Dividing by the negative v.z flips the signs of x and y, hence 1 - x and y + 1. An x of -0.5
    // on a 640-wide screen starting at 0 lands at 1.5 * 640 * 0.5 = 480.
    const float r = 1.0f / v.z;
    const float x = r * (v.x * m.m[0][0] + v.z * m.m[2][0]);
    const float y = r * (v.y * m.m[1][1] + v.z * m.m[2][1]);
    const float z = r * (v.z * m.m[2][2] + m.m[3][2]);
    e.screen = pvector((1.0f - x) * m_screenWidth * 0.5f + m_screen.x0, (y + 1.0f) * m_screenHeight * 0.5f + m_screen.y0, z);
    return e;
}

// Pieces are dropped whole, never clipped: both ends must be in front of the camera and at least
// one on the screen. Only pieces that pass are counted, and with a sink they are recorded with
// their lifted world positions instead of drawn.
void tSHRenderItemOrlixLines::EmitPiece(const tEnd& a, const tEnd& b, uint32_t c1, uint32_t c2, uint32_t flags,
                                        std::vector<tPiece>* sink)
{
    if (!a.front || !b.front)
        return;
    const auto outside = [this](const pvector& s) {
        return s.x < m_screenLeft || s.x > m_screen.x1 || s.y < m_screenTop || s.y > m_screen.y1;
    };
    if (outside(a.screen) && outside(b.screen))
        return;
    ++m_pieces;
    if (sink) {
        sink->push_back({a.world, b.world, c1, c2, flags});
        return;
    }
    PX2D_DrawLine3D({a.screen.x, a.screen.y, a.screen.z, c1}, {b.screen.x, b.screen.y, b.screen.z, c2}, flags);
}

void tSHRenderItemOrlixLines::RenderBatch(tCGRenderItem** items, uint32_t count)
{
    if (!g_linesEnabled)
        return;
    const pxcamera* camera = tCGComponentCamera::ApplyCurrentCamera(nullptr);
    if (!camera)
        return;
    // Without frame data dt is 0, so the grid still draws but its dashes stand still.
    const tPXThreadData* frame = PXThread_GetData();
    const float dt = frame ? frame->frameSeconds : 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        static_cast<tSHRenderItemOrlixLines*>(items[i])->Draw(*camera, dt, nullptr);
}

// The item is hidden by override 2, so Update alone can't show it; a caller must first change the
// override. The 30 rows are only a starting value, since automatic rows are recomputed at each
// rebuild.
tSHGridEntity::tSHGridEntity(tCGHash name) : tCGEntity(name)
{
    auto* render = new tSHComponentRender(this);
    AddComponent(render);
    m_item = new tSHRenderItemOrlixLines(CGComponentRender_GetPassMask(tCGHash("PASS_NORMAL")));
    render->AddItem(m_item);
    g_gridInstance = m_item;
    m_item->SetLineMode(0);
    m_item->SetVisibilityOverride(2);
    m_item->SetLineStyle(1);
    m_item->SetColumns(4);
    m_item->SetRows(30, true);
}

tSHGridEntity::~tSHGridEntity()
{
    // The item's destructor makes the same check, so the order in which entity and item go doesn't
    // matter and a newer grid's pointer is left alone.
    if (g_gridInstance == m_item)
        g_gridInstance = nullptr;
}
