/*
 * Builds one tree from its description, then hands out its geometry, level-of-detail choices and
 * billboard data. A tree owns its engines and geometries. Settings go in first, Compute runs once
 * to generate, transform and measure the tree, and the getters then read what it left. Camera,
 * time, billboard mode and the last error are shared by all trees, and a registry of live trees
 * carries time and camera changes to each one as invalidation. Larger operations run their body in
 * Guard, so a failure ends as last-error text instead of an exception reaching the caller.
 */
#include "Arbor/Include/ArborRT.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include "Arbor/SourceCode/Branch.h"
#include "Arbor/SourceCode/FrondEngine.h"
#include "Arbor/SourceCode/IndexedGeometry.h"
#include "Arbor/SourceCode/LeafGeometry.h"
#include "Arbor/SourceCode/LightingEngine.h"
#include "Arbor/SourceCode/TreeEngine.h"
#include "Arbor/SourceCode/WindEngine.h"

using namespace arbor;

namespace {
// Exists only while needed: the first constructor or NotifyAllTreesOfEvent creates it, and the
// destructor that empties it deletes it, so it must be tested for null before use.
ArbVector<CArborRT*>* g_uniqueTrees = nullptr;
int g_objectCount = 0;
char g_lastError[1024] = "";
float g_cameraPos[3] = {0, 0, 0};
float g_cameraDir[3] = {0.577f, 0.577f, 0.577f};
float g_azimuth = 0, g_pitch = 0;
bool g_dropToBillboard = false;
const float kFadeStartAngle = 30.0f, kFadeEndAngle = 60.0f;
float g_horizontalFade = 84.0f;
// Not owned. It points at the lighting engine of the tree constructed last, Compute prefers it
// over the tree's own, and the owner's destructor clears it.
CLightingEngine* g_currentLighting = nullptr;

// Keeps only the latest message: a new error overwrites the old one, text beyond 1023 characters
// is cut off, and a successful call does not clear it.
void SetError(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(g_lastError, sizeof g_lastError, format, ap);
    va_end(ap);
}

// Runs the body of a public operation; whatever it throws becomes the
// last-error text under the operation's name.
template <class F>
bool Guard(const char* name, F body)
{
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        // Only this branch carries the exception's own text into the last error. The two Arb types
        // below pass theirs to SetLastReaderMessage and leave a general message here.
        SetError("%s - failed [%s]", name, e.what());
    } catch (const ArbFileError& e) {
        SetLastReaderMessage(e.text);
        SetError("%s - threw an unknown system exception", name);
    } catch (const ArbRuntimeError& e) {
        SetLastReaderMessage(e.text);
        SetError("%s - threw an unknown system exception", name);
    } catch (...) {
        // Catches whatever is left, so nothing thrown by the body passes Guard. With nested Guards
        // the inner one absorbs the failure and the outer body carries on.
        SetError("%s - threw an unknown system exception", name);
    }
    return false;
}

// Uses the steady clock so that the stage times in Compute cannot go negative when the system time
// is changed.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
}  // namespace

// Returns the shared buffer itself, so the next error changes the text behind the pointer; copy it
// to keep it.
const char* CArborRT::GetCurrentError() { return g_lastError; }
void CArborRT::ClearError() { g_lastError[0] = 0; }

CArborRT::CArborRT()
{
    // Order matters: the wind engine comes first because three geometries receive its pointer, and
    // the branch geometry precedes the tree engine that receives it. A throw part-way skips the
    // remaining steps but still leaves a constructed object, which is why Compute checks its
    // parts.
    Guard("CArborRT::CArborRT( )", [&] {
        m_pWindEngine = TreeNew<CWindEngine>("CArborRT::CArborRT, m_pWindEngine");
        m_pBranchGeometry = TreeNew<CIndexedGeometry>("CArborRT::CArborRT, m_pBranchGeometry", m_pWindEngine, uint8_t(0));
        m_pEngine = TreeNew<CTreeEngine>("CArborRT::CArborRT, m_pEngine", m_pBranchGeometry);
        m_pLightingEngine = TreeNew<CLightingEngine>("CArborRT::CArborRT, m_pLightingEngine");
        m_pLeafGeometry = TreeNew<CLeafGeometry>("CArborRT::CArborRT, m_pLeafGeometry", m_pWindEngine);
        m_pFrondEngine = TreeNew<CFrondEngine>("CArborRT::CArborRT, m_pFrondEngine");
        m_pFrondGeometry = TreeNew<CIndexedGeometry>("CArborRT::CArborRT, m_pFrondGeometry", m_pWindEngine, uint8_t(1));
        if (!g_uniqueTrees) g_uniqueTrees = TreeNew<ArbVector<CArborRT*>>("CArborRT::CArborRT, g_pUniqueTrees");
        // Registration follows the allocations, so event loops do not meet a tree whose
        // construction stopped early.
        g_uniqueTrees->push_back(this);
        ++g_objectCount;
        g_currentLighting = m_pLightingEngine;
        m_pLeafGeometry->engine = m_pEngine;
    });
}

