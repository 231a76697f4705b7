// The PC mesh's debug views: the mesh view (the mesh drawn alone and turning,
// then its lines and statistics) and the effect viewer.

#include "PCModelDebug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "MS3DCull.h"
#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCMaterial.h"
#include "PX2D.h"
#include "PXAssetDebugList.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXDebugDraw.h"
#include "PXDebugPanel.h"
#include "PXFont.h"
#include "PXInput.h"
#include "PXMaterial.h"
#include "PXModelChunks.h"
#include "PXModelDebugLights.h"
#include "PXScreen.h"
#include "PXSkeleton.h"
#include "PXTrig.h"
#include "pmatrix.h"

namespace {

// The mesh view's turns, in 1/4096 of a turn: about z for a skinned model,
// about all three axes otherwise.
int32_t g_skinnedTurn = 0;
int32_t g_turn[3] = {0, 0, 0};
// The model panel's turn.
int32_t g_panelTurn[3] = {0, 0, 0};

// The type code is checked before the downcast. Null covers a missing level, a missing skeleton
// and a skeleton of another type, and DrawMeshAlone takes null to mean a rigid model.
tPXSkeleton* SkeletonOf(tPXModel::tLOD* lod)
{
    if (!lod || !lod->skeleton || lod->skeleton->GetTypeCode() != kPXSkeleton_Code)
        return nullptr;
    return static_cast<tPXSkeleton*>(lod->skeleton);
}

// `turn` about `centre`: to the origin first, then turned, then back.
void TurnAbout(const pvector& centre, int32_t ax, int32_t ay, int32_t az, msmatrix* out)
{
    msmatrix toOrigin, turn, back, partial;
    PXMatrix_Translation(&toOrigin, -centre.x, -centre.y, -centre.z);
    PXMatrix_RotationXYZ(&turn, ax, ay, az);
    PXMatrix_Translation(&back, centre.x, centre.y, centre.z);
    // The right-hand operand acts on a point first, so the product reads back to front: toOrigin,
    // turn, back. With the centre at (10, 0, 0), that point goes to the origin, is unmoved by the
    // turn and returns to (10, 0, 0).
    PXMatrix_Multiply(&partial, &turn, &toOrigin);
    PXMatrix_Multiply(out, &back, &partial);
}

int ChooseEffectViewer(void* user)
{
    return PCModel_RunEffectViewer(static_cast<tPCModel::tMesh*>(user));
}

} // namespace

