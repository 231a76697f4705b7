// Skeleton views: the bone drawing, the circling debug dump, and the
// interactive viewer on pad 0.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PX2D.h"
#include "PXAssetDebugList.h"
#include "PXCamera.h"
#include "PXFont.h"
#include "PXModelDebug.h"
#include "PXScreen.h"
#include "PXSkeleton.h"
#include "PXTrig.h"

namespace {

// DrawBones reads the mode and labels from here, so the debug dump and the viewer share them and a
// change affects every skeleton drawn afterwards.
tPXSkeletonDrawMode g_mode = tPXSkeletonDrawMode::kLinksAndMatrices;
bool g_labels = false;
tPXSkeletonViewerInput g_viewerInput;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kAxisColour = 0xFF8080FFu;
constexpr uint32_t kLinkColour = 0xFFFF8080u;
constexpr uint32_t kLabelColour = 0x80FFFFFFu;
constexpr float kCross = 10.0f;
constexpr float kMaxPitch = 1.5079645f;
constexpr float kTwoPi = 6.2831853f;
constexpr int kMaxLabelMoves = 1000;

// Tests two label boxes, asking for 3 extra units between them vertically. With a height of 12,
// labels at y 0 and 14 still collide (14 < 15), while at 0 and 15 they are clear.
bool Overlaps(const tPXSkeletonDrawing::tLabel& a, const tPXSkeletonDrawing::tLabel& b)
{
    constexpr float kSlack = 3.0f;
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height + kSlack &&
           b.y < a.y + a.height + kSlack;
}

// The projection of the current camera onto the 2D layer's virtual screen.
tPXSkeletonProjection ScreenProjection()
{
    tPXSkeletonProjection p;
    p.project = [](const pvector& world, pvector* screen, float* invDepth) {
        PXScreen_WorldToScreen(&world, screen, invDepth);
    };
    p.measure = [](const char* text) { return PXFont_GetTextWidth(nullptr, text, nullptr); };
    p.lineHeight = PXFont_GetLineHeight(nullptr, true);
    return p;
}

void Draw(const tPXSkeletonDrawing& d)
{
    for (const tPXSkeletonDrawing::tLine& l : d.lines)
        PX2D_DrawLine({l.x0, l.y0, l.colour}, {l.x1, l.y1, l.colour}, 1);
    for (const tPXSkeletonDrawing::tLabel& l : d.labels)
        PXFont_DrawText(nullptr, 0, kLabelColour, l.text.c_str(), l.x, l.y, nullptr, 1.0f, 1.0f);
}

// The translation sits in the fourth row of the matrix.
pvector Position(const msmatrix& m)
{
    return pvector(m.m[3][0], m.m[3][1], m.m[3][2]);
}

}  // namespace

void PXSkeleton_SetDrawMode(tPXSkeletonDrawMode mode)
{
    g_mode = mode;
}

tPXSkeletonDrawMode PXSkeleton_GetDrawMode()
{
    return g_mode;
}

void PXSkeleton_SetLabels(bool on)
{
    g_labels = on;
}

bool PXSkeleton_GetLabels()
{
    return g_labels;
}

void PXSkeleton_SetViewerInput(const tPXSkeletonViewerInput& input)
{
    g_viewerInput = input;
}