CArborRT::~CArborRT()
{
    if (g_uniqueTrees) {
        auto it = std::find(g_uniqueTrees->begin(), g_uniqueTrees->end(), this);
        // A tree whose constructor failed before registering is not in the list, and the count
        // must then stay as it is.
        if (it != g_uniqueTrees->end()) {
            g_uniqueTrees->erase(it);
            --g_objectCount;
        }
    }
    if (m_pEngine && m_pEngine->HasTransientData()) m_pEngine->FreeTransientData();
    // Shared pointers to this tree's engines are cleared before the deletes below, so no other
    // tree picks up a freed engine. Each is cleared only if it is still this tree's.
    if (g_currentLighting == m_pLightingEngine) g_currentLighting = nullptr;
    if (Statics().lighting == m_pLightingEngine) Statics().lighting = nullptr;
    if (Statics().frondEngine == m_pFrondEngine) Statics().frondEngine = nullptr;
    TreeDelete(m_pBranchGeometry, "~CArborRT, m_pBranchGeometry");
    TreeDelete(m_pLightingEngine, "~CArborRT, m_pLightingEngine");
    TreeDelete(m_pLeafGeometry, "~CArborRT, m_pLeafGeometry");
    TreeDelete(m_pEngine, "~CArborRT, m_pEngine");
    TreeDelete(m_pFrondEngine, "~CArborRT, m_pFrondEngine");
    TreeDelete(m_pFrondGeometry, "~CArborRT, m_pFrondGeometry");
    TreeDeleteArray(m_pLeafLods, "~CArborRT, m_pLeafLods");
    // Deleted after the geometries, which were constructed with a pointer to it.
    TreeDelete(m_pWindEngine, "~CArborRT, m_pWindEngine");
    // The last registered tree takes the registry with it; the next constructor makes a new one.
    if (g_uniqueTrees && g_uniqueTrees->empty()) {
        TreeDelete(g_uniqueTrees, "~CArborRT, g_pUniqueTrees");
    }
}

// ---- settings ----

#define ARB_BEFORE_COMPUTE(name)                                                          \
    if (m_computed) {                                                                     \
        SetError("%s() has no effect after Compute() has been called", name);            \
        return;                                                                           \
    }

// Method 1 is static lighting, and the geometry keeps its own flag for it that must agree with the
// engine's method. The leaf and frond setters follow the same pattern. After Compute the call only
// records an error.
void CArborRT::SetBranchLightingMethod(int m)
{
    ARB_BEFORE_COMPUTE("SetBranchLightingMethod");
    if (!m_pLightingEngine) return;
    m_pLightingEngine->branchMethod = m;
    m_pBranchGeometry->staticLighting = m == 1;
}
void CArborRT::SetLeafLightingMethod(int m)
{
    ARB_BEFORE_COMPUTE("SetLeafLightingMethod");
    if (!m_pLightingEngine) return;
    m_pLightingEngine->leafMethod = m;
    m_pLeafGeometry->staticLighting = m == 1;
}
void CArborRT::SetFrondLightingMethod(int m)
{
    ARB_BEFORE_COMPUTE("SetFrondLightingMethod");
    if (!m_pLightingEngine) return;
    m_pLightingEngine->frondMethod = m;
    m_pFrondGeometry->staticLighting = m == 1;
}
void CArborRT::SetLeafWindMethod(int m)
{
    ARB_BEFORE_COMPUTE("SetLeafWindMethod");
    m_pWindEngine->leafMethod = m;
    // Per-vertex wind data is wanted for each method except 2; the branch and frond setters use
    // the same rule.
    m_pLeafGeometry->windData = m != 2;
}
void CArborRT::SetBranchWindMethod(int m)
{
    ARB_BEFORE_COMPUTE("SetBranchWindMethod");
    // Reads the previous method, so this test has to stay ahead of the assignment below. Only a
    // change from 1 to 2 enters it.
    if (m == 2 && m_pWindEngine->branchMethod == 1) {
        // Only frozen geometry can be bent; before Compute there is none.
        m_pBranchGeometry->windComputed = false;
        m_pBranchGeometry->ComputeWindEffect(0);
    }
    m_pWindEngine->branchMethod = m;
    m_pBranchGeometry->windData = m != 2;
    m_pBranchGeometry->windMethod = m;
}
void CArborRT::SetFrondWindMethod(int m)
{
    ARB_BEFORE_COMPUTE("SetFrondWindMethod");
    if (m == 2 && m_pWindEngine->frondMethod == 1) {
        m_pFrondGeometry->windComputed = false;
        m_pFrondGeometry->ComputeWindEffect(0);
    }
    m_pWindEngine->frondMethod = m;
    m_pFrondGeometry->windData = m != 2;
    m_pFrondGeometry->windMethod = m;
}

void CArborRT::SetTreeSize(float size, float variance)
{
    // Written as a negated comparison so that NaN is rejected too; a test for size <= 0 would let
    // it through.
    if (!(size > 0.0f)) {
        SetError("SetTreeSize() is only valid for size values greater than 0.0");
        return;
    }
    if (!m_pEngine->HasTransientData()) {
        SetError("SetTreeSize() has no effect after DeleteTransientData() has been called");
        return;
    }
    m_pEngine->treeInfo.size = size;
    m_pEngine->treeInfo.sizeVariance = variance;
}