// The eye stands off along +y by the box's largest extent divided by 0.3, so an extent of 30 puts
// it 100 units away.
void PCModelDebug_MeshCamera(const tPXBox& box, pvector* eye, pvector* centre)
{
    const pvector c((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f);
    auto span = [](float lo, float hi) {
        const float s = hi - lo;
        // An axis that is flat or inverted counts as 200, which keeps the eye apart from the
        // centre for an empty box. It also means a 10 by 10 by 0 box is seen from about 667 units,
        // not 33.
        return s < 0.001f ? 200.0f : s;
    };
    const float e = std::max({span(box.min.x, box.max.x), span(box.min.y, box.max.y), span(box.min.z, box.max.z)});
    *centre = c;
    *eye = pvector(c.x, c.y + e / 0.3f, c.z);
}

// Draws one mesh by borrowing its model: the node matrices, lit flag, render pass and camera are
// changed for the draw and put back before returning. An early return added after the camera
// change would leave the model and the view altered.
void PCModelDebug_DrawMeshAlone(tPCModel::tMesh& mesh)
{
    tPCModel* model = mesh.model;
    if (!model || model->IsShadow())
        return;
    msmatrix* nodes = model->GetNodeMatrices();
    const int32_t count = model->GetPaletteCount();
    if (!nodes || count <= 0)
        return;

    pvector eye, centre;
    PCModelDebug_MeshCamera(mesh.box, &eye, &centre);
    tPXModelDebugCamera previous;
    PXModelDebug_LookAt(eye, centre, &previous);

    // The model's matrices turned about the box centre, put back after the draw.
    const std::vector<msmatrix> saved(nodes, nodes + count);
    // A skinned model gets turn times bind matrix for each bone, so the mesh shows in the bind
    // pose and not in the pose the palette held on entry.
    if (tPXSkeleton* skeleton = SkeletonOf(model->GetLOD(0))) {
        // The mask wraps the angle within one turn: 4094 + 5 = 4099 becomes 3. At 5 units a draw,
        // a full turn takes about 820 draws.
        g_skinnedTurn = (g_skinnedTurn + 5) & 0xFFF;
        msmatrix turn;
        TurnAbout(centre, 0, 0, g_skinnedTurn, &turn);
        // The smaller count bounds both arrays. Palette entries past the last bone keep the
        // matrices they had.
        const int32_t bones = std::min(skeleton->GetBoneCount(), count);
        for (int32_t i = 0; i < bones; ++i)
            PXMatrix_Multiply(&nodes[i], &turn, &skeleton->GetBindMatrix(i));
    } else {
        // The axes advance by 3, 4 and 5 units a draw, so they drift apart and the mesh shows its
        // different sides.
        for (int32_t a = 0; a < 3; ++a)
            g_turn[a] = (g_turn[a] + 3 + a) & 0xFFF;
        msmatrix turn;
        TurnAbout(centre, g_turn[0], g_turn[1], g_turn[2], &turn);
        // The turn goes onto the loaded matrices, not the current ones, so node animation does not
        // show. Nodes beyond the loaded count have no base matrix and take the turn alone.
        const msmatrix* loaded = model->GetLoadedNodeMatrices();
        const int32_t loadedCount = loaded ? model->GetLoadedNodeCount() : 0;
        for (int32_t i = 0; i < count; ++i) {
            if (i < loadedCount)
                PXMatrix_Multiply(&nodes[i], &turn, &loaded[i]);
            else
                nodes[i] = turn;
        }
    }

    // Lit whatever the model's own setting, in the colour pass.
    const bool addLit = !(model->GetRenderFlags() & tPCModel::kRenderLit);
    // The flag is added, and later cleared, only when the model lacked it, so a model that was
    // already lit stays lit.
    if (addLit)
        model->AddRenderFlags(tPCModel::kRenderLit);
    // The value returned here is handed back after the draw, which itself runs with pass 0.
    const int32_t pass = PXModel_RenderPass(8);
    PXModel_RenderPass(0);
    // When PrepareDraw fails the mesh is skipped, but control still reaches the restoring steps
    // below.
    if (model->PrepareDraw(nullptr, 0))
        mesh.Render(model);
    PXModel_RenderPass(pass);
    if (addLit)
        model->ClearRenderFlags(tPCModel::kRenderLit);

    // The matrices were overwritten in place, so without this copy the model would keep the turned
    // pose for whatever reads them next.
    std::copy(saved.begin(), saved.end(), nodes);
    PXModelDebug_RestoreCamera(previous);
}

// Gathers the model panel's figures by walking the model's chunks, so the totals take in the mesh
// chunks of the whole model and not just those of the level on show.
tPXModelDebugSummary PCModelDebug_Summary(tPCModel& model)
{
    tPXModelDebugSummary s;
    if (tPXSkeleton* skeleton = SkeletonOf(model.GetLOD(0)))
        s.skeleton = skeleton->GetName();
    // Only the first info chunk is read. Without one, the user field keeps its default.
    tPXChunkIterator info(&model, kPXModel_InfoCode);
    if (tPXAsset::tChunk* c = info.Next())
        s.user = static_cast<tPXModel::tInfo*>(c)->Get(tPXModel::tInfo::kUser);
    s.lods = model.GetLODCount();
    for (tPXChunkIterator it(&model, kPXModel_DataCode); tPXAsset::tChunk* c = it.Next();) {
        const auto* data = static_cast<const tPXModel::tData*>(c);
        ++s.dataChunks;
        // Points count only for a chunk that carries positions, and the break counts them once.
        // Positions in one chunk of 500 points and other inputs in a second chunk of 500 therefore
        // give 500 vertices, not 1000. The input list ends at the end code or at its full length.
        for (int32_t i = 0; i < kPXModel_MaxChunkInputs && data->inputs[i] != kPXModel_CodeEnd; ++i)
            if (data->inputs[i] == tPXModel::tData::kPosXYZ) {
                s.vertices += data->pointCount;
                break;
            }
    }
    for (tPXChunkIterator it(&model, kPXModel_MeshCode); tPXAsset::tChunk* c = it.Next();) {
        const tPXModelMeshCounts m = PCModelDebug_MeshCounts(*static_cast<const tPCModel::tMesh*>(c));
        ++s.meshChunks;
        s.counts.primitives += m.primitives;
        s.counts.triangles += m.triangles;
        s.counts.renderTriangles += m.renderTriangles;
        s.counts.degenerates += m.degenerates;
    }
    s.modelFlags = model.GetFlags();
    s.alpha = model.GetAlpha();
    s.maxInstances = model.GetInstanceCount();
    s.instancedStreams = model.GetInstanceCodes();
    return s;
}

// Draws the whole model for the panel, turned a little further on each call. Unlike DrawMeshAlone
// it needs the model's bounds, and it sets up a bin sort of its own that it releases before
// returning.
void PCModelDebug_DrawTurning(tPCModel& model)
{
    msmatrix* nodes = model.GetNodeMatrices();
    const int32_t count = model.GetPaletteCount();
    tPXModel::tBounds* bounds = model.GetBounds();
    if (!nodes || count <= 0 || !bounds || model.IsShadow())
        return;
    const pvector centre = bounds->sphere.centre;
    // A missing or tiny radius becomes 100, so the eye, two radii from the centre on the -y side,
    // does not fall onto the point it looks at.
    const float radius = bounds->sphere.radius > 0.001f ? bounds->sphere.radius : 100.0f;
    PX2D_Flush();
    PXBinSort_InitCurrent(PXBinSort_GetNumBins(), 256, 2048);
    tPXModelDebugCamera previous;
    PXModelDebug_LookAt(pvector(centre.x, centre.y - 2.0f * radius, centre.z), centre, &previous);
    PXModelDebug_ApplyLights();
    // Unequal steps keep the axes from turning in unison: 6 units a draw makes a turn in about 683
    // draws, 8 units in 512.
    const int32_t steps[3] = {6, 7, 8};
    for (int32_t a = 0; a < 3; ++a)
        g_panelTurn[a] = (g_panelTurn[a] + steps[a]) & 0xFFF;
    msmatrix turn;
    TurnAbout(centre, g_panelTurn[0], g_panelTurn[1], g_panelTurn[2], &turn);

    // Rigid nodes and a skinned model's bone matrices alike turn about the
    // centre.
    const std::vector<msmatrix> saved(nodes, nodes + count);
    // The source is the saved copy of the current matrices, so the model keeps its present pose
    // while it turns, where the mesh view goes back to bind or loaded matrices.
    for (int32_t i = 0; i < count; ++i)
        PXMatrix_Multiply(&nodes[i], &turn, &saved[i]);
    const bool addLit = !(model.GetRenderFlags() & tPCModel::kRenderLit);
    if (addLit)
        model.AddRenderFlags(tPCModel::kRenderLit);
    const int32_t state = model.Cull(PXCULL_ONSCREEN, &PXScreen_CurrentCamera);
    model.Render(&PXScreen_CurrentCamera, state);
    // Rendering goes through the bins, so they are drawn before the release. The turned matrices
    // and the lit flag stay in place until that is done.
    PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
    PXBinSort_ReleaseCurrent();
    if (addLit)
        model.ClearRenderFlags(tPCModel::kRenderLit);
    std::copy(saved.begin(), saved.end(), nodes);
    PXModelDebug_RestoreCamera(previous);
}

namespace {

// What the viewer drew in its last frame, for the profile page.
tPXModelMeshCounts g_viewerDrawn;

// A negative current level falls back to level 0, so callers get something to show. The result can
// still be null, and they test for it.
tPXModel::tLOD* ShownLOD(const tPCModel& model)
{
    const int32_t level = model.GetCurrentLOD();
    return model.GetLOD(level >= 0 ? level : 0);
}

// Renders one model lit and adds its shown level to the frame's totals. The mesh counts are added
// whatever Cull returned, so a model out of view still counts.
void DrawViewerModel(tPCModel& model)
{
    const bool addLit = !(model.GetRenderFlags() & tPCModel::kRenderLit);
    if (addLit)
        model.AddRenderFlags(tPCModel::kRenderLit);
    // Cull runs before ShownLOD is asked for the level below, so the counts follow the level in
    // force after culling.
    const int32_t cull = model.Cull(PXCULL_ONSCREEN, &PXScreen_CurrentCamera);
    model.Render(&PXScreen_CurrentCamera, cull);
    if (addLit)
        model.ClearRenderFlags(tPCModel::kRenderLit);
    if (const tPXModel::tLOD* lod = ShownLOD(model))
        for (int32_t i = 0; i < lod->meshCount; ++i)
            if (const auto* mesh = static_cast<const tPCModel::tMesh*>(lod->meshes[i])) {
                const tPXModelMeshCounts c = PCModelDebug_MeshCounts(*mesh);
                g_viewerDrawn.primitives += c.primitives;
                g_viewerDrawn.triangles += c.triangles;
                g_viewerDrawn.renderTriangles += c.renderTriangles;
                g_viewerDrawn.degenerates += c.degenerates;
            }
}

// The model, its copies for load measurements and, with "Display all", the
// other models of its group.
void DrawViewerModels(tPCModel& model, const tPXModelViewerOptions& o)
{
    // The totals start again each frame, and each copy and each group member then adds its own
    // share.
    g_viewerDrawn = {};
    // A display number of 0 or less still draws the model once. The copies share one position, so
    // they raise the load without changing the layout.
    for (int32_t copy = 0; copy < std::max(o.displayNumber, 1); ++copy)
        DrawViewerModel(model);
    if (!o.displayAll || !model.GetGroup())
        return;
    // The iterator selects by asset code. The exact type test is what makes the downcast valid,
    // and the model itself is skipped because it is already drawn.
    tPXAssetIterator others(model.GetGroup(), kPXModel_Code, false);
    while (tPXAsset* other = others.Next())
        if (other != &model && other->GetType() == tPCModel::Type())
            DrawViewerModel(*static_cast<tPCModel*>(other));
}

// Three circles of the sphere, in the planes of the world axes.
void DrawSphere(const pvector& centre, float radius)
{
    constexpr int32_t kSegments = 48;
    for (int axis = 0; axis < 3; ++axis) {
        auto point = [&](int32_t i) {
            // Multiplying before dividing keeps the rounding from adding up: segment 1 starts at
            // 85, and i = 48 gives exactly 4096, which closes the circle. Adding a rounded step of
            // 85 would end at 4080 and leave a gap.
            const int32_t angle = i * 4096 / kSegments;
            const float a = PXTrig_Cos(angle) * radius, b = PXTrig_Sin(angle) * radius;
            return axis == 0 ? pvector(centre.x, centre.y + a, centre.z + b)
                 : axis == 1 ? pvector(centre.x + a, centre.y, centre.z + b)
                             : pvector(centre.x + a, centre.y + b, centre.z);
        };
        for (int32_t i = 0; i < kSegments; ++i)
            PXDebug_DrawWorldLine(point(i), point(i + 1), kPXModelDebug_SphereColour);
    }
}

// Node 0's matrix is dereferenced without a test, so the caller must first know that the model has
// node matrices, as Frame does. The boxes are handed over in model space together with that
// matrix.
void DrawOverlays(tPCModel& model, const tPXModel::tBounds& bounds, const tPXModelViewerOptions& o)
{
    const msmatrix& world = *model.GetNodeMatrix(0);
    if (o.boundingBox)
        PXDebug_DrawBox(bounds.box, world, kPXModelDebug_BoxColour);
    if (o.meshBounds)
        if (const tPXModel::tLOD* lod = ShownLOD(model))
            for (int32_t i = 0; i < lod->meshCount; ++i)
                if (lod->meshes[i])
                    PXDebug_DrawBox(lod->meshes[i]->box, world, kPXModelDebug_MeshBoundsColour);
    if (o.boundingSphere) {
        pvector centre;
        PXMath_Vec3Transform(&centre, &bounds.sphere.centre, &world);
        DrawSphere(centre, bounds.sphere.radius);
    }
}

// The model's axes from its pivot, half its radius long, labelled at the ends.
void DrawPivot(const tPCModel& model, float radius)
{
    static const char* const kLabels[3] = {"X", "Y", "Z"};
    const msmatrix& world = *model.GetNodeMatrix(0);
    const pvector zero(0.0f, 0.0f, 0.0f);
    pvector origin;
    PXMath_Vec3Transform(&origin, &zero, &world);
    for (int axis = 0; axis < 3; ++axis) {
        const pvector along(axis == 0 ? 0.5f * radius : 0.0f, axis == 1 ? 0.5f * radius : 0.0f,
                            axis == 2 ? 0.5f * radius : 0.0f);
        pvector end, screen;
        PXMath_Vec3Transform(&end, &along, &world);
        // The screen position is used only when the line call reports success, so an axis whose
        // line is not drawn gets no label either.
        if (PXDebug_DrawWorldLine(origin, end, kPXModelDebug_PivotColours[axis], &screen))
            PXFont_DrawText(nullptr, 0, kPXModelDebug_PivotColours[axis], kLabels[axis], screen.x + 2.0f,
                            screen.y - 6.0f, nullptr, 1.0f, 1.0f);
    }
}

}  // namespace

// Frames the camera on the model's bounds and records the morph state that the viewer will change,
// for the destructor to put back.
tPCModelViewer::tPCModelViewer(tPCModel& model) : m_model(model)
{
    tPXModelViewerOptions& o = PXModelDebug_ViewerOptions;
    m_bounds = model.GetBounds();
    m_focus = m_bounds ? m_bounds->sphere.centre : pvector(0.0f, 0.0f, 0.0f);
    // Without usable bounds the radius becomes 100, and a model with no bounds is also viewed
    // about the origin.
    m_radius = m_bounds && m_bounds->sphere.radius > 0.001f ? m_bounds->sphere.radius : 100.0f;
    m_camera.Place(m_focus, m_radius);
    // Recording the mode keeps the first Step from placing the camera again unless the mode
    // changes or a placement is asked for.
    m_placedMode = o.cameraMode;
    const tPCModel::tMorph* morph = model.GetMorph();
    // Morph controls exist only for an active morph with targets. Otherwise m_morphTargets is left
    // alone, and the other methods test it before they touch the weights.
    if (morph && model.GetMorphMode() != 0 && morph->targetCount > 0) {
        m_morphTargets = morph->targetCount;
        m_keyFrames = model.GetMorphMode() == 2;
        // The array is sized even when the model has no weights of its own, because Frame and Step
        // index it by target.
        m_weights.assign(size_t(m_morphTargets), 0.0f);
        if (const float* weights = model.GetMorphWeights()) {
            m_weights.assign(weights, weights + m_morphTargets);
            m_savedWeights = m_weights;
        }
        m_savedFrames[0] = morph->frameA;
        m_savedFrames[1] = morph->frameB;
        m_savedFraction = morph->fraction;
    }
}

tPCModelViewer::~tPCModelViewer()
{
    // Only a level forced by the viewer is released; one forced before it opened stays.
    if (m_forced)
        m_model.ClearForcedLOD();
    if (m_morphTargets == 0)
        return;
    if (m_keyFrames)
        m_model.SetVertexFrames(m_savedFrames[0], m_savedFrames[1], m_savedFraction);
    else if (!m_savedWeights.empty())
        m_model.SetMorphWeights(m_savedWeights.data());
}

// Turns input into shared options and camera movement, which Frame then reads. A false result,
// given once the panel state reaches 0, closes the view.
bool tPCModelViewer::Step(const tPXInputState& state)
{
    tPXModelViewerOptions& o = PXModelDebug_ViewerOptions;
    PXModelDebug_ViewerStep(state.buttons, state.x1);
    if (m_morphTargets > 0) {
        // The options are shared between viewer runs, so the target may come from a model with
        // more of them: 7 becomes 2 on a model with three targets.
        const int32_t before = std::clamp(o.morphTarget, 0, m_morphTargets - 1);
        PXModelDebug_MorphStep(m_morphTargets, state.x1);
        // The panel holds a weight of 0 to 1 as 0 to 255: 0.5 gives 127.5, which rounds to 128,
        // and Frame turns that into about 0.502. Without this step in manual mode, Frame would
        // write the old target's value onto the new one.
        if (!m_keyFrames && o.morphTarget != before) {
            // "Auto" clears the weight it leaves; "Manual" keeps it and picks
            // up the next target's own.
            if (o.morphMode == 0)
                m_weights[size_t(before)] = 0.0f;
            else
                o.morphValue = int32_t(std::lround(m_weights[size_t(o.morphTarget)] * 255.0f));
        }
    }
    // Placing happens on request or on a change of mode, and the request is cleared so that later
    // steps do not undo the user's movement.
    if (o.placeCamera || o.cameraMode != m_placedMode) {
        m_camera.Place(m_focus, m_radius);
        m_placedMode = o.cameraMode;
        o.placeCamera = false;
    }
    // The sticks turn the view only while the panel is not focused.
    m_camera.Update(o.cameraMode, state, o.precise ? 0.05f : 1.0f, o.panelState == 1);
    return o.panelState != 0;
}

// Applies the options in a set order: ambient light, camera, morph and level come before any model
// is rendered, since they decide what the render shows.
void tPCModelViewer::Frame()
{
    const tPXModelViewerOptions& o = PXModelDebug_ViewerOptions;
    tPCModel* pc = &m_model;
    const tPXModelDebugLights& v = PXModelDebug_LightValues;
    // Each channel is clamped before packing, since a value outside a byte would spill into its
    // neighbours: (300, 128, -5) becomes 255, 128, 0 and packs to 0xFFFF8000.
    auto channel = [](int32_t c) { return uint32_t(std::clamp(c, 0, 255)); };
    MSLight_SetAmbient(0xFF000000u | channel(v.ambient[0]) << 16 | channel(v.ambient[1]) << 8 | channel(v.ambient[2]));
    pvector eye, target;
    // Modes from 2 up look out from a light, with mode 2 for light 0 and mode 3 for light 1. The
    // target is simply the position plus the direction.
    if (o.cameraMode >= 2) {
        float position[3], direction[3];
        PXModelDebug_LightPlacement(o.cameraMode - 2, position, direction);
        eye = pvector(position[0], position[1], position[2]);
        target = eye + pvector(direction[0], direction[1], direction[2]);
    } else {
        m_camera.View(o.cameraMode, &eye, &target);
    }
    // No previous camera is asked for, because PXModelDebug_Viewer saved it once before the first
    // frame. Saving here would capture the viewer's own view.
    PXModelDebug_LookAt(eye, target, nullptr);
    if (m_morphTargets > 0) {
        if (m_keyFrames) {
            int16_t a = 0, b = 0;
            float fraction = 0.0f;
            PXModelDebug_MorphFrame(m_morphTargets, o.morphValue, &a, &b, &fraction);
            pc->SetVertexFrames(a, b, fraction);
        } else {
            // Only the chosen target's weight is rewritten; the others keep what they had, so
            // targets can be combined. A panel value of 51 gives a weight of 0.2.
            m_weights[size_t(std::clamp(o.morphTarget, 0, m_morphTargets - 1))] =
                float(std::clamp(o.morphValue, 0, 255)) / 255.0f;
            pc->SetMorphWeights(m_weights.data());
        }
    }
    // The level the panel fixes; the model's own choice by distance
    // otherwise (a level forced before the viewer opened is kept until the
    // panel fixes one).
    if (o.fixedLOD) {
        // The inner max keeps the upper limit at 0 or above when there are no levels; std::clamp
        // requires that it is not below the lower one.
        pc->SetForcedLOD(std::clamp(o.lod, 0, std::max(pc->GetLODCount() - 1, 0)), nullptr);
        m_forced = true;
    } else if (m_forced) {
        pc->ClearForcedLOD();
        m_forced = false;
    }

    tPXDebugPanel& page = PXModelDebug_CurrentPage();
    // Screenshot mode drops the panel, the overlays and the pivot, leaving the models alone.
    const bool panel = !o.screenshotMode;
    const bool focused = o.panelState == 2;
    // Stacks the page, the text lines and the morph display downwards, each starting from the
    // height the one before returned. The light page ends after the page itself.
    auto drawPanel = [&] {
        const float below = page.Draw(focused);
        if (o.lightPage)
            return;
        const tPXModel::tLOD* lod = ShownLOD(*pc);
        const pvector size = m_bounds ? m_bounds->box.max - m_bounds->box.min : pvector(0.0f, 0.0f, 0.0f);
        const float after = PXModelDebug_PrintLines(
            PXModelDebug_ViewerLines(o.profilePage ? &g_viewerDrawn : nullptr, std::max(pc->GetCurrentLOD(), 0),
                                     pc->GetLODCount(), lod ? lod->meshCount : 0, size),
            32.0f, below + 8.0f);
        if (m_morphTargets > 0)
            PXModelDebug_DrawMorphs(m_keyFrames, m_morphTargets, m_weights.data(), 32.0f, after);
    };
    // An unfocused panel is drawn before the models and a focused one after them. The unfocused
    // profile page therefore shows the totals of the frame before, the focused one those of this
    // frame.
    if (panel && !focused)
        drawPanel();
    PX2D_Flush();
    PXModelDebug_ApplyLights();
    DrawViewerModels(*pc, o);
    // Both helpers dereference node 0, and the overlays also need the bounds, so this test guards
    // them.
    const bool overlays = panel && m_bounds && pc->GetNodeMatrices();
    if (overlays)
        DrawOverlays(*pc, *m_bounds, o);
    PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
    // The pivot waits until the bins are drawn, so its lines and labels come after the sorted
    // models.
    if (overlays && o.pivot)
        DrawPivot(*pc, m_radius);
    if (panel && focused)
        drawPanel();
}

// Sets up lights, options, bin sort and camera, runs the viewer until its Step returns false, then
// puts the shared state back. A null or foreign model changes nothing and stays in the list.
int PXModelDebug_Viewer(tPXModel* model)
{
    if (!model || model->GetType() != tPCModel::Type())
        return tPXAssetDebugList::kActionStay;
    auto* pc = static_cast<tPCModel*>(model);
    PXModelDebug_LoadLights(model, pc->GetMorph() && pc->GetMorphMode() != 0 ? pc->GetMorphTargetCount() : 0);
    tPXModelViewerOptions& o = PXModelDebug_ViewerOptions;
    // The state must not be 0 here, as Step reads that as a request to close. Options not reset in
    // this group carry over from the last run.
    o.panelState = 1;
    o.repeat = 19;
    o.lightPage = o.profilePage = o.screenshotMode = 0;
    // A run does not begin from a light's viewpoint; modes from 2 up go back to 0.
    if (o.cameraMode >= 2)
        o.cameraMode = 0;
    // The editor sets the ambient colour while the viewer runs; the game's
    // comes back when it closes.
    const uint32_t savedAmbient = MSLight_GetAmbient();
    PXBinSort_InitCurrent(PXBinSort_GetNumBins(), 256, 2048);
    tPXModelDebugCamera previous;
    // This view is only a placeholder. The call serves to fill `previous`, and Frame sets the real
    // view each time.
    PXModelDebug_LookAt(pvector(0.0f, -1.0f, 0.0f), pvector(0.0f, 0.0f, 0.0f), &previous);
    {
        // The inner block ends the viewer's life, so its destructor restores the model's level and
        // morph before the lights, ambient colour and camera are put back.
        tPCModelViewer viewer(*pc);
        PXAssetDebugList_RunStateView([&](const tPXInputState& state) { return viewer.Step(state); },
                                      [&] { viewer.Frame(); });
    }
    PXLight_ClearActive();
    MSLight_SetAmbient(savedAmbient);
    PXModelDebug_RestoreCamera(previous);
    PXBinSort_ReleaseCurrent();
    return tPXAssetDebugList::kResultOpen;
}

// Adds one item with two callbacks: the first draws the turning model with its figures, the second
// opens the viewer. The item keeps a plain pointer to the model, which must stay alive as long as
// the item can be used.
void tPCModel::DebugMenu(void* menu)
{
    if (auto* list = static_cast<tPXAssetDebugList*>(menu))
        list->AddItem([](void* user) { static_cast<tPCModel*>(user)->DebugDump(32, 32); },
                      [](void* user) { return PXModelDebug_Viewer(static_cast<tPXModel*>(user)); }, this, nullptr,
                      "Display Model");
}

void tPCModel::DebugDump(int32_t x, int32_t y)
{
    PCModelDebug_DrawTurning(*this);
    PXModelDebug_PrintLines(PXModelDebug_ModelLines(PCModelDebug_Summary(*this)), float(x), float(y));
}

// The values fill the result by position, so their order must follow the fields of
// tPXModelMeshCounts. The panel, the totals and the viewer share this one conversion.
tPXModelMeshCounts PCModelDebug_MeshCounts(const tPCModel::tMesh& mesh)
{
    return {mesh.entryCount, mesh.primitiveCount, mesh.triangleCount, mesh.renderTriangleCount,
            mesh.degenerateCount};
}

void tPCModel::tMesh::DebugDraw(const void* at)
{
    PCModelDebug_DrawMeshAlone(*this);
    const tPXModelMeshCounts counts = PCModelDebug_MeshCounts(*this);
    // -1 stands for no level number: it stays for a mesh without a model and for a model with a
    // single level.
    int32_t lodNumber = -1;
    if (model && model->GetLODCount() > 1)
        lodNumber = PXModelDebug_FindLOD(*model, this);
    // Without a position the text starts at (32, 32).
    const float x = at ? static_cast<const tPXModelDebugAt*>(at)->x : 32.0f;
    const float y = at ? static_cast<const tPXModelDebugAt*>(at)->y : 32.0f;
    PXModelDebug_PrintLines(PXModelDebug_MeshLines(material ? material->GetName() : "", sortBias, box, counts,
                                                   lodNumber, nullptr),
                            x, y);
    PXModelDebug_SetStats(counts);
}

void tPCModel::tMesh::DebugMenu(void* menu)
{
    auto* list = static_cast<tPXAssetDebugList*>(menu);
    // The base class has to add its items first, because the loop below looks among them for this
    // mesh's item by user data, missing action and exact text. Changing that text in one place
    // only would leave the item without its viewer.
    tPXModel::tMesh::DebugMenu(list);
    // Choosing the shader header opens the effect viewer.
    for (tPXAssetDebugList::tItem* item = list ? list->First() : nullptr; item; item = item->next)
        if (item->userData == this && !item->action &&
            std::strcmp(tPXAssetDebugList::GetItemText(item, 0), "Display MShader Header") == 0)
            item->action = ChooseEffectViewer;
}

// ---------------------------------------------------------------------------
// The effect viewer.

tPCEffectViewer::tPCEffectViewer(tPCModel::tMesh* mesh) : m_mesh(mesh)
{
    // Opens on the first kind that has passes. A null mesh skips the loop and selects nothing.
    for (int32_t kind = 0; mesh && kind < tPCModel::tMesh::kPassKinds; ++kind)
        if (mesh->GetRenderPasses(kind)) {
            SelectKind(kind);
            break;
        }
}

// Follows the kind's linked list for m_effect steps and gives null if the list ends sooner. A
// negative kind means none is selected and is tested before the mesh is touched.
tPCModel::tMesh::tRenderPass* tPCEffectViewer::Effect() const
{
    if (m_kind < 0)
        return nullptr;
    tPCModel::tMesh::tRenderPass* p = m_mesh->GetRenderPasses(m_kind);
    for (int32_t i = 0; p && i < m_effect; ++i)
        p = p->next;
    return p;
}

int32_t tPCEffectViewer::EffectCount() const
{
    int32_t n = 0;
    for (tPCModel::tMesh::tRenderPass* p = m_kind >= 0 ? m_mesh->GetRenderPasses(m_kind) : nullptr; p; p = p->next)
        ++n;
    return n;
}

// An effect index has no meaning in another kind's list, so a new kind starts at effect 0, pass 0.
void tPCEffectViewer::SelectKind(int32_t kind)
{
    m_kind = kind;
    Select(0, 0);
}

// Stores the position, returns to the top and rebuilds the text lines. Where the effect has no
// shader for the pass the lines stay empty, yet the header still shows the new position.
void tPCEffectViewer::Select(int32_t effect, int32_t pass)
{
    m_effect = effect;
    m_pass = pass;
    m_scroll = 0;
    m_lines.clear();
    const tPCModel::tMesh::tRenderPass* p = Effect();
    if (!p || !p->shaders || pass < 0 || pass >= p->shaderCount || !p->shaders[pass])
        return;
    const std::string text = tMShader::GetCompiler()->GetPreludeText(nullptr, nullptr, p->shaders[pass]->Key());
    size_t start = 0;
    // Splits at newlines and keeps blank lines: "a", a blank line and "b" give three entries. A
    // newline at the very end adds no extra one, as the next start then equals the text's size.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        m_lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
}

bool tPCEffectViewer::Step(uint32_t buttons)
{
    // Only buttons that went down since the last step count: 6 after 2 leaves 4. The all-ones
    // value marks the first step, so a button still held from opening the viewer does nothing.
    const uint32_t pressed = m_previous == ~0u ? 0 : buttons & ~m_previous;
    m_previous = buttons;
    // Leaving is tested before the kind, so a viewer with nothing to show can still be closed.
    if (pressed & kLeave)
        return false;
    if (m_kind < 0)
        return true;
    // Both counts are divisors below. A kind is selected only when it has passes, so there is at
    // least one effect, and the pass count is raised to 1 for an effect without shaders.
    const int32_t effects = EffectCount();
    const tPCModel::tMesh::tRenderPass* effect = Effect();
    const int32_t passes = effect ? std::max(effect->shaderCount, 1) : 1;
    if (pressed & kNextEffect)
        Select((m_effect + 1) % effects, 0);
    else if (pressed & kPreviousEffect)
        Select((m_effect + effects - 1) % effects, 0);
    else if (pressed & kNextPass)
        Select(m_effect, (m_pass + 1) % passes);
    else if (pressed & kPreviousPass)
        Select(m_effect, (m_pass + passes - 1) % passes);
    else if (pressed & kNextKind) {
        // The search runs through the other kinds and ends on the current one. If no other kind
        // has passes, the current one is selected afresh and goes back to effect 0, pass 0.
        for (int32_t i = 1; i <= tPCModel::tMesh::kPassKinds; ++i) {
            const int32_t kind = (m_kind + i) % tPCModel::tMesh::kPassKinds;
            if (m_mesh->GetRenderPasses(kind)) {
                SelectKind(kind);
                break;
            }
        }
    }
    // Scrolling stops with the last line at the top, and an empty text does not scroll. These
    // tests stand outside the chain above, so they use the lines just rebuilt.
    if ((pressed & kScrollDown) && m_scroll + 1 < int32_t(m_lines.size()))
        ++m_scroll;
    if ((pressed & kScrollUp) && m_scroll > 0)
        --m_scroll;
    return true;
}

// Effect and pass are shown counting from 0, padded to two digits.
std::string tPCEffectViewer::GetHeader() const
{
    char text[64];
    std::snprintf(text, sizeof text, "Effect:%02d        Pass:%02d", m_effect, m_pass);
    return text;
}

void tPCEffectViewer::Draw() const
{
    const tPX2DRect view = PX2D_GetViewport();
    const std::string header = GetHeader();
    const float width = PXFont_GetTextWidth(nullptr, header.c_str(), nullptr);
    // Taking off half the text width centres the header on kHeaderX.
    PXFont_Printf(view.x0 + kHeaderX - width * 0.5f, view.y0 + kHeaderY, "%s", header.c_str());
    const float step = PXFont_GetLineHeight(nullptr, true);
    // These pointers borrow from m_lines and serve only for the print call below, so the lines
    // must not change in between.
    std::vector<const char*> texts;
    float y = view.y0 + kTextY;
    // y advances by the same step the print call uses, so collecting stops at the first line that
    // would start at or below the screen's bottom.
    for (size_t i = size_t(std::max(m_scroll, 0)); i < m_lines.size() && y < view.y0 + kScreenBottom; ++i, y += step)
        texts.push_back(m_lines[i].c_str());
    PXFont_PrintLines(view.x0 + kTextX, view.y0 + kTextY, step, texts.data(), int32_t(texts.size()));
}

// The viewer is a local that both callbacks hold by reference, which relies on the run finishing
// before this function returns.
int PCModel_RunEffectViewer(tPCModel::tMesh* mesh)
{
    if (!mesh)
        return tPXAssetDebugList::kActionStay;
    tPCEffectViewer viewer(mesh);
    return PXAssetDebugList_RunButtonView([&](uint32_t buttons) { return viewer.Step(buttons); },
                                          [&] { viewer.Draw(); });
}
