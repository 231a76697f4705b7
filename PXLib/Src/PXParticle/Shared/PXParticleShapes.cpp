// The particle generator, the entry reader, and the three assets emitters
// name: collision planes, emission polygon lists and forces.
#include "PXParticle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PXDebug.h"
#include "PXParticleReader.h"
#include "PXRandom.h"
#include "PXTrig.h"

namespace {

// Main thread only, as every emitter.
uint32_t g_particleSeed = 0;

bool ShapesShortEntry(const tPXAsset* asset, const char* what)
{
    PXDebug_Printf("%s %s: the entry ends early or holds a value that is not finite\n", what, asset->GetName());
    return false;
}

}  // namespace

// The seed is the generator's whole state: putting back a value from PXParticle_GetSeed repeats
// the draws that followed it.
void PXParticle_SetSeed(uint32_t seed)
{
    g_particleSeed = seed;
}

uint32_t PXParticle_GetSeed()
{
    return g_particleSeed;
}

// Gives 0 to n - 1. The seed advances even for n = 0, so later draws do not depend on whether n
// was zero. From seed 0 the next seed is 1079528463, whose remainder is 27707; n = 4 then gives 3.
uint32_t PXParticle_RandInt(uint32_t n)
{
    g_particleSeed = g_particleSeed * 1103515245u + 1079528463u;
    return n == 0 ? 0 : (g_particleSeed % 131071u) % n;
}

// Takes the same step on the same seed as PXParticle_RandInt, so the order of calls to either one
// matters. From seed 0 with x = 1 the result is 27707 / 131071, about 0.211; 1 itself is not
// reached.
float PXParticle_RandFloat(float x)
{
    g_particleSeed = g_particleSeed * 1103515245u + 1079528463u;
    return float(g_particleSeed % 131071u) * x / 131071.0f;
}

bool tPXParticleReader::Angle(int32_t* out)
{
    float radians = 0;
    if (!Float(&radians))
        return false;
    // One radian is about 651.9 units and is kept as 651, minus one as -651. Whole turns are not
    // wrapped off. On refusal the output is untouched, though the four bytes are already spent.
    const float units = radians * kPXTrig_RadiansToUnits;
    // Far beyond any turn count a file means: refused rather than overflowed.
    if (std::fabs(units) > 1e9f)
        return false;
    *out = int32_t(units);
    return true;
}

bool tPXParticleReader::Bytes(uint8_t* out, uint32_t n)
{
    // The budget is tested before the read, so a request too large for the entry never touches the
    // file.
    if (m_left < n || PXFile_Read(m_reader.File(), out, n) != n)
        return false;
    m_left -= n;
    return true;
}

bool tPXParticleReader::String(char* buffer, uint32_t size)
{
    tPXFile* file = m_reader.File();
    const uint64_t before = file ? PXFile_GetPosition(file) : 0;
    if (m_left == 0 || !m_reader.ReadString(buffer, size))
        return false;
    // The string's size in the file is known only after reading, so it is measured from the file
    // position. A string that overruns the entry is refused, but by then the buffer is filled and
    // the file position has moved.
    const uint64_t used = PXFile_GetPosition(file) - before;
    if (used > m_left)
        return false;
    m_left -= uint32_t(used);
    return true;
}

// ---------------------------------------------------------------------------
// Planes.

tPXAsset::tType* tPXPlane::Type()
{
    static auto* type = new tPXParticleType<tPXPlane>(kPXPlane_Code, "Plane");
    return type;
}

// Needs the plane's normal set first. The stored edge normal is direction x normal and points
// inward: with normal (0, 0, 1) and an edge along +x through the origin it is (0, -1, 0), so
// points with y <= 0 are inside.
void tPXPlane::AddEdge(const pvector& point, const pvector& direction)
{
    if (edgeCount >= kPXPlane_MaxEdges)
        return;
    pvector d = direction;
    d.Normalize();
    pvector n = d.Cross(normal);
    edgeNormals[edgeCount] = n;
    edgeDistances[edgeCount] = n.Dot(point);
    ++edgeCount;
}

// Tests the edges only, not the distance from the plane. A point on an edge counts as inside, and
// a plane without edges has no bounds at all.
bool tPXPlane::Inside(const pvector& point) const
{
    for (int32_t k = 0; k < edgeCount; ++k)
        if (edgeNormals[k].Dot(point) - edgeDistances[k] < 0.0f)
            return false;
    return true;
}