const float* CArborRT::GetBranchMaterial() const { return m_pLightingEngine->branchMaterial; }
const float* CArborRT::GetLeafMaterial() const { return m_pLightingEngine->leafMaterial; }
const float* CArborRT::GetFrondMaterial() const { return m_pLightingEngine->frondMaterial; }
float CArborRT::GetLeafLightingAdjustment() const { return m_pLightingEngine->leafAdjustment; }
void CArborRT::SetLeafRockingState(bool on) { m_pWindEngine->leafRocking = on; }
void CArborRT::GetStandardShaderParams(float* o) const
{
    if (!o) return;
    const float* p = m_shaderParams;
    // Moves the fourth stored value to the front and shifts the first three up by one, so stored
    // 0,1,2,3 come out as 3,0,1,2. The caller's array must hold eight floats.
    o[0] = p[3], o[1] = p[0], o[2] = p[1], o[3] = p[2], o[4] = p[4], o[5] = p[5], o[6] = p[6], o[7] = p[7];
}

void CArborRT::DeleteTransientData()
{
    // A second call ends here with an error. Once the data is gone SetTreeSize is refused, and so
    // is a Compute that has not yet run.
    if (!m_pEngine || !m_pEngine->HasTransientData()) {
        SetError("DeleteTransientData() called with no intact transient data");
        return;
    }
    m_pEngine->FreeTransientData();
    if (m_pFrondEngine) m_pFrondEngine->ClearFronds();
}

// ---- process-wide state ----

void CArborRT::SetDropToBillboard(bool on) { g_dropToBillboard = on; }
void CArborRT::SetTextureFlip(bool on) { SetTextureFlipFlag(on); }

void CArborRT::NotifyAllTreesOfEvent(int event)
{
    Guard("CArborRT::NotifyAllTreesOfEvent", [&] {
        // Time or camera may be set before the first tree exists, so the list is created here and
        // the loop simply finds it empty.
        if (!g_uniqueTrees) g_uniqueTrees = TreeNew<ArbVector<CArborRT*>>("CArborRT::CArborRT, g_pUniqueTrees");
        for (CArborRT* t : *g_uniqueTrees) {
            // Event 0 means the time changed and outdates only wind results of method 1, plus
            // rocking leaves. Event 1 means the camera changed and outdates leaf data whatever the
            // method. Other values do nothing.
            if (event == 0) {
                // The geometry pointers are tested because DeleteBranchGeometry and
                // DeleteFrondGeometry may have removed them from a tree that is still registered.
                if (t->m_pWindEngine->branchMethod == 1 && t->m_pBranchGeometry) t->m_pBranchGeometry->windComputed = false;
                if (t->m_pWindEngine->frondMethod == 1 && t->m_pFrondGeometry) t->m_pFrondGeometry->windComputed = false;
                if (t->m_pWindEngine->leafMethod == 1 || t->m_pWindEngine->leafRocking) t->m_pLeafGeometry->Invalidate();
            } else if (event == 1) {
                t->m_pLeafGeometry->Invalidate();
                CLeafGeometry::Stale();
            }
        }
    });
}

void CArborRT::SetCamera(const float* position, const float* direction)
{
    if (!position || !direction) {
        SetError("SetCamera() requires non-NULL position and direction values");
        return;
    }
    // Skips the invalidation of all trees when the camera has not moved. The 12 bytes are three
    // floats compared bit by bit, so 0.0 and -0.0 count as a change.
    if (std::memcmp(position, g_cameraPos, 12) == 0 && std::memcmp(direction, g_cameraDir, 12) == 0) return;
    Guard("CArborRT::SetCamera", [&] {
        // Degrees from the x axis in the ground plane, between -180 and 180; a direction of (0, 1,
        // 0) gives 90.
        g_azimuth = std::atan2(direction[1], direction[0]) * 57.29578f;
        // A normalized direction can land slightly above 1 through rounding, and asin would then
        // return NaN.
        float z = std::clamp(direction[2], -1.0f, 1.0f);
        // The sign is flipped so that looking down is positive: a z of -0.5 gives a pitch of 30.
        g_pitch = -(std::asin(z) * 57.29578f);
        std::memcpy(g_cameraPos, position, 12);
        std::memcpy(g_cameraDir, direction, 12);
        NotifyAllTreesOfEvent(1);
        CLeafGeometry::SetupCameraFacingTables(g_azimuth);
        // Invalidates again now that the tables hold the new azimuth.
        NotifyAllTreesOfEvent(1);
        // Share of the overhead image by steepness of view, up or down alike: 0 up to 30 degrees,
        // 0.5 at 45, 1 from 60 on.
        g_horizontalFade = std::clamp((std::fabs(g_pitch) - kFadeStartAngle) / (kFadeEndAngle - kFadeStartAngle), 0.0f, 1.0f);
    });
}

void CArborRT::GetCamera(float* position, float* direction)
{
    if (!position || !direction) {
        SetError("GetCamera() requires non-NULL position and direction values");
        return;
    }
    std::memcpy(position, g_cameraPos, 12);
    std::memcpy(direction, g_cameraDir, 12);
}

void CArborRT::GetCameraAngles(float& azimuth, float& pitch) { azimuth = g_azimuth, pitch = g_pitch; }

void CArborRT::SetTime(float seconds)
{
    Guard("CArborRT::SetTime", [&] {
        // The new time must be in place before the trees are told that their wind results are out
        // of date.
        CWindEngine::SetTime(seconds);
        NotifyAllTreesOfEvent(0);
    });
}

void CArborRT::SetNumWindMatrices(int count)
{
    // Counts below 1 are raised to 1, so the matrix set is never resized to nothing.
    Guard("CArborRT::SetNumWindMatrices", [&] { CWindMatrices::Resize(std::max(count, 1)); });
}

