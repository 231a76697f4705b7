/*
 * Turns a parsed hole file into the structures the course queries at run time, and answers which
 * zone, sand spline or ceiling applies. Load clears the old data, has SHHoleFile_Load parse the
 * file and hands the result to Set, which copies the records into the course lists. The per-hole
 * spline lists, the boundary and the areas are plain pointers into m_splines, so that vector must
 * keep its size once they are taken, and Clear drops them along with it.
 */
#include "Shared/Course/SHHoleData.h"

#include "Core/Surface.h"
#include "PXDebug.h"
#include "Shared/Course/SHHoleFile.h"

#include <cstring>

namespace {

void HoleDataSetSpline(const tSHSplineRecord& r, tSHSpline* s)
{
    s->surface = r.surface;
    s->kind = r.kind;
    s->holes = r.holes;
    s->type = r.type;
    s->centre.Set(r.centre[0], r.centre[1]);
    s->axis1.Set(r.axis1[0], r.axis1[1]);
    s->axis2.Set(r.axis2[0], r.axis2[1]);
    s->size2 = r.sizeAlongSecond;
    s->size1 = r.sizeAlongFirst;
    s->ceiling = r.ceiling;
    s->height2 = r.height2;
    s->level = r.level;
    s->SetPoints(r.points.data(), int32_t(r.points.size()));
}

void HoleDataSetFlyBy(const tSHFlyByRecord& r, int hole, tSHFlyByData* f)
{
    std::vector<tSHFlyByData::tKey> keys(r.keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const tSHFlyByKeyRecord& k = r.keys[i];
        // A key the file did not carry has no values at all.
        if (!k.present)
            continue;
        keys[i].orientation = k.orientation;
        keys[i].heightOffset = k.heightOffset;
        keys[i].fov = k.fov;
        keys[i].time = k.time;
        keys[i].unused = k.extra;
    }
    tSHSpline track;
    HoleDataSetSpline(r.track, &track);
    f->Set(keys, r.duration, r.target, r.baseHeight, track);
    f->SetCurrentTime(0.0f);
    f->SetHole(hole);
}

}  // namespace

void tSHHoleData::Clear()
{
    for (int h = 0; h < kHoleCount; ++h) {
        tHole& hole = m_holes[size_t(h)];
        hole.flyBy.Set({}, 0, pvector(), 0.0f, tSHSpline());
        hole.flyBy.SetCurrentTime(0.0f);
        // Each hole goes back to number 1 here; HoleDataSetFlyBy gives it its real number, h + 1,
        // when Set runs.
        hole.flyBy.SetHole(1);
        hole.splines.clear();
        hole.crowdPoints.clear();
        hole.crowdGroups.clear();
    }
    m_areas.clear();
    m_boundary = nullptr;
    m_splines.clear();
    m_objects.clear();
    m_foliage.clear();
}

