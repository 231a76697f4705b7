/*
 * Files tree instances into a grid of cells over the ground and works out, for one camera, which
 * cells and trees are in view and what is drawn for them. Adding or removing an instance only
 * marks its cell dirty; UpdateCull then rebuilds that cell's bounds, tree order and sphere.
 * SetCamera reads the projection, the level distances and the tree reach UpdateCull gathered, so
 * those come first, and Cull comes last. Cull leaves a list of visible cells that feeds two
 * outputs: the per-tree instance walk and the billboard buffers. Those buffers move between the
 * assignment map and a free list, and are filled through one shared staging block.
 */
#include "Arbor/CommonSource/ArborCullEngine.h"

#include "Arbor/CommonSource/ArbReport.h"
#include "Arbor/CommonSource/ArborWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The largest float, the starting value for the minimum and maximum searches in UpdateCull.
constexpr float kCullEngineBig = 3.4028235e38f;

float CullEngineDistance(const float* a, const float* b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return ArbFastSqrt(dx * dx + dy * dy + dz * dz);
}

// Clamped to [0, 1]; NaN counts as 0, so points of no place land in the first cell.
float CullEngineUnit(float u)
{
    // Written as a negated test because NaN fails every comparison; `u <= 0.0f` would let it
    // through to the cast to int in GetCell.
    if (!(u > 0.0f))
        u = 0.0f;
    if (u >= 1.0f)
        u = 1.0f;
    return u;
}

}  // namespace

CArborCullEngine::CArborCullEngine()
{
    // The end iterator means no billboard walk is under way, so NextBillboardBuffer returns null
    // until FirstBillboardBuffer is called.
    m_iBillboardWalk = m_mAssignments.end();
}

CArborCullEngine::~CArborCullEngine()
{
    // Must come before the cells are deleted: it writes through the map's cell pointers.
    ReleaseRenderBuffers();
    if (m_nCellCount >= 0) {
        arbor::TreeDeleteArray(m_pCells, "CArborCullEngine::~CArborCullEngine, m_pCells");
        m_nRows = m_nColumns = m_nCellCount = -1;
    }
    arbor::TreeDeleteArray(m_pStagingBuffer, "CArborCullEngine::~CArborCullEngine, m_pStagingBuffer");
}

// Sets up an empty grid centred on the origin, and may be called again, which drops the old cells
// with their filings. The size tests are negated so that NaN is refused too, and the cell count is
// multiplied in 64 bits because 65536 x 65536 would wrap to 0 in 32. A refusal leaves an existing
// grid as it was.
bool CArborCullEngine::Init(float width, float height, int treeCount, int columns, int rows)
{
    // Sound form: a grid needs at least one cell and a positive size.
    if (columns < 1 || rows < 1 || !(width > 0.0f) || !(height > 0.0f) || treeCount < 0 ||
        int64_t(columns) * rows > 0x1000000) {
        ArbWarning("CArborCullEngine::Init refused a %d x %d grid of %g x %g for %d trees", columns, rows, double(width),
                   double(height), treeCount);
        return false;
    }
    // The old cells must still exist here, since their buffer links are cleared; only then can the
    // array go.
    ReleaseRenderBuffers();
    if (m_pCells)
        arbor::TreeDeleteArray(m_pCells, "CArborCullEngine::~CArborCullEngine, m_pCells");
    // These pointers lead into the array just deleted.
    m_aVisibleCells.clear();
    m_bWalkCurrent = 0;
    m_nIterationTree = -1;
    m_nTreeCount = treeCount;
    m_nColumns = columns;
    m_nRows = rows;
    m_nCellCount = columns * rows;
    m_pCells = arbor::TreeNewArray<SCullCell>(size_t(m_nCellCount), "CArborCullEngine::Init, m_pCells");
    // A width of 1000 gives x from -500 to 500. The z entries stay 0, as the grid is flat.
    const float extent[6] = {-width / 2, -height / 2, 0.0f, width / 2, height / 2, 0.0f};
    std::memcpy(m_afGridExtent, extent, sizeof(extent));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Row by row: with 4 columns, row 2, column 1 is cell 9. GetCell and Cull use the same
            // formula.
            SCullCell& cell = m_pCells[c + r * columns];
            cell.m_nRow = r;
            cell.m_nColumn = c;
            cell.m_aFirstInstance.assign(size_t(treeCount), -1);
            // Sound form: every cell is bounded now, as an empty cell is, so
            // no sphere test ever meets the construction's huge centre.
            RecomputeBounds(cell);
            // Needs the bounds from the line before, since the centre and radius are derived from
            // them.
            RefreshCell(cell);
        }
    m_bDirty = 1;
    return true;
}