// ---- geometry output ----

float CArborRT::GetLodLevel() const { return m_pEngine ? m_pEngine->lodLevel : 1.0f; }
int CArborRT::GetNumBranchLodLevels() const { return m_branchLodCount; }
int CArborRT::GetNumLeafLodLevels() const { return m_leafLodCount; }

void CArborRT::GetBoundingBox(float* box)
{
    if (!box) {
        SetError("GetBoundingBox() expects a non-NULL parameter");
        return;
    }
    // Copies minimum x, y, z and then maximum x, y, z. The seventh stored size, the billboard
    // width, is left out.
    std::copy(m_treeSizes, m_treeSizes + 6, box);
}

int CArborRT::GetNumCollisionObjects() const { return m_pCollisionObjects ? int(m_pCollisionObjects->size()) : 0; }

void CArborRT::GetCollisionObject(int index, int* type, float* position, float* dimensions, float* angles)
{
    if (!m_pCollisionObjects) {
        SetError("no collision objects are stored with this tree");
        return;
    }
    int count = int(m_pCollisionObjects->size());
    // With an empty list each index is refused, and the message then gives -1 as the maximum.
    if (index < 0 || index >= count) {
        SetError("collision object index (%d) exceeds maximum index (%d)", index, count - 1);
        return;
    }
    const SCollisionObject& o = (*m_pCollisionObjects)[size_t(index)];
    // Callers may pass null for the outputs they do not need.
    if (type) *type = o.type;
    if (position) std::copy(o.position, o.position + 3, position);
    if (dimensions) std::copy(o.dimensions, o.dimensions + 3, dimensions);
    if (angles) std::copy(o.angles, o.angles + 3, angles);
}

// Copies no vertex data: the set receives pointers into the geometry's own vectors, with null for
// an empty one. They stay valid only while that geometry lives and its vectors are not resized.
void CArborRT::FillStrips(SStripSet& s, CIndexedGeometry* g, int lodCount, float value)
{
    s.lodCount = lodCount;
    s.stripCounts = g->NumStrips();
    s.stripLengths = g->StripLengths();
    s.strips = g->Strips();
    s.vertexCount = g->VertexCount();
    // Exposes a vector of Vec3 as a plain run of floats, which relies on Vec3 being three packed
    // floats starting at x.
    auto f3 = [](const ArbVector<Vec3>& v) { return v.empty() ? nullptr : &v[0].x; };
    s.colors = g->m_colors.empty() ? nullptr : g->m_colors.data();
    s.normals = f3(g->m_normals);
    s.binormals = f3(g->m_binormals);
    s.tangents = f3(g->m_tangents);
    s.positions = f3(g->m_positions);
    s.windWeights1 = g->m_windWeight1.empty() ? nullptr : g->m_windWeight1.data();
    s.windWeights2 = g->m_windWeight2.empty() ? nullptr : g->m_windWeight2.data();
    s.windMatrices1 = g->m_windMatrix1.empty() ? nullptr : g->m_windMatrix1.data();
    s.windMatrices2 = g->m_windMatrix2.empty() ? nullptr : g->m_windMatrix2.data();
    s.lodValues = g->m_lodValues.empty() ? nullptr : g->m_lodValues.data();
    s.stripValue = value;
    for (int l = 0; l < 8; ++l) s.texCoords[l] = g->m_layers[l].empty() ? nullptr : g->m_layers[l].data();
}

void CArborRT::GetGeometry(SGeometry& g, int parts)
{
    // The parts value is a bit mask and each part is handled on its own, so a deleted geometry
    // records an error while the other requested parts are still filled.
    Guard("CArborRT::GetGeometry", [&] {
        if (parts & kBranches) {
            if (!m_pBranchGeometry)
                SetError("no branch geometry exists, possible prior call to DeleteBranchGeometry");
            else
                FillStrips(g.branches, m_pBranchGeometry, GetNumBranchLodLevels(), m_branchStripValue);
        }
        if (parts & kFronds) {
            if (!m_pFrondGeometry)
                SetError("no frond geometry exists, possible prior call to DeleteFrondGeometry");
            else
                FillStrips(g.fronds, m_pFrondGeometry, m_frondLodCount, m_frondStripValue);
        }
        if (parts & kLeaves) {
            if (!m_pLeafGeometry) {
                SetError("no leaf geometry exists, possible prior call to DeleteLeafGeometry");
            } else {
                g.leafLodCount = GetNumLeafLodLevels();
                g.leaves = m_pLeafLods;
                // Passes zero angles, which gives leaf geometry independent of the camera;
                // GetLeafGeometryForCamera runs the same loop with the current azimuth and pitch.
                // The null test covers a tree without leaf levels.
                for (int i = 0; m_pLeafLods && i < m_leafLodCount; ++i)
                    m_pLeafGeometry->ComputeLod(m_pLeafLods[i], i, 0.0f, 0.0f, m_leafLodSizeStep);
            }
        }
        if (parts & kBillboard) {
            g.billboard.width = m_treeSizes[6];
            // This is the top z of the box rather than its extent, so the height is measured from
            // z = 0.
            g.billboard.height = m_treeSizes[5];
            if (m_pEmbeddedTexCoords) {
                int n = m_pEmbeddedTexCoords->billboardCount;
                // The overhead image is the last in the table and is not one of the side views:
                // nine images with an overhead one give eight.
                g.billboard.imageCount = m_overhead ? n - 1 : n;
                g.billboard.imageTexCoords = m_pEmbeddedTexCoords->billboardTexCoords.empty()
                                                 ? nullptr
                                                 : m_pEmbeddedTexCoords->billboardTexCoords.data();
            }
            g.billboard.corners = g.billboard.texCoordsA = g.billboard.texCoordsB = nullptr;
            g.billboard.alphaA = g.billboard.alphaB = 255.0f;
            g.billboard.fadeStart = m_billboardFadeStart;
        }
    });
}

