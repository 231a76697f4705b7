/*
 * Turns a placed tree's position, rotation and scale into the values drawing needs: a world
 * matrix, rotation trig, a box centre height, level-of-detail state and world-space leaf centres.
 * The setters only store their own results, so UpdateTransform and ComputeLeafPositions must run
 * again after a change. Geometry, bounds and level-of-detail answers come from the tree model,
 * which the instance points to but does not own.
 */
#include "Arbor/CommonSource/ArborInstance.h"

#include "Arbor/CommonSource/ArborWrapper.h"
#include "Arbor/Include/ArborMemory.h"

#include <cmath>
#include <cstring>

CArborInstance::CArborInstance() = default;

CArborInstance::~CArborInstance()
{
    // The leaf tables stay allocated here because a bytewise copy of the record holds the same
    // pointer.
    m_pTree = nullptr;
}

void CArborInstance::SetPosition(const float* position)
{
    std::memcpy(m_afPosition, position, sizeof(m_afPosition));
    if (m_pTree) {
        float box[6];
        m_pTree->GetBoundingBox(box);
        // With box heights 0 and 10, scale 2 and a base at 5, this gives 10 * 1 + 5 = 15. A later
        // change of scale or tree leaves the value as it was until the position is set again.
        m_fBoxCentreHeight = (box[2] + box[5]) * (m_fScale * 0.5f) + m_afPosition[2];
    }
}

void CArborInstance::SetRotation(float angle)
{
    // fmod keeps the sign, so -1.5708 becomes 4.7124 after the added turn. Positive angles are
    // stored as given, even above a full turn.
    if (angle < 0.0f)
        angle = std::fmod(angle, 6.2831855f) + 6.2831855f;
    m_fRotation = angle;
    m_afRotationTrig[0] = std::sin(angle);
    m_afRotationTrig[1] = std::cos(angle);
    m_afRotationTrig[2] = -m_afRotationTrig[0];
    m_afRotationTrig[3] = 0.0f;
}

void CArborInstance::UpdateTransform()
{
    D3DXMATRIX s, t;
    D3DXMatrixScaling(&s, m_fScale, m_fScale, m_fScale);
    D3DXMatrixTranslation(&t, m_afPosition[0], m_afPosition[1], m_afPosition[2]);
    if (m_fRotation != 0.0f) {
        D3DXMATRIX r;
        D3DXMatrixRotationZ(&r, m_fRotation);
        D3DXMatrixMultiply(&s, &s, &r);
    }
    D3DXMatrixMultiply(&m_mWorld, &s, &t);
}

void CArborInstance::SetLod(float lod)
{
    m_fLod = lod;
    // The early return leaves the levels and alpha values of the previous call in place.
    if (lod <= 0.0f) {
        m_bBillboardActive = 1;
        m_fBillboardFade = 1.0f;
        return;
    }
    CArborRT::SLodInfo info;
    if (m_pTree)
        m_pTree->GetLodInfo(info, lod);
    // The narrowing keeps -1 intact: -1 & 0xFF is 255, which reads back as -1 in an int8_t.
    m_acActiveLevels[0] = int8_t(info.branchLevel & 0xFF);
    m_afAlphaTestValues[0] = info.branchAlpha;
    m_acActiveLevels[1] = int8_t(info.frondLevel & 0xFF);
    m_afAlphaTestValues[1] = info.frondAlpha;
    const int32_t levels[2] = {info.leafLevel1, info.leafLevel2};
    const float alphas[2] = {info.leafAlpha1, info.leafAlpha2};
    for (int slot = 0; slot < 2; ++slot) {
        if (levels[slot] <= -1) {
            // An unused slot gets only the -1 level; its alpha value is stale.
            m_acActiveLevels[2 + slot] = -1;
        } else {
            m_acActiveLevels[2 + slot] = int8_t(levels[slot] & 0xFF);
            m_afAlphaTestValues[2 + slot] = alphas[slot];
        }
    }
    m_fBillboardFade = info.billboardFade;
    // A partial fade such as 0.3 keeps the billboard active together with the geometry levels set
    // above.
    m_bBillboardActive = info.billboardFade > 0.0f ? 1 : 0;
}

void CArborInstance::ComputeLeafPositions(CArborWrapper* tree, bool reuse)
{
    if (!tree)
        return;
    CArborRT::SGeometry g;
    tree->GetGeometry(g, CArborRT::kLeaves);
    const int levels = g.leafLodCount;
    if (levels < 1 || !g.leaves)
        return;
    // Asking for reuse before any tables exist still allocates them. A level without leaves keeps
    // a null table, which the fill loop skips.
    if (!reuse || !m_ppLeafCentres) {
        ReleaseLeafPositions();
        m_ppLeafCentres = arbor::TreeNewArray<float*>(size_t(levels), "Arbor/CommonSource/ArborInstance");
        for (int l = 0; l < levels; ++l) {
            m_ppLeafCentres[l] = nullptr;
            const int count = g.leaves[l].leafCount;
            if (count > 0) {
                m_ppLeafCentres[l] = arbor::TreeNewArray<float>(size_t(count) * 4, "Arbor/CommonSource/ArborInstance");
                std::memset(m_ppLeafCentres[l], 0, size_t(count) * 16);
            }
        }
    }
    const float c = std::cos(m_fRotation), s = std::sin(m_fRotation);
    const int tables = int(arbor::TreeArrayCount(m_ppLeafCentres));
    for (int l = 0; l < levels && l < tables; ++l) {
        const CArborRT::SGeometry::SLeaf& leaf = g.leaves[l];
        float* out = m_ppLeafCentres[l];
        if (!out || !leaf.centers || !leaf.cardIndices || !leaf.cards)
            continue;
        // Reused tables keep their size: never write past them.
        const int count = std::min(leaf.leafCount, int(arbor::TreeArrayCount(out) / 4));
        for (int i = 0; i < count; ++i) {
            // The skipped entry keeps its place, so index i matches the model's leaf i.
            if (leaf.cards[leaf.cardIndices[i]].mesh)
                continue;
            const float x = leaf.centers[i * 3] * m_fScale, y = leaf.centers[i * 3 + 1] * m_fScale;
            // Scale, turn about z, then move: centre (1, 0, 3) at scale 2, a quarter turn and base
            // (10, 20, 0) lands at (10, 22, 6).
            out[i * 4] = m_afPosition[0] + x * c - y * s;
            out[i * 4 + 1] = m_afPosition[1] + x * s + y * c;
            out[i * 4 + 2] = m_afPosition[2] + leaf.centers[i * 3 + 2] * m_fScale;
            out[i * 4 + 3] = 0.0f;
        }
    }
}

void CArborInstance::ReleaseLeafPositions()
{
    if (!m_ppLeafCentres)
        return;
    // The level count comes from the allocation itself, so no tree is needed. The inner tables go
    // first, since the outer array holds their pointers.
    const uint32_t levels = arbor::TreeArrayCount(m_ppLeafCentres);
    for (uint32_t l = 0; l < levels; ++l)
        if (m_ppLeafCentres[l])
            arbor::TreeDeleteArray(m_ppLeafCentres[l], "Arbor/CommonSource/ArborInstance");
    arbor::TreeDeleteArray(m_ppLeafCentres, "Arbor/CommonSource/ArborInstance");
}