// The cell a point falls in, or null before Init. Points beyond the grid are clamped to its border
// cells, so those may hold trees standing outside it. On a grid 1000 wide with 10 columns, x = 250
// gives u = 0.75 and column 7, while x = 700 gives u = 1 and column 9.
SCullCell* CArborCullEngine::GetCell(float x, float y)
{
    if (!m_pCells || m_nCellCount < 1)
        return nullptr;
    const float u = CullEngineUnit((x - m_afGridExtent[0]) / (m_afGridExtent[3] - m_afGridExtent[0]));
    const float v = CullEngineUnit((y - m_afGridExtent[1]) / (m_afGridExtent[4] - m_afGridExtent[1]));
    const int column = u >= 1.0f ? m_nColumns - 1 : std::min(int(u * float(m_nColumns)), m_nColumns - 1);
    const int row = v >= 1.0f ? m_nRows - 1 : std::min(int(v * float(m_nRows)), m_nRows - 1);
    return &m_pCells[column + m_nColumns * row];
}

// Tests the pointer, then the tree, then the index range. The cell code uses an instance's tree
// without a null test and relies on this check at filing.
bool CArborCullEngine::TreeIndexValid(const CArborInstance* instance) const
{
    const CArborWrapper* tree = instance ? instance->GetTree() : nullptr;
    return tree && tree->GetForestIndex() >= 0 && tree->GetForestIndex() < m_nTreeCount;
}

// Files the instance under its present position and keeps the bare pointer, so it must outlive its
// filing. The same pointer added twice is filed twice.
bool CArborCullEngine::AddInstance(CArborInstance* instance)
{
    SCullCell* cell = instance ? GetCell(instance->GetPosition()[0], instance->GetPosition()[1]) : nullptr;
    if (!cell)
        return false;
    // Sound form: a tree outside the forest's tree list is refused here, where
    // it would otherwise index past every cell's per-tree table.
    if (!TreeIndexValid(instance)) {
        ArbWarning("CArborCullEngine::AddInstance refused an instance whose tree index is outside the %d trees", m_nTreeCount);
        return false;
    }
    // Goes to the end whatever its tree; the cell's sort order and first-instance table are put
    // right by the next UpdateCull.
    cell->m_aInstances.push_back(instance);
    cell->m_bDirty = 1;
    m_bDirty = 1;
    m_bWalkCurrent = 0;
    return true;
}

// Finds the cell from the instance's position now, so remove an instance before moving it: once it
// has crossed into another cell it would not be found here. Removes one filing per call, and does
// nothing for an instance that is not there.
void CArborCullEngine::RemoveInstance(CArborInstance* instance)
{
    SCullCell* cell = instance ? GetCell(instance->GetPosition()[0], instance->GetPosition()[1]) : nullptr;
    if (!cell)
        return;
    auto it = std::find(cell->m_aInstances.begin(), cell->m_aInstances.end(), instance);
    if (it == cell->m_aInstances.end())
        return;
    // Erasing keeps the order of the rest, but later indices shift by one, so the first-instance
    // table waits for UpdateCull.
    cell->m_aInstances.erase(it);
    cell->m_bDirty = 1;
    m_bDirty = 1;
    m_bWalkCurrent = 0;
}

void CArborCullEngine::Footprint(const CArborInstance& instance, float* box)
{
    instance.GetTree()->GetBoundingBox(box);
    FootprintOfBox(box, instance.GetScale());
}

// Scales the box, then gives both ends of x and of y the larger magnitude while keeping their
// signs. At scale 2, x from -2 to 5 becomes -4 to 10 and then -10 to 10. Heights are only scaled.
void CArborCullEngine::FootprintOfBox(float* box, float scale)
{
    for (int i = 0; i < 6; ++i)
        box[i] *= scale;
    for (int axis = 0; axis < 2; ++axis) {
        const float m = std::max(std::fabs(box[axis]), std::fabs(box[axis + 3]));
        box[axis] = box[axis] < 0.0f ? -m : m;
        box[axis + 3] = box[axis + 3] < 0.0f ? -m : m;
    }
}

// Starts from the cell's own ground rectangle and grows it by every footprint, so a crown hanging
// over the border still counts. With 10 columns on a width of 1000, column 3 starts out as x from
// -200 to -100.
void CArborCullEngine::RecomputeBounds(SCullCell& cell) const
{
    const float cellWidth = (m_afGridExtent[3] - m_afGridExtent[0]) / float(m_nColumns);
    const float cellHeight = (m_afGridExtent[4] - m_afGridExtent[1]) / float(m_nRows);
    float* b = cell.m_afBounds;
    b[0] = float(cell.m_nColumn) * cellWidth + m_afGridExtent[0];
    b[3] = b[0] + cellWidth;
    b[1] = float(cell.m_nRow) * cellHeight + m_afGridExtent[1];
    b[4] = b[1] + cellHeight;
    // Height 0 is therefore always within the range, even when the trees all stand higher.
    b[2] = b[5] = 0.0f;
    for (const CArborInstance* instance : cell.m_aInstances) {
        float box[6];
        Footprint(*instance, box);
        const float* p = instance->GetPosition();
        for (int axis = 0; axis < 3; ++axis) {
            b[axis] = std::min(b[axis], p[axis] + box[axis]);
            b[axis + 3] = std::max(b[axis + 3], p[axis] + box[axis + 3]);
        }
    }
}