void CArborRT::GetLeafGeometryForCamera(SGeometry& g)
{
    if (!m_pLeafGeometry) return;
    Guard("CArborRT::GetGeometry", [&] {
        g.leafLodCount = GetNumLeafLodLevels();
        g.leaves = m_pLeafLods;
        for (int i = 0; m_pLeafLods && i < m_leafLodCount; ++i)
            m_pLeafGeometry->ComputeLod(m_pLeafLods[i], i, g_azimuth, g_pitch, m_leafLodSizeStep);
    });
}

// Gives 255 at x = 0 and falls to the alpha-test value at x = 1 and beyond, for a positive
// exponent. With a test value of 84, an exponent of 1 and x = 0.5 the result is 169.5. The lower
// limit keeps pow away from a negative base.
float CArborRT::FadeIn(float x) const
{
    float a = m_alphaTest;
    return a + (255 - a) * std::pow(std::max(0.0f, 1 - x), m_fadeExponent);
}
// Mirror of FadeIn: the alpha-test value at 0, rising to 255 at 1. There is no upper limit, so
// callers must keep x at or below 1.
float CArborRT::FadeOut(float x) const
{
    float a = m_alphaTest;
    return a + (255 - a) * std::pow(std::max(0.0f, x), m_fadeExponent);
}

void CArborRT::UpdateBillboardGeometry(SGeometry& g)
{
    if (!m_pEmbeddedTexCoords || !g_dropToBillboard) return;
    CLeafGeometry::FillSimpleBillboard(g.billboard, m_treeSizes[6], m_treeSizes[5]);
    float a = m_alphaTest, o = m_fadeOverlap, e = m_fadeExponent;
    // Width of the LOD range in which the billboard fades. A transition width of 0.1 and an
    // overlap of 0.2 give 0.16, so a LOD of 0.08 makes f = 0.5. A width of zero gives f = 1, fully
    // faded.
    float width = 2 * m_transitionWidth * (1 - o);
    float f = width > 0 ? GetLodLevel() / width : 1.0f;
    const SEmbeddedTexCoords& tc = *m_pEmbeddedTexCoords;
    // Each image takes eight floats, so image i starts at 8 * i. An index outside the table yields
    // null instead of a pointer beyond its end.
    auto image = [&](int i) -> const float* {
        if (i < 0 || i >= tc.billboardCount) return nullptr;
        return &tc.billboardTexCoords[size_t(8 * i)];
    };
    // Above the fade range each alpha is 255, the fully faded value, and no image has to be
    // chosen.
    if (f >= 1) {
        g.billboard.alphaA = g.billboard.alphaB = g.overhead.alpha = 255;
    } else {
        int n = tc.billboardCount - (m_overhead ? 1 : 0);
        auto B = [&](float x) {
            // Distances up to the overlap share one value, and beyond it the fade grows with the
            // distance from the image's own angle. An overlap of 1 would divide by zero, so it is
            // taken as full fade.
            float base = o < 1 ? (std::max(x, o) - m_billboardFadeStart) / (1 - o) : 1.0f;
            base = std::clamp(base, 0.0f, 1.0f);
            return a + (255 - a) * std::pow(base, e);
        };
        // With fewer than two side views there is nothing to blend: slot A follows the LOD fade
        // alone and slot B is switched off with 255.
        if (n < 2) {
            g.billboard.texCoordsA = image(0);
            g.billboard.texCoordsB = nullptr;
            g.billboard.alphaA = a + (255 - a) * f;
            g.billboard.alphaB = 255;
        } else {
            // A camera looking along the azimuth stands on the opposite side of the tree, so half
            // a turn gives the side being seen.
            float angle = g_azimuth + 180;
            if (angle < 0) angle += 360;
            if (angle > 360) angle -= 360;
            float s = 360.0f / float(n);
            // Slot A is the next image and slot B, below, the one before. With eight images, 45
            // degrees apart, an angle of 100 gives A = 3 at distance 0.78 and B = 2 at 0.22.
            int iA = int(angle / s) + 1;
            // Must precede the wrap to image 0. At 350 degrees the index is 8 and the distance
            // 10/45 = 0.22; measured against image 0 it would be almost 8.
            float xA = std::fabs((angle - float(iA) * s) / s);
            if (iA > n - 1) iA = 0;
            float alphaA = B(xA);
            // Lifts the angle-based alpha towards 255 as f nears 1, so the whole billboard
            // vanishes where the 3D model takes over.
            g.billboard.alphaA = alphaA + (255 - alphaA) * f;
            g.billboard.texCoordsA = image(iA);
            int iB = int(angle / s);
            float xB = std::fabs((angle - float(iB) * s) / s);
            if (iB > n - 1) iB = 0;
            float alphaB = B(xB);
            g.billboard.alphaB = alphaB + (255 - alphaB) * f;
            g.billboard.texCoordsB = image(iB);
        }
        // The overhead view needs an image of its own.
        if (m_overhead && tc.billboardCount > 0) {
            g.overhead.corners = m_overheadCorners;
            g.overhead.texCoords = image(tc.billboardCount - 1);
            // A horizontal fade of 0 gives 255, which hides the overhead image, and 1 gives the
            // alpha-test value. The next line adds the LOD fade.
            float al = (a - 255) * g_horizontalFade + 255;
            g.overhead.alpha = al + (255 - al) * f;
        } else {
            g.overhead.alpha = 255;
        }
    }
    g.billboard.fadeStart = m_billboardFadeStart;
}