void tSHHoleData::Set(const tSHHoleFile& file)
{
    // The loops below append to crowdPoints, the hole lists and m_areas, so without this a second
    // Set would add to the old entries.
    Clear();
    for (int h = 0; h < kHoleCount; ++h) {
        HoleDataSetFlyBy(file.holes[size_t(h)].flyBy, h + 1, &m_holes[size_t(h)].flyBy);
        for (const std::vector<pvector>& group : file.holes[size_t(h)].crowdGroups)
            m_holes[size_t(h)].crowdPoints.insert(m_holes[size_t(h)].crowdPoints.end(), group.begin(), group.end());
        m_holes[size_t(h)].crowdGroups = file.holes[size_t(h)].crowdGroups;
    }
    // Sized in full before any address is taken: growing the vector later could move the splines
    // and leave the hole lists, m_boundary and m_areas dangling.
    m_splines.resize(file.splines.size());
    for (size_t i = 0; i < file.splines.size(); ++i)
        HoleDataSetSpline(file.splines[i], &m_splines[i]);
    for (const tSHSpline& s : m_splines) {
        // Bit 0 is not used: holes = 0x6 has bits 1 and 2 set and puts the spline in m_holes[0]
        // and m_holes[1].
        for (int h = 1; h <= kHoleCount; ++h)
            if (uint32_t(s.holes) & (1u << h))
                m_holes[size_t(h - 1)].splines.push_back(&s);
        // Later type-1 splines are passed over. A type-2 spline past the hundredth stays in
        // m_splines, but GetZone does not look at it.
        if (s.type == 1) {
            if (!m_boundary)
                m_boundary = &s;
        } else if (s.type == 2 && m_areas.size() < size_t(kMaxAreas)) {
            m_areas.push_back(&s);
        }
    }
    m_objects.resize(file.objects.size());
    for (size_t i = 0; i < file.objects.size(); ++i) {
        const tSHObjectRecord& r = file.objects[i];
        tObject& o = m_objects[i];
        o.position.Set(r.position.x, r.position.y, r.position.z);
        o.heading = r.heading;
        o.extra[0] = r.extra[0];
        o.extra[1] = r.extra[1];
        // The 32 bytes may hold no zero at all, so the extra byte at index 32 ends the string.
        std::memcpy(o.name, r.name, kNameBytes);
        o.name[kNameBytes] = 0;
    }
    m_foliage.resize(file.foliage.size());
    for (size_t i = 0; i < file.foliage.size(); ++i) {
        const tSHFoliageRecord& r = file.foliage[i];
        tFoliage& f = m_foliage[i];
        f.position.Set(r.position.x, r.position.y, r.position.z);
        f.rotation = r.rotation;
        f.size = r.size;
        f.distance = r.distance;
        f.lightMask = r.lightMask;
        f.treeType = r.treeType;
    }
}

bool tSHHoleData::Load(const char* path)
{
    // Cleared before reading, so a failed load cannot leave the previous course's data behind.
    Clear();
    tSHHoleFile file;
    if (!SHHoleFile_Load(path, &file))
        return false;
    Set(file);
    const auto flagsOf = [](int32_t id) {
        const tSurface* s = Surface_Get(id);
        return s ? s->flags : 0u;
    };
    for (int h = 1; h <= kHoleCount; ++h) {
        if (m_holes[size_t(h - 1)].splines.empty())
            continue;
        const tSHHoleCheck c = SHHoleFile_CheckHole(file, h, flagsOf);
        if (!c.Complete())
            PXDebug_Printf("Course Error - %s, Tees %d, Fairways %d, Greens %d\n", path, c.tees, c.fairways, c.greens);
    }
    return true;
}

tSHHoleData::tHole* tSHHoleData::GetHole(int number)
{
    return number >= 1 && number <= kHoleCount ? &m_holes[size_t(number - 1)] : nullptr;
}

const tSHHoleData::tHole* tSHHoleData::GetHole(int number) const
{
    return number >= 1 && number <= kHoleCount ? &m_holes[size_t(number - 1)] : nullptr;
}

const tSHSpline* tSHHoleData::FindSplineAt(const pvector& point) const
{
    // The flag and kind tests come first because Contains may have to walk the curve; the point's
    // z plays no part.
    for (const tSHSpline& s : m_splines)
        if (Surface_HasFlags(s.surface, kSurfaceSand) && s.kind != 0 && s.Contains(point.x, point.y))
            return &s;
    return nullptr;
}

int32_t tSHHoleData::GetZone(float x, float y) const
{
    // The boundary is asked first, so a point outside it gives 1 even where a type-2 area covers
    // it.
    if (m_boundary && !m_boundary->Contains(x, y))
        return 1;
    for (const tSHSpline* a : m_areas)
        if (a->Contains(x, y))
            return 2;
    return 0;
}

float tSHHoleData::GetBoundaryCeiling() const
{
    return m_boundary ? m_boundary->ceiling : 0.0f;
}