// Rebuilds what is derived from a cell's instance list and bounds, so RecomputeBounds must run
// first. Instances are grouped by tree index: trees 2, 0, 2, 0 become 0, 0, 2, 2, and the
// first-instance table for three trees reads 0, -1, 2. AdvanceCell and WalkNext depend on that
// grouping to find a tree's run and to know where it ends.
void CArborCullEngine::RefreshCell(SCullCell& cell)
{
    m_bWalkCurrent = 0;
    cell.m_aFirstInstance.assign(size_t(std::max(m_nTreeCount, 0)), -1);
    // Sound form: a stable sort, so one tree's instances keep their filing order.
    std::stable_sort(cell.m_aInstances.begin(), cell.m_aInstances.end(), [](const CArborInstance* a, const CArborInstance* b) {
        return a->GetTree()->GetForestIndex() < b->GetTree()->GetForestIndex();
    });
    int previous = -1;
    for (size_t i = 0; i < cell.m_aInstances.size(); ++i) {
        const int index = cell.m_aInstances[i]->GetTree()->GetForestIndex();
        if (index != previous && index >= 0 && index < m_nTreeCount) {
            cell.m_aFirstInstance[size_t(index)] = int(i);
            previous = index;
        }
    }
    float* b = cell.m_afBounds;
    cell.m_afCentre[0] = (b[0] + b[3]) / 2;
    cell.m_afCentre[1] = (b[1] + b[4]) / 2;
    // An empty cell has no height of its own, so it gets a fixed range from -1 to 100.
    if (cell.m_aInstances.empty()) {
        b[2] = -1.0f;
        b[5] = 100.0f;
    }
    cell.m_afCentre[2] = (b[2] + b[5]) / 2;
    const float dx = b[3] - cell.m_afCentre[0], dy = b[4] - cell.m_afCentre[1], dz = b[5] - cell.m_afCentre[2];
    // Half the box's diagonal plus a tenth as margin: half sizes 50, 50 and 10 give about 71.4,
    // then 78.6.
    cell.m_fRadius = ArbFastSqrt(dx * dx + dy * dy + dz * dz) * 1.1f;
    // The sort may have moved instances to other slots and the count may have changed, so the
    // buffer no longer matches the cell. The next Cull that finds the cell in view gives it one
    // afresh.
    if (cell.m_pRenderBuffer)
        HandBack(cell);
}

// Takes a cell's buffer away and puts it on the free list for reuse. The cell must hold one.
void CArborCullEngine::HandBack(SCullCell& cell)
{
    CArbInterleavedBuffer* buffer = cell.m_pRenderBuffer;
    cell.m_pRenderBuffer = nullptr;
    // A cell without a buffer must have this cleared, or RestageFades could report a newly given
    // buffer as already filled.
    cell.m_bBillboardsStaged = 0;
    // Erasing the entry would invalidate the walk's iterator, so the walk steps past it first.
    if (m_iBillboardWalk != m_mAssignments.end() && m_iBillboardWalk->first == buffer)
        ++m_iBillboardWalk;
    m_mAssignments.erase(buffer);
    m_lFreeBuffers.push_front(buffer);
}

// Brings the cells up to date after filing changes; false when there was nothing to do. Only dirty
// cells are rebuilt, but all are scanned, since the largest population and the tree reach may
// shrink as well as grow.
bool CArborCullEngine::UpdateCull()
{
    if (!m_bDirty)
        return false;
    // Starts inverted, and stays so with no trees, which makes SetCamera build an inverted frustum
    // box.
    m_afTreeReach[0] = m_afTreeReach[1] = kCullEngineBig;
    m_afTreeReach[2] = m_afTreeReach[3] = -kCullEngineBig;
    m_nLargestCellPopulation = 0;
    for (int i = 0; i < std::max(m_nCellCount, 0); ++i) {
        SCullCell& cell = m_pCells[i];
        if (cell.m_bDirty) {
            RecomputeBounds(cell);
            RefreshCell(cell);
            cell.m_bDirty = 0;
        }
        m_nLargestCellPopulation = std::max(m_nLargestCellPopulation, int(cell.m_aInstances.size()));
        for (const CArborInstance* instance : cell.m_aInstances) {
            float box[6];
            Footprint(*instance, box);
            // Reach is measured from the trunk, not in world coordinates: the furthest a footprint
            // extends towards low x, low y, high x and high y.
            m_afTreeReach[0] = std::min(m_afTreeReach[0], box[0]);
            m_afTreeReach[1] = std::min(m_afTreeReach[1], box[1]);
            m_afTreeReach[2] = std::max(m_afTreeReach[2], box[3]);
            m_afTreeReach[3] = std::max(m_afTreeReach[3], box[4]);
        }
    }
    SizeStaging();
    m_bDirty = 0;
    return true;
}