void CArborRT::GetLodInfo(SLodInfo& r, float lod)
{
    // Exactly -1 asks for the tree's own current LOD; other values at or below 0 mean the farthest
    // view.
    if (lod == -1.0f) lod = GetLodLevel();
    float o = m_fadeOverlap, c = 1 - o, gw = 2 * m_transitionWidth * c, a = m_alphaTest;
    bool drop = g_dropToBillboard;
    // LOD 1 is the nearest view and level 0 the most detailed, hence the 1 - lod from the callers:
    // four levels at LOD 0.3 give int(2.8) = 2. Without levels the result is -1, meaning draw
    // nothing.
    auto level = [](int count, float x) { return count > 0 ? int(float(count) * x) : -1; };
    if (lod <= 0) {
        if (drop) {
            r.branchLevel = r.frondLevel = -1;
            r.billboardFade = 1.0f;
        } else {
            r.branchLevel = m_branchLodCount - 1, r.frondLevel = m_frondLodCount - 1;
            r.branchAlpha = r.frondAlpha = a;
        }
    } else if (lod >= 1) {
        r.branchLevel = m_branchLodCount > 0 ? 0 : -1, r.frondLevel = m_frondLodCount > 0 ? 0 : -1;
        r.branchAlpha = r.frondAlpha = a;
    } else {
        r.branchLevel = level(m_branchLodCount, 1 - lod);
        r.frondLevel = level(m_frondLodCount, 1 - lod);
        if (drop && lod < gw && gw > 0) {
            r.branchAlpha = r.frondAlpha = FadeIn(lod / gw);
            // The factor 3.5 brings the billboard in faster than the branches leave: it is
            // complete once the LOD has dropped to about 71 percent of the range, and at 90
            // percent it stands at 0.35.
            r.billboardFade = std::min(1.0f, (1 - lod / gw) * 3.5f);
        } else {
            r.branchAlpha = r.frondAlpha = a;
        }
    }
    int n = m_leafLodCount;
    if (n <= 0) {
        r.leafLevel1 = r.leafLevel2 = -1;
        return;
    }
    if (lod <= 0) {
        r.leafLevel1 = drop ? -1 : n - 1;
        r.leafAlpha1 = drop ? 255 : a;
        r.leafLevel2 = -1;
    } else if (lod >= 1) {
        r.leafLevel1 = 0, r.leafAlpha1 = a, r.leafLevel2 = -1;
    } else if (m_leafTransitionMode == 1) {
        // The billboard variants leave room for one more transition band, the one from the last
        // leaf level to the billboard.
        float step = drop ? m_bbLeafStep : m_leafStep;
        float period = drop ? m_bbLeafPeriod : m_leafPeriod;
        r.leafLevel2 = -1, r.leafAlpha2 = 255;
        if (drop && lod < gw && gw > 0) {
            r.leafAlpha1 = FadeIn(lod / gw);
            // Exactly 255 means fully faded, so the level is dropped rather than drawn invisibly.
            r.leafLevel1 = r.leafAlpha1 == 255.0f ? -1 : n - 1;
        } else {
            // The lowest band belongs to the billboard, so the leaf periods start above it. Since
            // gw can be smaller than the band, the result may be negative; k is then 0 and the
            // last level is drawn solid.
            if (drop) lod -= m_band;
            // Each period is a solid step followed by a transition band. With three levels, band
            // 0.2, step 0.3 and no billboard, LOD 0.65 gives k = 1, remainder 0.15 and solid level
            // 1. LOD 0.4 gives k = 0, remainder 0.4 and a blend of levels 1 and 2.
            int k = period > 0 ? int(lod / period) : 0;
            float rem = lod - float(k) * period;
            int L = n - k - 1;
            if (L < 1) L = 0;
            r.leafLevel1 = L;
            if (rem < step || m_band <= 0 || L < 1) {
                r.leafAlpha1 = a;
            } else {
                // Runs from 0 to 1 across the band while the coarser level L fades out and L - 1
                // fades in. With an overlap of 0.2, L stays solid up to t = 0.2 and L - 1 is solid
                // from t = 0.8, so the two overlap and leave no gap.
                float t = (rem - step) / m_band;
                r.leafAlpha2 = t > o && c > 0 ? FadeOut((t - o) / c) : a;
                r.leafAlpha1 = t < c && c > 0 ? FadeIn(t / c) : a;
                r.leafLevel1 = L - 1;
                r.leafLevel2 = L;
            }
        }
    } else if (m_leafTransitionMode == 3) {
        // Mode 3 holds the leaves at full detail for LODs between 0 and 1.
        r.leafLevel1 = 0, r.leafAlpha1 = a;
    } else {
        // For a tiny LOD, 1 - lod rounds to 1 and the product reaches n, one past the last level;
        // the limit brings it back.
        r.leafLevel1 = std::min(n - 1, int(float(n) * (1 - lod)));
        r.leafAlpha1 = a, r.leafLevel2 = -1;
    }
}

