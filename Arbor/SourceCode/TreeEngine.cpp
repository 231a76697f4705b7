/*
 * Drives the growth of one tree and derives its detail levels. CTreeEngine::Compute checks the
 * description, loads the shared branch state from Statics(), grows the branches and
 * generatedLeaves, then picks the branches for each branch LOD and thins the leaves for each leaf
 * LOD. Each coarser leaf level is made from the one before it by merging pairs of near leaves.
 * Compute reseeds the random generator at fixed points, so the order of draws shapes the tree. It
 * runs once per engine and must come before FreeTransientData, which drops the description and the
 * branches.
 */
#include "Arbor/SourceCode/TreeEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "Arbor/SourceCode/Branch.h"
#include "Arbor/SourceCode/IndexedGeometry.h"

namespace arbor {

namespace {
// One table for the whole program, refilled from the seed by each Compute, so two trees must not
// be computed at the same time.
float g_table[1000];
double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

float* RandomTable() { return g_table; }

// ---- leaves ----

CBillboardLeaf::CBillboardLeaf()
{
    for (uint32_t& c : colors) c = 0xFFFFFFFFu;
}

static float ClampWeight(float w) { return w >= 1.0f ? 1.0f : (w <= 0.0f ? 0.0f : w); }

CBillboardLeaf::CBillboardLeaf(const Vec3& pos, uint8_t b, uint8_t group, float w1, float w2, int s1, int s2)
    : rockingGroup(group), brightness(b), position(pos), windWeight1(ClampWeight(w1)), windWeight2(ClampWeight(w2)),
      windSelector1(s1), windSelector2(s2)
{
    for (uint32_t& c : colors) c = 0xFFFFFFFFu;
}

Vec3 CBillboardLeaf::Color(int c) const
{
    uint32_t v = colors[c];
    return {float(v & 0xFF) / 255.0f, float((v >> 8) & 0xFF) / 255.0f, float((v >> 16) & 0xFF) / 255.0f};
}

void CBillboardLeaf::SetColor(Vec3 v, int c, bool applyBrightness)
{
    if (applyBrightness) v = v * (float(brightness) / 255.0f);
    auto cl = [](float x) { return x < 0 ? 0.0f : (x > 1 ? 1.0f : x); };
    v = {cl(v.x), cl(v.y), cl(v.z)};
    // The casts truncate, so 0.5 gives 127, and the clamp before them keeps a channel from
    // spilling into the next byte. Alpha is set to 255.
    colors[c] = uint32_t(int32_t(255.0f * v.x)) + 256u * uint32_t(int32_t(255.0f * v.y)) +
                65536u * uint32_t(int32_t(255.0f * v.z)) + (255u << 24);
}

void CBillboardLeaf::LightByDirection(const Vec3& p, const Vec3& q, float a)
{
    float d = Dot(Normalized(position - p), Normalized(q - p));
    float t = (std::cos(d) + 1.0f) * 0.5f;
    float f = a + (1 - a) * t;
    for (int c = 0; c < 4; ++c) SetColor(Color(c) * f, c, true);
}

namespace {
using LeafPair = std::pair<size_t, size_t>;

// Nearest of the leaves [from, to) to leaf i closer than the limit, the
// earlier one on equal distances; n when there is none.
size_t NearestInRange(const LeafList& src, size_t i, size_t from, size_t to, float limit)
{
    size_t best = src.size();
    float bestD = 0;
    for (size_t k = from; k < to; ++k) {
        float d = QuickDistance(src[i].position, src[k].position);
        if (d < limit && (best == src.size() || d < bestD)) best = k, bestD = d;
    }
    return best;
}

// Leaves are bucketed into cubic cells a little wider than the limit, so a
// partner closer than the limit lies in the leaf's cell or a neighbour.
struct LeafGrid {
    ArbVector<uint32_t> order;      // leaf indices by cell, ascending within a cell
    ArbVector<uint32_t> cellStart;  // per cell: first slot in order (one more entry at the end)
    ArbVector<uint32_t> cellOf;     // per leaf: its cell
    ArbVector<uint32_t> neighbourStart, neighbours;  // per cell: the occupied cells around it, itself included
};

LeafGrid BuildGrid(const LeafList& src, float limit)
{
    size_t n = src.size();
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    for (const CBillboardLeaf& l : src) {
        lo[0] = std::min(lo[0], double(l.position.x));
        lo[1] = std::min(lo[1], double(l.position.y));
        lo[2] = std::min(lo[2], double(l.position.z));
    }
    // The extra 1% leaves room for rounding. With limit 10 and a lowest x of 0, leaves at 10 and
    // 19.9 land in cells 0 and 1, so one step to each side is enough.
    const double inv = 1.0 / (double(limit) * 1.01);
    constexpr int64_t kSide = int64_t(1) << 20;  // cells per axis; farther leaves share the last cell
    // The minimum is taken as a double, before the cast, because a far position could exceed what
    // int64_t holds.
    auto cellCoord = [&](float v, int a) { return int64_t(std::min((double(v) - lo[a]) * inv, double(kSide - 1))); };
    ArbVector<std::pair<uint64_t, uint32_t>> keyed(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec3& p = src[i].position;
        // Each coordinate is below 2^20 but gets 21 bits, so z + 1 can't carry into y when the
        // neighbour ranges are formed below.
        uint64_t key = (uint64_t(cellCoord(p.x, 0)) << 42) | (uint64_t(cellCoord(p.y, 1)) << 21) |
                       uint64_t(cellCoord(p.z, 2));
        keyed[i] = {key, uint32_t(i)};
    }
    // Equal keys sort by leaf index, which gives the ascending order within a cell that PairLeaves
    // relies on for its search.
    std::sort(keyed.begin(), keyed.end());
    LeafGrid g;
    ArbVector<uint64_t> keys;
    g.order.resize(n);
    g.cellOf.resize(n);
    for (size_t s = 0; s < n; ++s) {
        if (s == 0 || keyed[s].first != keyed[s - 1].first) {
            keys.push_back(keyed[s].first);
            g.cellStart.push_back(uint32_t(s));
        }
        g.order[s] = keyed[s].second;
        g.cellOf[keyed[s].second] = uint32_t(keys.size() - 1);
    }
    g.cellStart.push_back(uint32_t(n));
    // The cells of one neighbouring row (x + dx, y + dy, z - 1 .. z + 1)
    // have consecutive keys, and in key order each row's first key only
    // grows: one cursor per row finds them all in a single pass.
    const uint64_t mask = uint64_t(kSide - 1);
    auto keyOf = [](int64_t x, int64_t y, int64_t z) { return (uint64_t(x) << 42) | (uint64_t(y) << 21) | uint64_t(z); };
    size_t cursor[9] = {};
    for (uint64_t key : keys) {
        g.neighbourStart.push_back(uint32_t(g.neighbours.size()));
        int64_t x = int64_t(key >> 42), y = int64_t((key >> 21) & mask), z = int64_t(key & mask);
        for (int row = 0; row < 9; ++row) {
            int64_t nx = x + row / 3 - 1, ny = y + row % 3 - 1;
            if (nx < 0 || ny < 0 || nx >= kSide || ny >= kSide) continue;
            // At z 0 the range starts at 0, since -1 as an unsigned value would set every bit of
            // the key.
            const uint64_t first = keyOf(nx, ny, z > 0 ? z - 1 : 0), last = keyOf(nx, ny, z + 1);
            size_t& c = cursor[row];
            while (c < keys.size() && keys[c] < first) ++c;
            // k runs ahead while the cursor stays, because the next cell in the row shares part of
            // this range: z 4 needs 3 to 5, z 5 needs 4 to 6.
            for (size_t k = c; k < keys.size() && keys[k] <= last; ++k) g.neighbours.push_back(uint32_t(k));
        }
    }
    g.neighbourStart.push_back(uint32_t(g.neighbours.size()));
    return g;
}

bool GridApplies(const LeafList& src, float limit)
{
    // Odd inputs (no limit, a limit beyond what the quick distance keeps
    // apart, positions off the number line) take the plain scan.
    if (!(limit > 0.0f) || !(limit < 1e18f) || src.size() >= 0xFFFFFFFFu) return false;
    for (const CBillboardLeaf& l : src)
        if (!std::isfinite(l.position.x) || !std::isfinite(l.position.y) || !std::isfinite(l.position.z)) return false;
    return true;
}
}  // namespace

// Greedy pairing in index order: each leaf takes the nearest one ahead of it within the limit,
// looking no further than the first leaf already taken. A taken leaf still gets its own turn, so
// three leaves at x 0, 1 and 2 with limit 5 give the pairs (0, 1) and (1, 2). PairLeaves must
// return the same pairs in the same order, as ReduceLeaves draws one random number per pair.
ArbVector<std::pair<size_t, size_t>> PairLeavesByScan(const LeafList& src, float limit)
{
    size_t n = src.size();
    ArbVector<uint8_t> taken(n, 0);
    ArbVector<LeafPair> pairs;
    for (size_t i = 0; i < n; ++i) {
        size_t end = i + 1;
        while (end < n && !taken[end]) ++end;
        size_t best = NearestInRange(src, i, i + 1, end, limit);
        if (best != n) {
            taken[best] = 1;
            pairs.push_back({i, best});
        }
    }
    return pairs;
}

ArbVector<std::pair<size_t, size_t>> PairLeaves(const LeafList& src, float limit)
{
    if (!GridApplies(src, limit)) return PairLeavesByScan(src, limit);
    size_t n = src.size();
    // The grid is built only once the plain scans have cost about as much
    // as building it, so packed leaves, whose scans stop early, never pay for it.
    LeafGrid g;
    // For 1000 leaves this is 260096 steps. The first leaf whose span exceeds what is left causes
    // the grid to be built, and from then on kShortScan decides.
    uint64_t scanBudget = 256 * uint64_t(n) + 4096;
    // Every partner is taken after the leaf that chose it and before the
    // first leaf taken so far, so the taken leaves ahead form a stack with
    // the nearest on top.
    ArbVector<size_t> takenAhead;
    ArbVector<LeafPair> pairs;
    constexpr size_t kShortScan = 384;  // up to here the plain scan is about as cheap as the cells
    for (size_t i = 0; i < n; ++i) {
        // Each partner pushed lies below the previous top, so one pop is enough. After it the top
        // is above i, which keeps span from wrapping below zero.
        if (!takenAhead.empty() && takenAhead.back() == i) takenAhead.pop_back();
        size_t end = takenAhead.empty() ? n : takenAhead.back();
        size_t best = n;
        const size_t span = end - i - 1;
        bool plain = g.order.empty() ? span <= scanBudget : span <= kShortScan;
        if (plain && g.order.empty()) scanBudget -= span;
        if (plain) {
            best = NearestInRange(src, i, i + 1, end, limit);
        } else {
            if (g.order.empty()) g = BuildGrid(src, limit);
            float bestD = 0;
            uint32_t cell = g.cellOf[i];
            for (uint32_t s = g.neighbourStart[cell]; s < g.neighbourStart[cell + 1]; ++s) {
                uint32_t c = g.neighbours[s];
                const uint32_t* first = g.order.data() + g.cellStart[c];
                const uint32_t* last = g.order.data() + g.cellStart[c + 1];
                // Indices ascend within a cell, so the search skips leaves up to i and the loop
                // stops at the first one at or past end.
                for (const uint32_t* p = std::upper_bound(first, last, uint32_t(i)); p != last && *p < end; ++p) {
                    float d = QuickDistance(src[i].position, src[*p].position);
                    // Cells come in key order, not index order, so an equal distance needs the
                    // index test to pick the leaf the plain scan would find first.
                    if (d < limit && (best == n || d < bestD || (d == bestD && *p < best))) best = *p, bestD = d;
                }
            }
        }
        if (best != n) {
            takenAhead.push_back(best);
            pairs.push_back({i, best});
        }
    }
    return pairs;
}

// Leaves in no pair vanish, and a pair survives only when its draw exceeds reduction, so 0.3 keeps
// about 70% of the pairs. out must not be src, since it is cleared before src is read for merging.
void ReduceLeaves(const LeafList& src, LeafList& out, float limit, float reduction, const SArbLeafInfo& info,
                  float sizeScale)
{
    ArbVector<std::pair<size_t, size_t>> pairs = PairLeaves(src, limit);
    out.clear();
    out.reserve(pairs.size());
    CArbRandom rnd;
    for (auto [a, b] : pairs) {
        float r = rnd.uniform(0, 1);
        if (!(r > reduction)) continue;
        CBillboardLeaf m = src[a];
        m.position = (src[a].position + src[b].position) * 0.5f;
        size_t t = src[a].textureEntry / 2;
        if (t < info.textures.size()) {
            const SArbLeafTexture& T = info.textures[t];
            // Shifts the card when its origin is off the middle: origin.y 1, height 4 and
            // sizeScale 1.5 give 0.5 * 3 = 1.5 up.
            m.position.z += (T.origin.y - 0.5f) * (sizeScale * T.dimensions.y * 0.5f);
        }
        // Both colours carry their leaf's brightness already: scaling the
        // average by it again would darken every coarser level.
        for (int c = 0; c < 4; ++c) m.SetColor((src[a].Color(c) + src[b].Color(c)) * 0.5f, c, false);
        out.push_back(m);
    }
}

// The merge distance is ten times the largest texture side times spacingFactor, the same for each
// level. If it comes to 0 no pairs form, and the levels after 0 stay empty. The size scale grows
// by k per level: 0.5 gives 1.5 for level 1 and 2 for level 2.
void BuildLeafLods(const LeafList& generated, ArbVector<LeafList>& lods, const SArbLeafInfo& info, float reduction,
                   float k)
{
    float L = 0;
    for (const SArbLeafTexture& T : info.textures) {
        float s = (T.dimensions.x > T.dimensions.y ? T.dimensions.x : T.dimensions.y) * info.spacingFactor;
        if (s > L) L = s;
    }
    if (info.textures.empty()) L = 10.0f;
    if (lods.empty()) return;
    lods[0] = generated;
    for (size_t j = 1; j < lods.size(); ++j)
        ReduceLeaves(lods[j - 1], lods[j], 10.0f * L, reduction, info, 1.0f + float(j) * k);
}

void SArbLeafInfo::InitTables(int n)
{
    if (n < 0) n = 0;
    tableTextureCount = n;
    CArbRandom rnd;
    timeOffsets.assign(size_t(rockingGroups > 0 ? rockingGroups : 0), 0.0f);
    for (float& t : timeOffsets) t = rnd.uniform(0.0f, 10000.0f);
    float s = TextureFlip() ? -1.0f : 1.0f;
    leafTexCoords.assign(size_t(16 * n), 0.0f);
    for (int e = 0; e < 2 * n; ++e) {
        float* p = &leafTexCoords[size_t(8 * e)];
        p[0] = 0, p[1] = s, p[2] = s, p[3] = s, p[4] = s, p[5] = 0, p[6] = 0, p[7] = 0;
    }
    int lods = leafLodCount > 0 ? leafLodCount : 0;
    // Two entries per texture with 16 floats per rocking group: 3 textures and 3 groups take 288
    // floats in each LOD.
    leafVertexes.assign(size_t(lods), ArbVector<float>(size_t(2 * n * (rockingGroups > 0 ? rockingGroups : 0) * 16), 0.0f));
}

// ---- engine ----

CTreeEngine::CTreeEngine(CIndexedGeometry* g) : branchGeometry(g)
{
    windInfo.strength = 0.25f;
    windInfo.derivedRange = {-180.0f * windInfo.strength * windInfo.factors.x, 180.0f * windInfo.strength * windInfo.factors.x,
                             8.0f * windInfo.strength * windInfo.factors.y};
    m_pRootSupport = MakeTreePtr<SArbBranchInfo>("CTreeEngine::CTreeEngine, m_pRootSupport");
}

CTreeEngine::~CTreeEngine() { FreeTransientData(); }

// 0 asks for a drawn seed, 1 leaves the current one alone, and other values are used directly. The
// draw starts at 2, so it can't land on either special value.
void CTreeEngine::SetSeed(int s)
{
    if (s == 0) {
        random.reseed(-1);
        treeInfo.seed = int(random.uniform(2.0f, 1000000.0f));
    } else if (s != 1) {
        treeInfo.seed = s;
    }
}

const SArbLeafMesh* CTreeEngine::LeafMesh(int i) const
{
    if (i < 0 || size_t(i) >= leafMeshes.size()) return nullptr;
    return &leafMeshes[size_t(i)];
}

// Compute hands Statics() raw pointers to the branch levels and the root support, which end here,
// so no branch may be grown from them afterwards.
void CTreeEngine::FreeTransientData()
{
    if (!m_transient) return;
    TreeDelete(m_pBranch, "CTreeEngine::FreeTransientData, m_pBranch");
    m_pLeafLods.clear();
    m_vBranchInfo.clear();
    m_pRootSupport.reset();
    leafMeshes.clear();
    generatedLeaves.clear();
    generatedLeaves.shrink_to_fit();
    m_transient = false;
}

void CTreeEngine::Compute(float k)
{
    if (!m_transient) throw std::runtime_error("the tree description was deleted");
    if (m_pBranch) throw std::runtime_error("the tree was computed already");
    if (m_vBranchInfo.empty()) throw std::runtime_error("the tree has no branch levels");
    for (auto& b : m_vBranchInfo) {
        if (b->sides < 3 || b->sides > kMaxSides || b->segments < 1 || b->segments > kMaxSegments)
            throw std::runtime_error("a branch level has an unusable side or segment count");
        if (b->flareCount < 0 || b->flareCount > kMaxFlares) throw std::runtime_error("a branch level has too many flares");
    }
    if (branchLodCount < 1 || branchLodCount > kMaxLodCount) throw std::runtime_error("unusable branch LOD count");
    if (leafInfo.leafLodCount < 1 || leafInfo.leafLodCount > kMaxLodCount)
        throw std::runtime_error("unusable leaf LOD count");
    if (leafInfo.rockingGroups < 1) throw std::runtime_error("unusable rocking group count");

    BranchStatics& st = Statics();
    st.leavesWanted = !clustersFromFile;
    m_pBranch = TreeNew<CBranch>("CTreeEngine::Compute, m_pBranch", nullptr);
    if (!clustersFromFile) m_pLeafLods.assign(size_t(leafInfo.leafLodCount), LeafList());
    st.windLevel = windLevel;
    st.levels.clear();
    for (auto& b : m_vBranchInfo) st.levels.push_back(b.get());
    st.leafInfo = &leafInfo;
    st.windFalloff = windFalloff;
    st.floorEnabled = floorEnabled;
    st.floorHeight = floorHeight;
    st.firstFloorLevel = firstFloorLevel;
    st.floorExponent = floorExponent;
    st.floorScale = floorScale;
    st.geometryLevel = geometryLevel;
    st.rootSupport = m_pRootSupport.get();
    st.roughnessCursor = st.densityCursor = 0;
    st.childTries = 0;
    st.staticLeaves.clear();

    int seed = treeInfo.seed;
    random.reseed(seed);
    for (float& v : g_table) v = random.uniform(0, 1);
    // Reseeding after the table fill keeps the size draw independent of the table's length; size
    // 40 with variance 5 gives 35 to 45.
    random.reseed(seed);
    drawnSize = random.uniform(treeInfo.size - treeInfo.sizeVariance, treeInfo.size + treeInfo.sizeVariance);
    // A tree of size 0 or below grows nothing sensible (and divides by its size).
    if (!(drawnSize > 0.0f) || !std::isfinite(drawnSize)) throw std::runtime_error("the drawn tree size is not above 0");
    ArbCrtRand::srand(uint32_t(treeInfo.flareSeed));
    // Cards scale with the nominal size, not the drawn one: size 40 and relative size 0.1 give 4.
    // BuildLeafLods reads these dimensions for its merge distance, so they must be set first.
    if (treeInfo.size > 0)
        for (SArbLeafTexture& T : leafInfo.textures) {
            T.dimensions.x = treeInfo.size * T.relativeSize.x;
            T.dimensions.y = treeInfo.size * T.relativeSize.y;
        }
    random.reseed(seed);
    branchGeometry->SetLodCount(branchLodCount);
    st.nextWindMatrix = uint32_t(seed);
    Mat3 root = RotZ(treeRotation) * Mat3();
    double t0 = Seconds();
    m_pBranch->Compute(seed, drawnSize, 0, position, 0.0f, root, Vec3(0, 0, 1), branchGeometry, generatedLeaves, 1.0f,
                       1.0f, seed, treeInfo.flareSeed, -1.0f, false);
    double t1 = Seconds();
    SelectBranchLods();
    double t2 = Seconds();
    if (!clustersFromFile) BuildLeafLods(generatedLeaves, m_pLeafLods, leafInfo, leafReduction, k);
    double t3 = Seconds();
    timings.branches = t1 - t0, timings.branchLod = t2 - t1, timings.leafLod = t3 - t2;
}

// Orders the branches once, then gives each LOD a prefix of that order long enough to reach its
// share of the total area. Negative areas count as 0 throughout.
void CTreeEngine::SelectBranchLods()
{
    ArbVector<CBranch*> list;
    if (m_pBranch && branchGeometry->VertexCount() > 0) m_pBranch->CollectBranches(list);
    float total = 0, mx = 0;
    for (CBranch* b : list) {
        float a = b->area < 0 ? 0 : b->area;
        total += a;
        if (a > mx) mx = a;
    }
    ArbVector<CBranch*> keep, main;
    for (CBranch* b : list) {
        float a = b->area < 0 ? 0 : b->area;
        // Branches near the largest area skip the random ranking: with mx 100 and keepThreshold
        // 0.2, areas above 80 go ahead of the rest.
        if (a > mx * (1 - keepThreshold)) {
            keep.push_back(b);
            continue;
        }
        float f = random.uniform(0, branchLodRandomness);
        // Pulls the area towards the maximum by a random share: area 20, mx 100 and f 0.25 give 15
        // + 25 = 40.
        float key = (1 - f) * a + f * mx;
        b->importance = key > 0 ? key : 0;
        main.push_back(b);
    }
    SortBranchesByImportance(main);
    for (CBranch* b : keep) main.insert(main.begin(), b);
    int count = branchLodCount;
    for (int i = 0; i < count; ++i) {
        if (i == 0) branchGeometry->ClearLod(0);
        // Linear from level0Fraction to lowestFraction: 1 and 0.2 over five LODs give 1, 0.8, 0.6,
        // 0.4 and 0.2. The test for a single LOD avoids dividing by 0.
        float fraction = count < 2 ? 1.0f : level0Fraction + (lowestFraction - level0Fraction) * float(i) / float(count - 1);
        float budget = fraction * total;
        float sum = 0;
        size_t taken = 0;
        // The branch that crosses the budget is included: areas 50, 30 and 20 with budget 60 take
        // two, 80 in all.
        while (taken < main.size() && sum < budget) {
            float a = main[taken]->area < 0 ? 0 : main[taken]->area;
            sum += a;
            ++taken;
        }
        if (i == 0 && taken == 0) {
            branchGeometry->AddStrip(0, nullptr, 0);
        } else {
            for (size_t j = 0; j < taken; ++j) main[j]->ComputeLodStrips(i, branchGeometry);
        }
    }
    if (list.empty()) branchGeometry->AddStrip(0, nullptr, 0);
}

}  // namespace arbor