// Makes the staging block hold exactly the fullest cell: 10 trees take 10 x 384 = 3840 bytes. The
// old contents are dropped, which is fine because each fill writes the block from slot 0.
void CArborCullEngine::SizeStaging()
{
    const int bytes = m_nLargestCellPopulation * kBillboardBytes;
    if (m_pStagingBuffer && m_nStagingSize == bytes)
        return;
    arbor::TreeDeleteArray(m_pStagingBuffer, "CArborCullEngine::UpdateCull, m_pStagingBuffer");
    m_pStagingBuffer = arbor::TreeNewArray<uint8_t>(size_t(bytes), "CArborCullEngine::Init, m_pStagingBuffer");
    m_nStagingSize = bytes;
}

// Takes effect at the next SetCamera. The angle is in degrees.
void CArborCullEngine::SetProjection(float aspect, float fieldOfView, float nearDistance, float farDistance)
{
    m_fAspect = aspect;
    m_fFieldOfView = fieldOfView;
    m_fNear = nearDistance;
    m_fFar = farDistance;
}

// Besides the fading band, the start distance is also the camera jump threshold in SetCamera.
void CArborCullEngine::SetLodDistances(float start, float end)
{
    m_fLodStart = start;
    m_fLodEnd = end;
}

// Levels and the near test are measured from this point, not from the camera; SetCamera does not
// move it.
void CArborCullEngine::SetLodPosition(const float* point)
{
    std::memcpy(m_afLodPosition, point, sizeof(m_afLodPosition));
}

// Derives everything Cull tests against: the ground box that picks candidate cells and the six
// planes. The projection values must match the matrix, since the box comes from the former and the
// planes from the latter.
void CArborCullEngine::SetCamera(const float* position, const float* view, const float* projection)
{
    const float jx = position[0] - m_afCameraPosition[0], jy = position[1] - m_afCameraPosition[1],
                jz = position[2] - m_afCameraPosition[2];
    // A move of at least the start distance (300 by default) since the last call counts as a jump,
    // which makes AssignRenderBuffers reconsider far cells. The first call measures from the
    // origin.
    m_bCameraJumped = std::sqrt(jx * jx + jy * jy + jz * jz) >= m_fLodStart ? 1 : 0;
    std::memcpy(m_afCameraPosition, position, sizeof(m_afCameraPosition));
    // With row vectors the camera's axes stand in the columns of the view matrix. The third points
    // backwards, hence the minus in the far centre below.
    for (int i = 0; i < 3; ++i) {
        m_afRight[i] = view[i * 4 + 0];
        m_afUp[i] = view[i * 4 + 1];
        m_afBack[i] = view[i * 4 + 2];
    }

    // The view pyramid: apex at the camera, base at the far distance.
    const float fov = m_fFieldOfView / 57.29578f;
    // With 40 degrees and a far distance of 1000 this is tan(20) x 1000, about 364.
    const float halfHeight = std::tan(fov / 2) * m_fFar;
    // Sound form: the half width is never below the true one, aspect x
    // tan(fov / 2); tan(aspect x fov / 2) falls short for aspects below 1
    // and turns over once that angle reaches a right angle.
    const float trueHalfWidth = m_fAspect * std::tan(fov / 2);
    const float angle = m_fAspect * fov / 2;
    const float widened = angle > 0.0f && angle < 1.5707963f ? std::tan(angle) : 0.0f;
    // At aspect 1.3333 and 40 degrees the two candidates are about 0.502 and 0.485, so the first
    // is taken; a box too wide only costs extra sphere tests, one too narrow would lose trees.
    const float halfWidth = std::max(widened, trueHalfWidth) * m_fFar;
    float farCentre[3];
    for (int i = 0; i < 3; ++i)
        farCentre[i] = position[i] - m_afBack[i] * m_fFar;
    const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    std::memcpy(m_aafPyramid[0], position, sizeof(m_aafPyramid[0]));
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            m_aafPyramid[k + 1][i] = farCentre[i] + m_afRight[i] * halfWidth * signs[k][0] + m_afUp[i] * halfHeight * signs[k][1];
    m_afFrustumBox[0] = m_afFrustumBox[2] = m_aafPyramid[0][0];
    m_afFrustumBox[1] = m_afFrustumBox[3] = m_aafPyramid[0][1];
    for (const float* p : m_aafPyramid) {
        m_afFrustumBox[0] = std::min(m_afFrustumBox[0], p[0]);
        m_afFrustumBox[1] = std::min(m_afFrustumBox[1], p[1]);
        m_afFrustumBox[2] = std::max(m_afFrustumBox[2], p[0]);
        m_afFrustumBox[3] = std::max(m_afFrustumBox[3], p[1]);
    }
    // Cells are picked by where trunks stand, so the box is widened by the reach: a trunk 5 units
    // outside with a 10 unit crown still shows. The low sides normally get a negative reach and
    // the high sides a positive one.
    for (int i = 0; i < 4; ++i)
        m_afFrustumBox[i] += m_afTreeReach[i];

    // The planes of view x projection, inward, normalised.
    float m[4][4];
    // View first, then projection, as row vectors require.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += view[i * 4 + k] * projection[k * 4 + j];
            m[i][j] = sum;
        }
    // Each plane is the w column plus or minus one other column, positive on the inside: a point
    // is inside a pair while that coordinate lies between -w and w.
    const int columns[6] = {2, 2, 0, 0, 1, 1};
    const float sign[6] = {1, -1, -1, 1, 1, -1};
    for (int p = 0; p < 6; ++p) {
        for (int i = 0; i < 4; ++i)
            m_aafPlanes[p][i] = m[i][3] + sign[p] * m[i][columns[p]];
        // Dividing by the normal's length turns the plane's value into a distance in world units,
        // which SphereOutside compares with a radius. A zero normal is left undivided.
        const float length = std::sqrt(m_aafPlanes[p][0] * m_aafPlanes[p][0] + m_aafPlanes[p][1] * m_aafPlanes[p][1] +
                                       m_aafPlanes[p][2] * m_aafPlanes[p][2]);
        if (length > 0.0f)
            for (float& v : m_aafPlanes[p])
                v /= length;
    }
}