bool tPXPlane::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    (void)version;
    uint32_t left = size;
    tPXParticleReader in(reader, left);
    pvector loc, nrm;
    float elastic = 0, fric = 0;
    int32_t edges = 0;
    if (!in.Vector(&loc) || !in.Vector(&nrm) || !in.Float(&elastic) || !in.Float(&fric) || !in.Int(&edges) ||
        edges < 0)
        return ShapesShortEntry(this, "Plane");
    // The fields are set only once the whole fixed part has been read, so an entry cut short there
    // leaves the plane as it was. The normal must be in place before the AddEdge calls below.
    location = loc;
    normal = nrm;
    elasticity = elastic;
    friction = fric;
    distance = normal.Dot(location);
    edgeCount = 0;
    for (int32_t k = 0; k < edges; ++k) {
        pvector point, dir;
        if (!in.Vector(&point) || !in.Vector(&dir))
            return ShapesShortEntry(this, "Plane");
        AddEdge(point, dir);  // the plane keeps 4
    }
    return true;
}

// ---------------------------------------------------------------------------
// Polygon lists.

tPXAsset::tType* tPXPolygon::Type()
{
    static auto* type = new tPXParticleType<tPXPolygon>(kPXPolygon_Code, "Polylist");
    return type;
}

void tPXPolygon::FreeData()
{
    // Clearing alone would keep the memory, hence the shrink. With a capacity of 0, AddPolygon
    // adds nothing until Reserve is called again.
    lookup.clear();
    lookup.shrink_to_fit();
    polygons.clear();
    polygons.shrink_to_fit();
    polygonCapacity = 0;
    totalArea = 0;
}

uint32_t tPXPolygon::GetObjectSize()
{
    return uint32_t(88 + lookup.capacity() * sizeof(int16_t) + polygons.capacity() * 144);
}

// Starts a new list: Reserve, then AddPolygon up to n times, then BuildLookup. The lookup is not
// touched here, so it must be rebuilt before a polygon is picked.
void tPXPolygon::Reserve(int32_t n)
{
    polygons.clear();
    polygons.reserve(size_t(n > 0 ? n : 0));
    polygonCapacity = n > 0 ? n : 0;
    totalArea = 0;
}

// The frame an emitter builds from a position and a direction.
void PXParticle_FrameFromDirection(msmatrix* out, const pvector& position, const pvector& direction);

// With three or more corners, both vectors are edges from the origin and their cross product gives
// the axis. Below three, the second vector is itself the axis and edgeB repeats edgeA.
void tPXPolygon::AddPolygon(int32_t corners, const pvector& origin, const pvector& edgeA, const pvector& second)
{
    if (int32_t(polygons.size()) >= polygonCapacity)
        return;
    tRecord r;
    r.corners = corners;
    r.origin = origin;
    r.edgeA = edgeA;
    r.edgeB = corners >= 3 ? second : edgeA;
    pvector axis = corners >= 3 ? edgeA.Cross(second) : second;
    const float length = axis.Length();
    // Edges that are parallel or zero have no cross product to normalise; the axis becomes zero
    // instead of dividing by zero.
    r.axis = length > 0.0f ? axis * (1.0f / length) : pvector(0, 0, 0);
    // This is the polygon's weight in BuildLookup: edge lengths 3 and 4 give 12 for four corners
    // and 6 for three, and a two-corner record weighs its length.
    if (corners == 2)
        r.area = edgeA.Length();
    else if (corners == 3)
        r.area = 0.5f * edgeA.Length() * r.edgeB.Length();
    else
        r.area = edgeA.Length() * r.edgeB.Length();
    PXParticle_FrameFromDirection(&r.frame, origin, r.axis);
    totalArea += r.area;
    polygons.push_back(r);
}

// Fills a table in which a polygon owns entries in proportion to its area, so one even draw picks
// by area. Areas 1 and 3 give 128 entries: 0 to 31 name polygon 0, and 32 to 127 name polygon 1.
void tPXPolygon::BuildLookup()
{
    const int32_t count = int32_t(polygons.size());
    const int32_t size = count * 2 > 128 ? count * 2 : 128;
    lookup.assign(size_t(size), 0);
    if (count == 0)
        return;
    int32_t j = 0, c = 0;
    for (int32_t k = 0; k < size; ++k) {
        lookup[size_t(k)] = int16_t(j);
        ++c;
        const float share = totalArea > 0.0f ? polygons[size_t(j)].area / totalArea * float(size) : 0.0f;
        // A share that is not a number (from an area of NaN or infinity)
        // counts as none; one beyond the table as the whole table.
        const int32_t whole = share >= 0.0f ? int32_t(std::min(share, float(size))) : 0;
        // The entry is written before this test, so a polygon that is reached gets at least one
        // entry however small its share. The last polygon takes whatever rounding leaves over, and
        // j stays within the list.
        if (c >= whole && j < count - 1) {
            ++j;
            c = 0;
        }
    }
}