// Turns the bones into 2D lines and labels without drawing them; the projection is passed in, so
// no camera is touched here. The output is cleared first and stays empty if there is no project
// function.
void tPXSkeleton::BuildBoneDrawing(tPXSkeletonDrawMode mode, bool labels, const tPXSkeletonProjection& projection,
                                   tPXSkeletonDrawing* out) const
{
    out->lines.clear();
    out->labels.clear();
    if (!projection.project)
        return;
    const float w = projection.width, h = projection.height;
    // Accepts points up to one full screen outside each edge, so links to nearby off-screen bones
    // survive. With a width of 640, x may run from -640 to 1280. The depth value must lie between
    // -1 and 0.
    auto toScreen = [&](const pvector& world, pvector* screen) {
        float invDepth = 0.0f;
        projection.project(world, screen, &invDepth);
        return invDepth >= -1.0f && invDepth <= 0.0f && screen->x >= -w && screen->x <= 2.0f * w &&
               screen->y >= -h && screen->y <= 2.0f * h;
    };
    for (int32_t i = 0; i < m_boneCount; ++i) {
        const msmatrix& bind = m_matrices[i];
        pvector at;
        // A bone whose own origin is rejected gets no cross, label, axis or link, but its children
        // can still be drawn.
        if (!toScreen(Position(bind), &at))
            continue;
        const float half = kCross * 0.5f;
        out->lines.push_back({at.x - half, at.y, at.x + half, at.y, kWhite});
        out->lines.push_back({at.x, at.y - half, at.x, at.y + half, kWhite});
        if (labels && i < 128) {
            char text[kPXSkeleton_MaxNameLength + 16];
            std::snprintf(text, sizeof text, "%s (%d)", GetBoneName(i), i);
            // The label starts 2 units right of the cross and is centred on it vertically. Without
            // a measure function its width is 0, and then Overlaps finds no collision, so the
            // label stays there.
            tPXSkeletonDrawing::tLabel label{text, at.x + half + 2.0f, at.y - projection.lineHeight * 0.5f,
                                             projection.measure ? projection.measure(text) : 0.0f,
                                             projection.lineHeight};
            // Right, down, left, up by growing steps until it is clear.
            const float startX = label.x, startY = label.y;
            // Labels already placed do not move; only the new one searches. Each try is offset
            // from the start point, not from the last try: moves 0 to 3 use a step of 4, and move
            // 5 goes down by 8. After the last try the label is kept where it is, even if it
            // overlaps.
            for (int move = 0; move < kMaxLabelMoves; ++move) {
                const bool clear = std::none_of(out->labels.begin(), out->labels.end(),
                                                [&](const tPXSkeletonDrawing::tLabel& o) { return Overlaps(label, o); });
                if (clear)
                    break;
                const float step = float(move / 4 + 1) * 4.0f;
                label.x = startX, label.y = startY;
                switch (move % 4) {
                case 0: label.x += step; break;
                case 1: label.y += step; break;
                case 2: label.x -= step; break;
                default: label.y -= step; break;
                }
            }
            out->labels.push_back(label);
        }
        if (mode != tPXSkeletonDrawMode::kParentLinks) {
            pvector end;
            // The bone extends along its local x axis, so its tip is (length, 0, 0) carried
            // through the bone's matrix.
            const pvector axis(GetBoneLength(i), 0.0f, 0.0f);
            PXMath_Vec3Transform(&end, &axis, &bind);
            pvector screenEnd;
            if (toScreen(end, &screenEnd))
                out->lines.push_back({at.x, at.y, screenEnd.x, screenEnd.y, kAxisColour});
        }
        const int32_t parent = m_parents[i];
        // The range check skips bones without a parent, such as one with a negative index, and
        // keeps the matrix lookup inside the array.
        if (mode != tPXSkeletonDrawMode::kMatrices && parent >= 0 && parent < m_boneCount) {
            pvector parentAt;
            if (toScreen(Position(m_matrices[parent]), &parentAt))
                out->lines.push_back({at.x, at.y, parentAt.x, parentAt.y, kLinkColour});
        }
    }
}

void tPXSkeleton::DrawBones() const
{
    if (!PXScreen_GetCurrentCamera())
        return;
    tPXSkeletonDrawing d;
    BuildBoneDrawing(g_mode, g_labels, ScreenProjection(), &d);
    Draw(d);
}

// Prints the bone count and draws the skeleton from a camera that moves a little on each call. The
// current camera is saved by the look-at call and put back after drawing, so the caller's view is
// unchanged.
void tPXSkeleton::DebugDump(int32_t x, int32_t y)
{
    PXFont_Printf(float(x), float(y), "Num bones:\t%d", m_boneCount);
    // The angle is shared by all skeletons and wraps at 4096, so in steps of 5 a full cycle takes
    // about 819 calls.
    static int32_t angle = 0;
    angle = (angle + 5) & 0xFFF;
    const float e = GetExtent();
    // The eye circles at extent / 0.3 and at height extent: for an extent of 3, radius 10 and
    // height 3.
    const pvector eye(PXTrig_Sin(angle) * e / 0.3f, PXTrig_Cos(angle) * e / 0.3f, e);
    tPXModelDebugCamera previous;
    PXModelDebug_LookAt(eye, pvector(0.0f, 0.0f, 0.0f), &previous);
    DrawBones();
    PXModelDebug_RestoreCamera(previous);
}