// With radius 5, a centre 6 units behind a plane is outside and one 4 units behind is not. A
// sphere near a corner can lie out of view without being wholly behind a single plane; it is then
// kept, so the test errs towards drawing.
bool CArborCullEngine::SphereOutside(const float* centre, float radius) const
{
    for (const float* plane : m_aafPlanes)
        if (plane[0] * centre[0] + plane[1] * centre[1] + plane[2] * centre[2] + plane[3] < -radius)
            return true;
    return false;
}

// 1 is a whole tree and 0 a billboard only, falling in a straight line between the two distances.
// With 300 and 1000, a distance of 650 gives 0.5.
float CArborCullEngine::LodAtDistance(float d) const
{
    // Sound form: with no fading band the tree is whole inside the start and
    // a billboard beyond it.
    if (!(m_fLodEnd > m_fLodStart))
        return d <= m_fLodStart ? 1.0f : 0.0f;
    float lod = 1.0f - (d - m_fLodStart) / (m_fLodEnd - m_fLodStart);
    if (lod <= 0.0f)
        lod = 0.0f;
    if (lod >= 1.0f)
        lod = 1.0f;
    return lod;
}

// Marks cells and trees as seen or not for the camera last set. Far cells skip the per-tree work,
// so their instances keep old cull flags and levels; the walk must therefore pass those cells
// over.
void CArborCullEngine::Cull()
{
    m_bWalkCurrent = 0;
    m_aVisibleCells.clear();
    // The loop below visits only cells inside the frustum box, and AssignRenderBuffers relies on
    // all others reading as outside.
    for (int i = 0; i < std::max(m_nCellCount, 0); ++i)
        m_pCells[i].m_nCullResult = kOutside;
    // A box that misses the grid is clamped to border cells, and the sphere test then decides
    // about them.
    SCullCell* low = GetCell(m_afFrustumBox[0], m_afFrustumBox[1]);
    SCullCell* high = GetCell(m_afFrustumBox[2], m_afFrustumBox[3]);
    if (low && high)
        for (int r = low->m_nRow; r <= high->m_nRow; ++r)
            for (int c = low->m_nColumn; c <= high->m_nColumn; ++c) {
                SCullCell& cell = m_pCells[c + r * m_nColumns];
                cell.m_nCullResult = SphereOutside(cell.m_afCentre, cell.m_fRadius) ? kOutside : 0;
                if (cell.m_nCullResult == kOutside)
                    continue;
                // Near when the closest point of the cell's sphere is within the fading end: a
                // centre 1050 away with radius 80 gives 970, below 1000.
                cell.m_nNear = CullEngineDistance(m_afLodPosition, cell.m_afCentre) - cell.m_fRadius < m_fLodEnd ? 1 : 0;
                if (cell.m_nNear) {
                    for (CArborInstance* instance : cell.m_aInstances) {
                        const float* p = instance->GetPosition();
                        const float centre[3] = {p[0], p[1], instance->GetBoxCentreHeight()};
                        // The sphere sits on the trunk's axis at the height of the box centre, and
                        // its radius grows with the instance's scale.
                        instance->SetCulled(SphereOutside(centre, instance->GetTree()->GetCullingRadius() * instance->GetScale()));
                    }
                    for (CArborInstance* instance : cell.m_aInstances)
                        instance->SetLod(LodAtDistance(CullEngineDistance(m_afLodPosition, instance->GetPosition())));
                }
                m_aVisibleCells.push_back(&cell);
            }
    // Runs last because it reads the visible list, the near marks and the instances' cull flags.
    if (CArbGeometryBuffer::GetEffectsEnabled())
        AssignRenderBuffers();
}