const float* CArborRT::GetLeafBillboardTable(int& count)
{
    // Without leaf geometry the result is null and count is left untouched.
    return m_pLeafGeometry ? m_pLeafGeometry->GetBillboardTable(count) : nullptr;
}

void CArborRT::DeleteBranchGeometry()
{
    if (!m_computed) return;
    TreeDelete(m_pBranchGeometry, "CArborRT::DeleteBranchGeometry, m_pBranchGeometry");
    // The tree engine was given the same pointer, which must not outlive the geometry.
    if (m_pEngine) m_pEngine->branchGeometry = nullptr;
}

void CArborRT::DeleteFrondGeometry()
{
    if (!m_computed) return;
    TreeDelete(m_pFrondGeometry, "CArborRT::DeleteFrondGeometry, m_pFrondGeometry");
    // Wind method 1 keeps the frond engine. Otherwise the shared pointer to it is cleared before
    // the delete.
    if (m_pWindEngine->frondMethod != 1) {
        if (Statics().frondEngine == m_pFrondEngine) Statics().frondEngine = nullptr;
        TreeDelete(m_pFrondEngine, "CArborRT::DeleteFrondGeometry, m_pFrondEngine");
    }
}

void CArborRT::DeleteLeafGeometry()
{
    if (!m_computed) return;
    // Drops only the data and keeps the object, because the event loop uses it without a null
    // test. With wind method 1 nothing is dropped.
    if (m_pWindEngine->leafMethod != 1) m_pLeafGeometry->DeleteGeometry();
}

// ---- Compute ----