namespace {

int SelectViewer(void* user)
{
    PXSkeleton_RunViewer(static_cast<tPXSkeleton*>(user));
    return tPXAssetDebugList::kActionStay;
}

}  // namespace

// SelectViewer casts the user pointer back to tPXSkeleton, so the item must be registered with
// exactly that pointer type.
void tPXSkeleton::DebugMenu(void* menu)
{
    if (menu)
        static_cast<tPXAssetDebugList*>(menu)->AddItem(nullptr, SelectViewer, this, nullptr, "Display Skeleton");
}

// ---------------------------------------------------------------------------
// The viewer.

tPXSkeletonViewer::tPXSkeletonViewer(float e) : extent(e), initialDistance(e / 0.3f)
{
    // Reset has to come first, because Eye reads the target, angles and distance that it sets.
    Reset();
    m_viewDirection = (m_target - Eye());
    m_viewDirection.Normalize();
}

// Restores target, angles and distance only; precision, labels and mode keep their values.
void tPXSkeletonViewer::Reset()
{
    m_target.Set(0.0f, 0.0f, 0.0f);
    pitch = 0.0f;
    yaw = -kTwoPi * 0.25f;
    distance = initialDistance;
}

// Places the eye at the given distance along x, turns that offset by pitch and yaw, and adds it to
// the target.
pvector tPXSkeletonViewer::Eye() const
{
    msmatrix turn;
    PXMatrix_RotationXYZ(&turn, 0, int(pitch * kPXTrig_RadiansToUnits), int(yaw * kPXTrig_RadiansToUnits));
    const pvector out(distance, 0.0f, 0.0f);
    pvector offset;
    PXMath_Vec3TransformNormal(&offset, &out, &turn);
    return m_target + offset;
}

// Applies one frame of pad input and returns false on quit, before the view is changed. Sliding
// uses the view direction left by the previous step; the direction is refreshed at the end, once
// target, angles and distance are final.
bool tPXSkeletonViewer::Step(const tPXSkeletonPad& pad)
{
    // The switches act on a fresh press only, the first of them in this order.
    if (m_previousButtons == 0) {
        if (pad.buttons & kQuit) {
            m_previousButtons = pad.buttons;
            return false;
        }
        if (pad.buttons & kPrecise)
            scale = scale == 1.0f ? 0.05f : 1.0f;
        else if (pad.buttons & kLabels)
            labels = !labels;
        else if (pad.buttons & kMode)
            mode = mode == tPXSkeletonDrawMode::kParentLinks ? tPXSkeletonDrawMode::kMatrices
                 : mode == tPXSkeletonDrawMode::kMatrices    ? tPXSkeletonDrawMode::kLinksAndMatrices
                                                             : tPXSkeletonDrawMode::kParentLinks;
    }
    // Storing the buttons makes the switches wait until everything has been released. Reset is
    // outside that test and acts for as long as it is held.
    m_previousButtons = pad.buttons;
    if (pad.buttons & kReset)
        Reset();

    const float half = extent * 0.5f;
    // The stick slides the target in the view plane.
    pvector side = m_viewDirection.Cross(pvector(0.0f, 0.0f, 1.0f));
    side.Normalize();
    // With z up this vector points down: looking along +y, side is +x and the second cross product
    // is -z. The minus sign on stickY turns it round, so a positive stickY raises the target.
    const pvector upward = m_viewDirection.Cross(side);
    m_target += side * (pad.stickX * 0.05f * half * scale);
    m_target += upward * (-pad.stickY * 0.05f * half * scale);

    yaw += scale * (pad.right - pad.left) / 20.0f;
    pitch += scale * (pad.up - pad.down) / 20.0f;
    // The limit is about 86.4 degrees. Short of vertical, the view direction is never parallel to
    // z, so the cross product for side does not collapse to zero.
    pitch = std::clamp(pitch, -kMaxPitch, kMaxPitch);
    yaw = std::fmod(yaw, kTwoPi);
    // fmod keeps the sign of its input, so a negative yaw gets a full turn added: -1.57 becomes
    // about 4.71.
    if (yaw < 0.0f)
        yaw += kTwoPi;

    float y = (pad.trigger1 - pad.trigger2) * half * 0.3f * scale;
    const float d0 = initialDistance;
    // Close to the target the zoom slows down. With d0 = 10 and a distance of 0.75, moving in is
    // scaled by (0.75 - 0.5) / 0.5 = 0.5, falling to zero at 0.5.
    if (distance < 0.1f * d0) {
        if (y < 0.0f) {
            y = y * (distance - 0.05f * d0) / (0.05f * d0);
            // Below 0.06 of the initial distance the remaining motion carries the target forward
            // instead, so the eye travels on while the distance holds.
            if (distance < 0.06f * d0) {
                m_target += m_viewDirection * -y;
                y = 0.0f;
            }
        } else {
            // Moving out uses a lower zero point, so at 0.05 of the initial distance the factor is
            // still 1/6 and the camera can back away.
            y = y * (distance - 0.04f * d0) / (0.06f * d0);
        }
    }
    distance += y;

    pvector direction = m_target - Eye();
    // If eye and target coincide there is no direction to take, so the last one is kept.
    if (direction.Normalize() > 0.0f)
        m_viewDirection = direction;
    return true;
}