// Starts the walk over one tree's visible instances. There is a single walk position, so starting
// another tree ends the walk before it.
CArborInstance* CArborCullEngine::FirstInstance(int treeIndex)
{
    // Sound form: a tree outside the forest's list has no instances.
    if (treeIndex < 0 || treeIndex >= m_nTreeCount) {
        m_nIterationTree = -1;
        return nullptr;
    }
    if (!m_bWalkCurrent)
        BuildWalk();
    m_nIterationTree = treeIndex;
    m_nWalkAt = m_aWalkStart[size_t(treeIndex)];
    return NextInstance();
}

CArborInstance* CArborCullEngine::NextInstance()
{
    // A cull or a filing change ends a walk under way: its instances may be gone.
    if (m_nIterationTree < 0 || !m_bWalkCurrent || m_nWalkAt >= m_aWalkStart[size_t(m_nIterationTree) + 1])
        return nullptr;
    return m_aWalk[size_t(m_nWalkAt++)];
}

// The distance between two neighbouring starts: with starts 0, 3, 3, 7 tree 0 has 3 instances,
// tree 1 none and tree 2 has 4. It does not move a walk under way.
int CArborCullEngine::VisibleInstanceCount(int treeIndex)
{
    if (treeIndex < 0 || treeIndex >= m_nTreeCount)
        return 0;
    if (!m_bWalkCurrent)
        BuildWalk();
    return m_aWalkStart[size_t(treeIndex) + 1] - m_aWalkStart[size_t(treeIndex)];
}

// The walk is asked for every tree several times a frame (once per kind of
// geometry, and to count): its answers are gathered once, tree by tree, and
// kept until a cull or a filing change.
void CArborCullEngine::BuildWalk()
{
    m_aWalk.clear();
    // One entry more than there are trees, so the last tree also has an end to read.
    m_aWalkStart.assign(size_t(std::max(m_nTreeCount, 0)) + 1, 0);
    for (int tree = 0; tree < m_nTreeCount; ++tree) {
        m_aWalkStart[size_t(tree)] = int(m_aWalk.size());
        m_nWalkTree = tree;
        // AdvanceCell steps forward before it looks, so -1 makes it begin at the first visible
        // cell.
        m_nWalkCell = -1;
        AdvanceCell();
        for (CArborInstance* instance = WalkNext(); instance; instance = WalkNext())
            m_aWalk.push_back(instance);
    }
    m_aWalkStart[size_t(std::max(m_nTreeCount, 0))] = int(m_aWalk.size());
    m_bWalkCurrent = 1;
}

// Moves on to the next near visible cell that holds the walk's tree and sets the instance index to
// the start of its run. At the end of the list the cell index equals the list's size, which stops
// WalkNext.
void CArborCullEngine::AdvanceCell()
{
    ++m_nWalkCell;
    while (m_nWalkCell < int(m_aVisibleCells.size())) {
        const SCullCell* cell = m_aVisibleCells[size_t(m_nWalkCell)];
        m_nWalkInstance = cell->m_aFirstInstance[size_t(m_nWalkTree)];
        if (m_nWalkInstance != -1 && cell->m_nNear == 1)
            return;
        ++m_nWalkCell;
    }
}

CArborInstance* CArborCullEngine::WalkNext()
{
    while (m_nWalkCell >= 0 && m_nWalkCell < int(m_aVisibleCells.size())) {
        const SCullCell* cell = m_aVisibleCells[size_t(m_nWalkCell)];
        if (cell->m_nNear)
            while (m_nWalkInstance >= 0 && m_nWalkInstance < int(cell->m_aInstances.size())) {
                CArborInstance* instance = cell->m_aInstances[size_t(m_nWalkInstance)];
                // Instances are grouped by tree, so the first one of another tree ends the run.
                if (instance->GetTree()->GetForestIndex() != m_nWalkTree)
                    break;
                // Stepped before the test, so neither a returned nor a rejected instance is met
                // again.
                ++m_nWalkInstance;
                if (!instance->IsCulled() && instance->GetLod() != 0.0f)
                    return instance;
            }
        AdvanceCell();
    }
    return nullptr;
}

// Billboard render buffers.