const tPXPolygon::tRecord* tPXPolygon::PickPolygon() const
{
    if (polygons.empty() || lookup.empty())
        return nullptr;
    // Drawn from PXRandom, not from the seed kept in this file: PXParticle_SetSeed does not repeat
    // the choice of polygon, only the point within it.
    const int32_t entry = lookup[PXRandom_Int(uint32_t(lookup.size()))];
    return &polygons[size_t(entry)];
}

// Mode 2 gives a point on an edge, mode 3 one on the surface, and other modes the polygon's
// origin. The returned frame lives inside the list, so it must not be used after the polygons are
// freed or reserved anew. An empty list gives a zero point and the identity.
const msmatrix* tPXPolygon::RandomPoint(int32_t mode, pvector* out) const
{
    const tRecord* r = PickPolygon();
    if (!r) {
        out->Set(0, 0, 0);
        return PXMatrix_GetIdentity();
    }
    if (mode == 2) {
        // Edge numbers past the fourth have no point of their own: the last edge.
        uint32_t e = PXParticle_RandInt(uint32_t(r->corners > 0 ? r->corners : 0));
        if (e > 3)
            e = 3;
        // The edge is chosen evenly, whatever its length. Edges 0 and 1 start at the origin; edge
        // 2 runs from edgeB's end to edgeA's in a triangle, and opposite edge 0's start in a
        // four-corner shape.
        const float u = PXParticle_RandFloat(1.0f);
        if (e == 0)
            *out = r->origin + r->edgeA * u;
        else if (e == 1)
            *out = r->origin + r->edgeB * u;
        else if (e == 2)
            *out = r->corners > 3 ? r->origin + r->edgeA + r->edgeB * u
                                  : r->origin + r->edgeB + (r->edgeA - r->edgeB) * u;
        else
            *out = r->origin + r->edgeB + r->edgeA * u;
    } else if (mode == 3) {
        float u = PXParticle_RandFloat(1.0f);
        float v = PXParticle_RandFloat(1.0f);
        // Folds the far half of the parallelogram back into the triangle: 0.8 and 0.6 become 0.2
        // and 0.4. For two corners, where both edges are the same, it keeps the point on the
        // segment.
        if (r->corners < 4 && u + v > 1.0f) {
            u = 1.0f - u;
            v = 1.0f - v;
        }
        *out = r->origin + r->edgeA * u + r->edgeB * v;
    } else {
        *out = r->origin;
    }
    return &r->frame;
}

bool tPXPolygon::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    (void)version;
    uint32_t left = size;
    tPXParticleReader in(reader, left);
    int32_t n = 0;
    // Each polygon takes 40 bytes: a count the entry cannot hold is refused
    // before anything is reserved. The lookup keeps 16-bit polygon numbers.
    if (!in.Int(&n) || n < 0 || n > 32767 || uint64_t(n) * 40u > left)
        return ShapesShortEntry(this, "Polylist");
    Reserve(n);
    for (int32_t i = 0; i < n; ++i) {
        int32_t corners = 0;
        pvector origin, edge, second;
        if (!in.Int(&corners) || !in.Vector(&origin) || !in.Vector(&edge) || !in.Vector(&second))
            return ShapesShortEntry(this, "Polylist");
        AddPolygon(corners, origin, edge, second);
    }
    // Has to follow the last AddPolygon, since the shares are fractions of the final total area.
    BuildLookup();
    SetFlags(kKeptLoaded);
    return true;
}

// ---------------------------------------------------------------------------
// Forces.

tPXAsset::tType* tPXForce::Type()
{
    static auto* type = new tPXParticleType<tPXForce>(kPXForce_Code, "Force");
    return type;
}

bool tPXForce::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    (void)version;
    uint32_t left = size;
    tPXParticleReader in(reader, left);
    pvector loc, ax;
    float str = 0, turb = 0, speed = 0, dec = 0;
    int32_t type = 0;
    if (!in.Vector(&loc) || !in.Vector(&ax) || !in.Float(&str) || !in.Int(&type) || !in.Float(&turb) ||
        !in.Float(&speed) || !in.Float(&dec))
        return ShapesShortEntry(this, "Force");
    // Reached only when all the fields were read; a short entry leaves the force unchanged.
    location = loc;
    axis = ax;
    strength = str;
    forceType = type;
    turbulence = turb;
    turbulenceSpeed = speed;
    decay = dec;
    // The direction starts as the axis exactly as read, without being normalised.
    direction = axis;
    return true;
}