// A missing name function, or a null name from it, shows as "?". The mode strings are indexed by
// the enum value, so both must keep the same order.
std::vector<std::string> tPXSkeletonViewer::Lines(const std::function<const char*(int32_t)>& name) const
{
    auto button = [&](int32_t id) {
        const char* n = name ? name(id) : nullptr;
        return std::string(n ? n : "?");
    };
    static const char* const kModes[] = {"Parent links", "Matrices", "Links & Matrices"};
    std::vector<std::string> lines = {"DPad:\t\tRotate", "Stick:\t\tSlide", "Wings:\t\tZoom",
                                      button(47) + ":\tPrecision movement", button(41) + ":\tReset",
                                      button(56) + ":\tQuit", button(37) + ":\tDisplay mode",
                                      button(39) + ":\tToggle bone names", ""};
    lines.push_back(std::string("Display mode:\t") + kModes[int32_t(mode)]);
    lines.push_back(scale == 1.0f ? "Precise:\tOff" : "Precise:\tOn");
    lines.push_back(labels ? "Bone names:\tOn" : "Bone names:\tOff");
    return lines;
}

// Runs its own frame loop until Step returns false. The mode and label globals must be set before
// DrawBones, which reads them. The input hooks are copied first, so replacing them during the loop
// does not affect this run.
void PXSkeleton_RunViewer(tPXSkeleton* skeleton)
{
    if (!skeleton || !g_viewerInput.read)
        return;
    const tPXSkeletonViewerInput input = g_viewerInput;
    const int32_t previousMode = input.setMode ? input.setMode(1) : 0;
    PXSkeleton_SetLabels(true);
    PXSkeleton_SetDrawMode(tPXSkeletonDrawMode::kLinksAndMatrices);
    tPXSkeletonViewer viewer(skeleton->GetExtent());
    tPXModelDebugCamera previous;
    bool first = true;
    while (viewer.Step(input.read())) {
        PXSkeleton_SetLabels(viewer.labels);
        PXSkeleton_SetDrawMode(viewer.mode);
        // The camera is saved on the first frame only; saving again would overwrite it with the
        // viewer's own camera.
        PXModelDebug_LookAt(viewer.Eye(), viewer.Target(), first ? &previous : nullptr);
        first = false;
        const tPX2DRect viewport = PX2D_GetViewport();
        PXModelDebug_PrintLines(viewer.Lines(input.buttonName), viewport.x0 + 32.0f, viewport.y0 + 32.0f);
        skeleton->DrawBones();
        PXScreen_EndFrame();
    }
    // If the first step already quits, no camera was saved and there is nothing to restore.
    if (!first)
        PXModelDebug_RestoreCamera(previous);
    // Labels and mode return to fixed values, not to those held before the call, while the input
    // mode goes back to the one setMode reported.
    PXSkeleton_SetLabels(false);
    PXSkeleton_SetDrawMode(tPXSkeletonDrawMode::kLinksAndMatrices);
    if (input.setMode)
        input.setMode(previousMode);
}