void CArborCullEngine::DestroyBuffer(CArbInterleavedBuffer* buffer, const char* owner)
{
    arbor::TreeDelete(buffer, owner);
}

// Gives a buffer with room for the fullest cell, so it fits whichever cell takes it. Only the
// front free buffer is looked at: on a size mismatch it is destroyed and a new one made, so old
// sizes are weeded out one per call.
CArbInterleavedBuffer* CArborCullEngine::NextRenderBuffer()
{
    if (!m_lFreeBuffers.empty()) {
        CArbInterleavedBuffer* buffer = m_lFreeBuffers.front();
        m_lFreeBuffers.pop_front();
        if (buffer->GetNumVertices() == m_nLargestCellPopulation * 6)
            return buffer;
        DestroyBuffer(buffer, "CArborCullEngine::NextRenderBuffer");
    }
    CArbInterleavedBuffer* buffer = arbor::TreeNew<CArbInterleavedBuffer>("CArborCullEngine::NextRenderBuffer, pRenderBuffer");
    // Each vertex is 64 bytes, with the three four-part coordinate sets at 16, 32 and 48. Six
    // vertices make the 384 of kBillboardBytes, so these numbers must change together.
    buffer->SetStride(64);
    buffer->SetMaxCoordSize(4);
    buffer->SetTexCoordOffset(0, 4, 16);
    buffer->SetTexCoordOffset(1, 4, 32);
    buffer->SetTexCoordOffset(2, 4, 48);
    buffer->SetNumVertices(m_nLargestCellPopulation * 6);
    return buffer;
}

void CArborCullEngine::StageBillboard(const CArborInstance& instance, float fade, int slot)
{
    CArborWrapper* tree = instance.GetTree();
    tree->FillBillboardVertices(instance.GetPosition(), instance.GetRotation(), fade, instance.GetScale(),
                                instance.m_afPickColour[0], instance.m_afPickColour[1]);
    // Copied out at once, as the next instance of the same tree fills the tree's vertices again.
    // The slot must be below the population SizeStaging allowed for.
    std::memcpy(m_pStagingBuffer + size_t(slot) * kBillboardBytes, tree->GetBillboardVertices(), kBillboardBytes);
}

// Decides whether a refill can be skipped and records the new state in the same pass. On false the
// caller must go on to fill the buffer, because the record already describes that fill.
bool CArborCullEngine::RestageFades(SCullCell& cell, bool all)
{
    // Each instance's state in a fill: the bits of the fade its billboard
    // goes in with (full fade for all when `all`), or 0 when it is left out
    // (a drawn billboard's fade is above 0, so never 0 bits).
    const size_t count = cell.m_aInstances.size();
    // The size is compared before the resize below, after which it would always match.
    bool unchanged = cell.m_bBillboardsStaged && !m_bRewriteUnchanged && cell.m_aStagedFades.size() == count;
    cell.m_aStagedFades.resize(count);
    const float full = 1.0f;
    uint32_t fullBits;
    std::memcpy(&fullBits, &full, sizeof(fullBits));
    for (size_t i = 0; i < count; ++i) {
        const CArborInstance* instance = cell.m_aInstances[i];
        uint32_t staged = fullBits;
        if (!all) {
            staged = 0;
            if (instance->GetBillboardActive() && !instance->IsCulled()) {
                const float fade = instance->GetBillboardFade();
                std::memcpy(&staged, &fade, sizeof(staged));
            }
        }
        // Compared as bits, so the smallest change of fade counts. The loop runs on after a
        // difference, since every entry must be recorded.
        if (cell.m_aStagedFades[i] != staged) {
            cell.m_aStagedFades[i] = staged;
            unchanged = false;
        }
    }
    cell.m_bBillboardsStaged = 1;
    return unchanged;
}

// The far cell's fill: every instance goes in at full fade, without asking for its cull flag.
void CArborCullEngine::FillBillboards(CArbInterleavedBuffer* buffer, SCullCell& cell)
{
    cell.m_nBillboardCount = int(cell.m_aInstances.size());
    if (cell.m_aInstances.empty())
        return;
    if (RestageFades(cell, true))
        return;
    int slot = 0;
    for (const CArborInstance* instance : cell.m_aInstances)
        StageBillboard(*instance, 1.0f, slot++);
    buffer->SetVertices(m_pStagingBuffer, cell.m_nBillboardCount * 6, 0);
}