bool CArborRT::Compute(const float* transform, int seed, bool composite)
{
    // A repeated call still returns true, as the tree is ready; only the error text shows that the
    // new arguments were ignored.
    if (m_computed) {
        SetError("Compute() called more than once for single tree model (ignored)");
        return true;
    }
    if (!m_pEngine || !m_pFrondEngine || !m_pBranchGeometry || !m_pFrondGeometry || !m_pLeafGeometry) {
        SetError("CArborRT::Compute - failed [the tree object is incomplete]");
        return false;
    }
    if (!m_pEngine->HasTransientData()) {
        SetError("CArborRT::Compute - failed [the tree description was deleted]");
        return false;
    }
    double t0 = Now();
    bool ok = Guard("CArborRT::Compute", [&] {
        BranchStatics& st = Statics();
        // The branch statics are shared by all trees, so each run sets them again before the
        // engine starts.
        st.frondEngine = m_pFrondEngine;
        st.lighting = g_currentLighting ? g_currentLighting : m_pLightingEngine;
        m_pEngine->SetSeed(seed);
        m_pEngine->Compute(m_leafLodSizeStep);
        double t1 = Now();
        m_pFrondEngine->Compute(m_pFrondGeometry, m_pLightingEngine);
        m_frondLodCount = m_pFrondGeometry->LodCount();
        double t2 = Now();
        SArbLeafInfo& li = m_pEngine->leafInfo;
        li.InitTables(int(li.textures.size()));
        if (m_pLightingEngine->leafMethod == 1) {
            // Has its own Guard, so a failure in leaf lighting is recorded but does not stop the
            // rest of Compute.
            Guard("CArborRT::ComputeLeafStaticLighting", [&] {
                Vec3 c((m_treeSizes[0] + m_treeSizes[3]) * 0.5f, (m_treeSizes[1] + m_treeSizes[4]) * 0.5f,
                       (m_treeSizes[2] + m_treeSizes[5]) * 0.5f);
                m_pLightingEngine->LightLeaves(c, m_pEngine->m_pLeafLods);
            });
        }
        m_pWindEngine->SetFromWindInfo(m_pEngine->windInfo);
        m_pLeafGeometry->Init(li.leafLodCount, m_pEngine->m_pLeafLods, li, m_leafLodSizeStep);
        TreeDeleteArray(m_pLeafLods, "CArborRT::Compute, m_pLeafLods");
        // With no leaf levels no array is made, and the geometry getters rely on the null pointer
        // to skip their loops.
        if (m_pLeafGeometry->LodCount() > 0)
            m_pLeafLods = TreeNewArray<SGeometry::SLeaf>(size_t(m_pLeafGeometry->LodCount()), "CArborRT::Compute, m_pLeafLods");
        double t3 = Now();
        if (m_pEmbeddedTexCoords) {
            SEmbeddedTexCoords& tc = *m_pEmbeddedTexCoords;
            // The embedded table and the tree may disagree on the number of leaf maps; the smaller
            // count keeps both sides in range.
            int n = std::min<int>(tc.leafMapCount, int(li.textures.size()));
            for (int t = 0; t < n; ++t) m_pLeafGeometry->SetTextureCoords(t, &tc.leafTexCoords[size_t(8 * t)]);
            for (int t = 0; t < tc.frondMapCount; ++t)
                m_pFrondEngine->ApplyTextureCoords(m_pFrondGeometry, t, &tc.frondTexCoords[size_t(8 * t)], TextureFlip());
        }
        if (composite) {
            m_pBranchGeometry->CombineStrips();
            m_pFrondGeometry->CombineStrips();
        }
        m_pBranchGeometry->Finish();
        m_pFrondGeometry->Finish();
        // Read only after CombineStrips and Finish have run, so the counts describe the final
        // strips.
        m_branchLodCount = m_pBranchGeometry->LodCount();
        m_frondLodCount = m_pFrondGeometry->LodCount();
        m_leafLodCount = m_pLeafGeometry->LodCount();
        double t4 = Now();
        m_band = 2 * m_transitionWidth;
        int n = m_leafLodCount - 1;
        // A single leaf level has no transitions, and the divisions below would be by zero.
        if (n <= 0) {
            m_leafStep = m_bbLeafStep = 1;
        } else {
            // Splits the LOD range 0 to 1 into n solid steps and n bands, or n + 1 bands with the
            // billboard. Three levels and a band of 0.2 give (1 - 0.4) / 2 = 0.3, or (1 - 0.6) / 2
            // = 0.2 with the billboard.
            m_leafStep = (1 - m_band * float(n)) / float(n);
            m_bbLeafStep = (1 - m_band * float(n + 1)) / float(n);
        }
        m_leafPeriod = m_band + m_leafStep;
        m_bbLeafPeriod = m_band + m_bbLeafStep;
        // Comes before the extents, so the box, billboard size and shadow all describe the
        // transformed tree.
        if (transform) {
            m_pBranchGeometry->Transform(transform);
            m_pLeafGeometry->Transform(transform);
            m_pFrondGeometry->Transform(transform);
            if (m_pCollisionObjects)
                for (SCollisionObject& o : *m_pCollisionObjects) {
                    Vec3 p = TransformPoint({o.position[0], o.position[1], o.position[2]}, transform);
                    o.position[0] = p.x, o.position[1] = p.y, o.position[2] = p.z;
                    // Scale is read from the matrix diagonal. Type 2 scales each dimension by its
                    // own axis, while the others use the x scale alone, and only type 1 applies it
                    // to a second dimension.
                    if (o.type == 2) {
                        o.dimensions[0] *= transform[0], o.dimensions[1] *= transform[5], o.dimensions[2] *= transform[10];
                    } else {
                        o.dimensions[0] *= transform[0];
                        if (o.type == 1) o.dimensions[1] *= transform[0];
                    }
                }
        }
        stBox box;
        m_pBranchGeometry->ComputeExtents(box);
        m_pLeafGeometry->ComputeExtents(box);
        m_pFrondGeometry->ComputeExtents(box);
        // If the minimum still exceeds the maximum, no geometry has contributed, and the former
        // sizes are kept.
        if (box.min[0] <= box.max[0]) {
            for (int i = 0; i < 3; ++i) m_treeSizes[i] = box.min[i], m_treeSizes[3 + i] = box.max[i];
            float best = 0;
            for (float x : {box.min[0], box.max[0]})
                for (float y : {box.min[1], box.max[1]}) best = std::max(best, QuickSqrt(x * x + y * y));
            // Twice the distance from the z axis to the farthest corner, so the billboard is wide
            // enough from each side. A box with x from -3 to 4 and y from -3 to 3 has its farthest
            // corner at 5, giving a width of 10.
            m_treeSizes[6] = 2 * best;
        }
        ComputeShadowProjection();
        if (m_pEmbeddedTexCoords && m_overhead) {
            // The overhead quad lies flat at half height and spans the box in x and y.
            float m = (m_treeSizes[2] + m_treeSizes[5]) / 2;
            const float c[12] = {m_treeSizes[3], m_treeSizes[4], m, m_treeSizes[0], m_treeSizes[4], m,
                                 m_treeSizes[0], m_treeSizes[1], m, m_treeSizes[3], m_treeSizes[1], m};
            std::copy(c, c + 12, m_overheadCorners);
        }
        // Set near the end, so a throw in an earlier step leaves the tree uncomputed, makes
        // Compute return false and keeps the settings open.
        m_computed = true;
        double t5 = Now();
        const auto& et = m_pEngine->timings;
        // The first three times come from the engine; then follow fronds, leaves, finishing and
        // the total since entry.
        m_times = {et.branches, et.branchLod, et.leafLod, t2 - t1, t3 - t2, t4 - t3, t5 - t0};
    });
    return ok && m_computed;
}

void CArborRT::ComputeShadowProjection()
{
    // The shadow is optional, and this method needs both geometries, so it has to run before
    // either is deleted.
    if (!m_pBranchGeometry || !m_pFrondGeometry || !m_pProjectedShadow) return;
    Vec3 mn(m_treeSizes[0], m_treeSizes[1], m_treeSizes[2]), mx(m_treeSizes[3], m_treeSizes[4], m_treeSizes[5]);
    Vec3 c = (mn + mx) * 0.5f;
    // Half the box diagonal is the radius of a sphere around the whole box; a box of 2 by 3 by 6
    // has a diagonal of 7 and a radius of 3.5. Branches and fronds share this centre and radius,
    // so their shadow coordinates line up.
    float r = QuickDistance(mn, mx) * 0.5f;
    const float* T = m_pEmbeddedTexCoords ? m_pEmbeddedTexCoords->shadowTexCoords : nullptr;
    ProjectShadowCoords(*m_pBranchGeometry, c, r, T, *m_pProjectedShadow);
    ProjectShadowCoords(*m_pFrondGeometry, c, r, T, *m_pProjectedShadow);
}