// The near cell's fill: only billboards that are active and not culled, at their own fades. When
// the write is skipped, the count from the last fill still holds.
void CArborCullEngine::FillVisibleBillboards(CArbInterleavedBuffer* buffer, SCullCell& cell)
{
    if (cell.m_aInstances.empty())
        return;
    if (RestageFades(cell, false))
        return;
    cell.m_nBillboardCount = 0;
    // Left-out instances leave no gap: states 1.0, 0, 0.5 fill slots 0 and 1, and the count is 2.
    for (size_t i = 0; i < cell.m_aInstances.size(); ++i)
        if (cell.m_aStagedFades[i] != 0)
            StageBillboard(*cell.m_aInstances[i], cell.m_aInstances[i]->GetBillboardFade(), cell.m_nBillboardCount++);
    // With nothing to show the old vertices stay in the buffer, and the count of 0 is what tells
    // the drawing side to ignore them.
    if (cell.m_nBillboardCount > 0)
        buffer->SetVertices(m_pStagingBuffer, cell.m_nBillboardCount * 6, 0);
}

// Gives each populated visible cell a filled buffer. Cells that left the view give theirs up
// first, so cells coming into view can take them in the same pass.
void CArborCullEngine::AssignRenderBuffers()
{
    for (auto it = m_mAssignments.begin(); it != m_mAssignments.end();) {
        SCullCell* cell = it->second;
        if (cell->m_nCullResult != kOutside) {
            ++it;
            continue;
        }
        cell->m_pRenderBuffer = nullptr;
        cell->m_bBillboardsStaged = 0;
        m_lFreeBuffers.push_front(it->first);
        it = m_mAssignments.erase(it);
    }
    // The erasures above may have invalidated the iterator, so a billboard walk does not survive
    // this call.
    m_iBillboardWalk = m_mAssignments.end();
    for (SCullCell* cell : m_aVisibleCells) {
        const int population = int(cell->m_aInstances.size());
        if (population == 0)
            continue;
        // Sound form: a cell fuller than at the last UpdateCull grows the
        // staging block and its buffer instead of being written past them.
        if (population > m_nLargestCellPopulation) {
            m_nLargestCellPopulation = population;
            SizeStaging();
        }
        // A buffer made when the largest cell was smaller cannot hold this one; without it the
        // cell takes one of the right size below.
        if (cell->m_pRenderBuffer && cell->m_pRenderBuffer->GetNumVertices() < population * 6)
            HandBack(*cell);
        // Near cells are checked at every cull, because their fades and cull flags can change each
        // time; RestageFades drops the writes that would change nothing.
        if (cell->m_nNear) {
            CArbInterleavedBuffer* buffer = cell->m_pRenderBuffer ? cell->m_pRenderBuffer : NextRenderBuffer();
            FillVisibleBillboards(buffer, *cell);
            cell->m_pRenderBuffer = buffer;
            m_mAssignments[buffer] = cell;
        } else if (!cell->m_pRenderBuffer) {
            CArbInterleavedBuffer* buffer = NextRenderBuffer();
            FillBillboards(buffer, *cell);
            cell->m_pRenderBuffer = buffer;
            m_mAssignments[buffer] = cell;
        } else if (m_bCameraJumped || cell->m_nBillboardCount != population) {
            // A count other than the population shows that the last fill left some out, as can
            // happen while the cell was near.
            FillBillboards(cell->m_pRenderBuffer, *cell);
        }
    }
}

// Starts a walk over the assigned buffers, in the map's key order rather than by cell or distance.
CArbInterleavedBuffer* CArborCullEngine::FirstBillboardBuffer(int& billboardCount)
{
    m_iBillboardWalk = m_mAssignments.begin();
    return NextBillboardBuffer(billboardCount);
}

// Gives the next buffer and how many billboards to draw from it, which can be 0. At the end it
// returns null and leaves the count untouched.
CArbInterleavedBuffer* CArborCullEngine::NextBillboardBuffer(int& billboardCount)
{
    if (m_iBillboardWalk == m_mAssignments.end())
        return nullptr;
    billboardCount = m_iBillboardWalk->second->m_nBillboardCount;
    CArbInterleavedBuffer* buffer = m_iBillboardWalk->first;
    // Stepped on before returning, so the walk no longer depends on the entry just given out.
    ++m_iBillboardWalk;
    return buffer;
}

// Destroys both assigned and free buffers. The cells keep their instances, and the next Cull with
// effects enabled makes and fills new buffers for those in view.
void CArborCullEngine::ReleaseRenderBuffers()
{
    // Sound form: the cells' links and the map go with the buffers, so no
    // cell is left holding a released buffer.
    for (auto& [buffer, cell] : m_mAssignments) {
        cell->m_pRenderBuffer = nullptr;
        cell->m_nBillboardCount = 0;
        cell->m_bBillboardsStaged = 0;
        CArbInterleavedBuffer* doomed = buffer;
        DestroyBuffer(doomed, "CArborCullEngine::ReleaseRenderBuffers");
    }
    m_mAssignments.clear();
    for (CArbInterleavedBuffer* buffer : m_lFreeBuffers)
        DestroyBuffer(buffer, "CArborCullEngine::ReleaseRenderBuffers");
    m_lFreeBuffers.clear();
    m_iBillboardWalk = m_mAssignments.end();
}
