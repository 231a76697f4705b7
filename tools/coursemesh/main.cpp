// coursemesh: the course builder. Turns a small text description of a course
// (extent, grid cell, lights, zones, and per hole its tees, pins, shot
// positions, fairways, greens, bunkers, water and crowds) into the course's
// collision mesh "<name>_collision.col", its description "<name>_info.xml",
// its hole data "<name>_holes.dat" (fly-bys, crowds, area outlines, objects
// and trees standing on it; the trees folder's "ArborList.txt", when present,
// numbers the tree types of the hole data).
// The ground is a procedural heightfield; each pin gets a cup cut into the
// green, plugged on holes with a choice of pins. Around the course's extent a
// surround of rough and then out-of-bounds ground catches shots that leave
// the holes. A description that places anything outside its extent, or two
// cups in one grid cell, is refused and nothing is written.
//
// With --ground, the drawn ground and the lofts along bunkers and ponds go as
// glTF models into a folder for modeltool (WriteDrawnGround, WriteLofts).
//
// Usage: coursemesh <description.txt> <Surfaces_dry.xml> <output folder> [<trees folder>]
//                   [--ground <glTF folder>]

#include "tools/common/ToolWriter.h"
#include "tools/modelgen/GltfDocument.h"

#include "Arbor/Include/ArborRT.h"
#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "Shared/Course/SHHoleFile.h"

#include "PXFileSystems.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct tCircle {
    float x, y, r;
};
// A centre line with `half` the width to either side. The ends are round, because SegmentDistance
// measures to the nearest end point beyond them.
struct tSegment {
    float x0, y0, x1, y1, half;
};
struct tPoint {
    float x, y;
};
// "crowd x y n": n people in a ring around (x, y).
struct tCrowdDesc {
    float x, y;
    int count;
};
// "camera x y dir_x dir_y dir_z sweep range height static_size moving_size
// target_offset fixed": a broadcast camera post on the ground at (x, y); its
// sweep in degrees, the sizes in percent of the screen's height.
struct tCameraDesc {
    float x = 0, y = 0, dx = 0, dy = 0, dz = 0, sweep = 0, range = 0, height = 0, staticSize = 0, movingSize = 0,
          targetOffset = 0;
    int fixed = 0;
};
// "mound x y radius height": a rise of the ground.
struct tMoundDesc {
    float x, y, r, h;
};
// The tee and pin fields hold a copy of the first list entries, or 0 when the lists are empty.
// tCourseBuilder::Build later fills an empty pin list and moves the pins to their cell centres, so
// pin positions read before and after it can differ.
struct tHoleDesc {
    int number = 0, par = 4;
    float teeX = 0, teeY = 0, pinX = 0, pinY = 0;  // the first tee and pin
    std::vector<tPoint> tees, pins, shots;          // every "tee", "pin", "shot" in order
    std::vector<std::pair<std::string, tPoint>> positions;  // "position name x y": named positions
    std::vector<tSegment> fairways;
    std::vector<tCircle> greens, bunkers, waters;
    std::vector<tCrowdDesc> crowds;
    std::vector<tCameraDesc> cameras;
};
// "light <group> <clouds>": a light record of the course description.
struct tLightDesc {
    std::string group, clouds;
};
struct tRect {
    float x0, y0, x1, y1;
};
// A tree ("tree <type> x y [rotation degrees] [size]") or an object
// ("object <model> x y [heading degrees]") standing on the ground.
// Longest model or tree name a placement line may give, its terminator included.
constexpr size_t kCourseMeshNameBytes = 32;

// The angle stays in degrees until BuildHoleFile converts it. The size is read for trees only; an
// object keeps 1.
struct tPlacementDesc {
    bool tree = false;
    std::string name;
    float x = 0, y = 0, angle = 0, size = 1;
};
struct tCourseDesc {
    std::vector<tPlacementDesc> placements;
    std::string name;
    int version = 1;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, cell = 200;
    float surroundRough = 0, surroundBoundary = 0;  // widths beyond the extent
    std::vector<tHoleDesc> holes;
    std::vector<tLightDesc> lights;
    std::vector<tRect> zones;         // "zone x0 y0 x1 y1": areas of type 2
    std::vector<tMoundDesc> mounds;
    float boundaryCeiling = -1.0f;    // "boundary <ceiling>": the out-of-bounds outline; < 0 none
    bool fine = false;                // "fine": flat green and tee cells split in four
};

// A cup's plug is marked with 0x10 << pin in an 8-bit flag field, so three pins use 0x10, 0x20 and
// 0x40.
constexpr int kMaxPositions = 3;  // tees and pins per hole

constexpr float kCupRadius = 5.4f;     // the lip
// Must stay below half a grid cell, since the whole ring lies inside the cell of its pin. The
// smallest cell ReadDescription accepts is 50, which leaves 25 on each side of the centre.
constexpr float kCupRim = 8.0f;        // outer edge of the sloping rim
constexpr float kCupDepth = 10.16f;
constexpr float kRimDrop = 0.5f;
// AddCup counts on sixteen: its side triangles pick ring points 0, 4, 8 and 12, which face the
// cell's sides only with this number.
constexpr int kCupSegments = 16;

// Reads one key per line, with its values behind it. Keys that belong to a hole go to the latest
// "hole" line. The first line that fails ends the read with a message, and `c` is then left partly
// filled, so it must not be used after false.
bool ReadDescription(const char* path, tCourseDesc* c)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "coursemesh: cannot read %s\n", path);
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // The comment is cut off before parsing, so a line holding nothing else yields no key and
        // is skipped. Error messages show the line without its comment.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream s(line);
        std::string key;
        if (!(s >> key))
            continue;
        bool ok = true;
        // Fetched anew for each line, because a "hole" line grows the vector and may move the
        // holes to other memory.
        tHoleDesc* h = c->holes.empty() ? nullptr : &c->holes.back();
        if (key == "course")
            ok = bool(s >> c->name);
        else if (key == "version")
            ok = bool(s >> c->version);
        else if (key == "extent")
            ok = bool(s >> c->x0 >> c->y0 >> c->x1 >> c->y1);
        else if (key == "cell")
            ok = bool(s >> c->cell) && c->cell >= 50.0f;
        else if (key == "surround")
            ok = bool(s >> c->surroundRough >> c->surroundBoundary) && c->surroundRough >= 0.0f &&
                 c->surroundBoundary >= 0.0f;
        else if (key == "light") {
            // The record is stored before `ok` is looked at, here and for the other keys. That
            // does no harm, as a bad line makes the whole read return false.
            tLightDesc l;
            ok = bool(s >> l.group >> l.clouds);
            c->lights.push_back(l);
        } else if (key == "zone") {
            tRect r;
            ok = bool(s >> r.x0 >> r.y0 >> r.x1 >> r.y1) && r.x1 > r.x0 && r.y1 > r.y0;
            c->zones.push_back(r);
        } else if (key == "mound") {
            tMoundDesc m;
            ok = bool(s >> m.x >> m.y >> m.r >> m.h) && std::isfinite(m.x) && std::isfinite(m.y) && m.r > 0.0f &&
                 std::isfinite(m.r) && std::isfinite(m.h);
            c->mounds.push_back(m);
        } else if (key == "fine")
            c->fine = true;
        else if (key == "boundary")
            ok = bool(s >> c->boundaryCeiling) && c->boundaryCeiling >= 0.0f;
        else if (key == "hole") {
            tHoleDesc hole;
            ok = bool(s >> hole.number >> hole.par);
            c->holes.push_back(hole);
        } else if (key == "tree" || key == "object") {
            tPlacementDesc p;
            p.tree = key == "tree";
            // BuildHoleFile copies the name's bytes with no length check of its own, so this limit
            // is the one it rests on. The allowed characters leave out dots and slashes.
            ok = bool(s >> p.name >> p.x >> p.y) && p.name.size() < kCourseMeshNameBytes &&
                 p.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                     std::string::npos;
            // The trailing values are optional: "tree oak 100 200" gives angle 0 and size 1, and a
            // further 90 sets the angle alone. Size must be put back to 1 on failure, since
            // reading text that is no number stores 0, which the check below would refuse. Once
            // the angle fails, the size is not tried.
            if (ok && !(s >> p.angle))
                p.angle = 0;
            else if (ok && p.tree && !(s >> p.size))
                p.size = 1;
            ok = ok && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.angle) && p.size > 0 &&
                 std::isfinite(p.size);
            c->placements.push_back(p);
        } else if (!h) {
            // The keys tested further down all need a hole, so such a line before the first "hole"
            // is refused, as is an unknown key there. Past this point `h` is not null.
            ok = false;
        } else if (key == "tee" || key == "pin" || key == "shot") {
            tPoint p;
            ok = bool(s >> p.x >> p.y);
            std::vector<tPoint>& list = key == "tee" ? h->tees : key == "pin" ? h->pins : h->shots;
            // Tees and pins stop at three, so a fourth is an error; shot positions have no limit.
            ok = ok && (key == "shot" || list.size() < size_t(kMaxPositions));
            // The first tee or pin is also kept in the hole's single fields, which FlyBy uses for
            // its target. This has to come before the push_back, while the list is still empty.
            if (ok && list.empty() && key != "shot")
                (key == "tee" ? h->teeX : h->pinX) = p.x, (key == "tee" ? h->teeY : h->pinY) = p.y;
            list.push_back(p);
        } else if (key == "position") {
            std::string name;
            tPoint p;
            // A name fits the description's 15 characters; the point is finite.
            ok = bool(s >> name >> p.x >> p.y) && !name.empty() && name.size() < 16 && std::isfinite(p.x) &&
                 std::isfinite(p.y);
            h->positions.emplace_back(name, p);
        } else if (key == "camera") {
            tCameraDesc k;
            ok = bool(s >> k.x >> k.y >> k.dx >> k.dy >> k.dz >> k.sweep >> k.range >> k.height >> k.staticSize >>
                      k.movingSize >> k.targetOffset >> k.fixed);
            const float values[] = {k.x, k.y, k.dx, k.dy, k.dz, k.sweep, k.range, k.height, k.staticSize, k.movingSize,
                                    k.targetOffset};
            for (float v : values)
                ok = ok && std::isfinite(v);
            // The direction must not be zero because InfoXml divides by its length. The sweep is
            // in degrees, above 0 and up to a full turn.
            ok = ok && (k.dx != 0.0f || k.dy != 0.0f || k.dz != 0.0f) && k.sweep > 0.0f && k.sweep <= 360.0f;
            h->cameras.push_back(k);
        } else if (key == "crowd") {
            tCrowdDesc k;
            // BuildHoleFile spreads the people by dividing the full circle by this count, so 0 has
            // to be refused here.
            ok = bool(s >> k.x >> k.y >> k.count) && k.count > 0 && k.count <= 100;
            h->crowds.push_back(k);
        }
        else if (key == "fairway") {
            tSegment f;
            ok = bool(s >> f.x0 >> f.y0 >> f.x1 >> f.y1 >> f.half);
            h->fairways.push_back(f);
        } else if (key == "green" || key == "bunker" || key == "water") {
            tCircle k;
            ok = bool(s >> k.x >> k.y >> k.r);
            (key == "green" ? h->greens : key == "bunker" ? h->bunkers : h->waters).push_back(k);
        } else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "coursemesh: %s:%d: cannot read \"%s\"\n", path, lineNo, line.c_str());
            return false;
        }
    }
    // A description without an "extent" line still has four zeros and is caught here. The negated
    // comparisons also refuse a NaN, which a plain x1 <= x0 would let through.
    if (c->name.empty() || !(c->x1 > c->x0) || !(c->y1 > c->y0)) {
        std::fprintf(stderr, "coursemesh: %s needs a course name and an extent\n", path);
        return false;
    }
    return true;
}

// A hole's tees and pins; a hole that names none has one at the origin.
std::vector<tPoint> Tees(const tHoleDesc& h)
{
    // Returned by value. A range-for keeps the temporary list alive, but code that picks out one
    // element has to copy it, as FlyBy does.
    return h.tees.empty() ? std::vector<tPoint>{{h.teeX, h.teeY}} : h.tees;
}
std::vector<tPoint> Pins(const tHoleDesc& h)
{
    // After Build the list is no longer empty, so this default matters only before it, in Build
    // itself and in CheckDescription.
    return h.pins.empty() ? std::vector<tPoint>{{h.pinX, h.pinY}} : h.pins;
}

float Smooth(float t)
{
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3.0f - 2.0f * t);
}

// The ground's base height as a plain function of position, between -310 and 310; at the origin it
// is 120. Greens, tees and ponds take their level from its value at their centre, so code that
// needs such a level can compute it again, as BuildHoleFile does for pond floors.
float Undulation(float x, float y)
{
    return 150.0f * std::sin(x / 9000.0f) + 120.0f * std::cos(y / 7000.0f) + 40.0f * std::sin((x + 2.0f * y) / 3000.0f);
}

float SegmentDistance(const tSegment& f, float x, float y)
{
    const float dx = f.x1 - f.x0, dy = f.y1 - f.y0;
    const float len2 = dx * dx + dy * dy;
    // `t` is the place of the nearest point along the line, 0 at the start and 1 at the end. For a
    // line from (0, 0) to (100, 0) and the point (130, 40) it is 1.3, clamped to 1, and the
    // distance is 50. A line of no length uses its start point.
    float t = len2 > 0 ? ((x - f.x0) * dx + (y - f.y0) * dy) / len2 : 0.0f;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return std::hypot(x - (f.x0 + dx * t), y - (f.y0 + dy * t));
}

class tCourseBuilder {
public:
    // Keeps a reference, so the description must outlive the builder. Build also changes the pins
    // in that description, and Height and SurfaceAt read it afresh on each call.
    explicit tCourseBuilder(const tCourseDesc& c) : m_c(c) {}

    // Applies the features in a fixed order, each to the result so far: mounds over the whole
    // course, then for each hole its greens, tees, bunkers and waters. A later step wins where
    // areas overlap, so changing the order changes the ground.
    float Height(float x, float y) const
    {
        float h = Undulation(x, y);
        // The full height at the centre, half of it at half the radius, nothing from the radius
        // outwards. A mound of radius 1000 and height 200 adds 100 at a distance of 500.
        for (const tMoundDesc& m : m_c.mounds)
            h += m.h * Smooth(1.0f - std::hypot(x - m.x, y - m.y) / m.r);
        for (const tHoleDesc& hole : m_c.holes) {
            for (const tCircle& g : hole.greens) {
                // Greens and their collars are flat, blended into the ground.
                const float d = std::hypot(x - g.x, y - g.y);
                // The weight is 1 up to 200 beyond the green's radius, a half at 600 and 0 from
                // 1000. At full weight the ground is replaced by the base height at the green's
                // centre, so a mound there has no effect.
                const float w = 1.0f - Smooth((d - g.r - 200.0f) / 800.0f);
                h = h * (1.0f - w) + Undulation(g.x, g.y) * w;
            }
            for (const tPoint& tee : Tees(hole)) {
                const float d = std::hypot(x - tee.x, y - tee.y);
                // The same blend for a tee: level up to 400 from its point, half blended at 700,
                // untouched from 1000.
                const float w = 1.0f - Smooth((d - 400.0f) / 600.0f);
                h = h * (1.0f - w) + Undulation(tee.x, tee.y) * w;
            }
            for (const tCircle& b : hole.bunkers) {
                const float d = std::hypot(x - b.x, y - b.y);
                // Digs a bowl 40 deep at the centre that runs out to nothing at the edge. It comes
                // after the flattening, so a bunker close to a green cuts into the level ground
                // around it.
                h -= 40.0f * Smooth(1.0f - d / b.r);
            }
            for (const tCircle& p : hole.waters) {
                const float d = std::hypot(x - p.x, y - p.y);
                // The pond only ever lowers the ground. Its limit is the base height at the centre
                // from 300 beyond the edge, falls to 40 below that at 150 beyond, and is 80 below
                // from the edge inwards, which makes the pond's floor flat where nothing else is
                // lower.
                if (d < p.r + 300.0f)
                    h = std::fmin(h, Undulation(p.x, p.y) - 80.0f * Smooth((p.r + 300.0f - d) / 300.0f));
            }
        }
        return h;
    }

    // The surround's width, whole cells, so the course keeps its vertices.
    float Margin() const { return std::ceil((m_c.surroundRough + m_c.surroundBoundary) / m_c.cell) * m_c.cell; }

    // Surface name by priority: the innermost feature wins.
    const char* SurfaceAt(float x, float y) const
    {
        // The distance beyond the extent on the side passed furthest; inside the extent it is zero
        // or negative. At a corner the larger of the two distances counts, so the surround has
        // square corners.
        const float outside =
            std::fmax(std::fmax(m_c.x0 - x, x - m_c.x1), std::fmax(m_c.y0 - y, y - m_c.y1));
        if (outside > 0.0f)
            return outside < m_c.surroundRough ? "rough" : "boundary";
        // Each kind of feature is tested over all the holes before the next kind, so the green of
        // one hole wins over the bunker of another, whatever the order of the holes.
        for (const tHoleDesc& hole : m_c.holes)
            for (const tCircle& g : hole.greens)
                if (std::hypot(x - g.x, y - g.y) < g.r)
                    return "green";
        for (const tHoleDesc& hole : m_c.holes)
            for (const tCircle& b : hole.bunkers)
                if (std::hypot(x - b.x, y - b.y) < b.r)
                    return "sand";
        for (const tHoleDesc& hole : m_c.holes)
            for (const tCircle& p : hole.waters)
                if (std::hypot(x - p.x, y - p.y) < p.r)
                    return "water";
        for (const tHoleDesc& hole : m_c.holes)
            for (const tPoint& tee : Tees(hole))
                if (std::fabs(x - tee.x) < 500.0f && std::fabs(y - tee.y) < 500.0f)
                    return "tee";
        // Tested after sand, water and tees, so a bunker that reaches into the 150 wide collar of
        // a green stays sand.
        for (const tHoleDesc& hole : m_c.holes)
            for (const tCircle& g : hole.greens)
                if (std::hypot(x - g.x, y - g.y) < g.r + 150.0f)
                    return "fringe";
        for (const tHoleDesc& hole : m_c.holes)
            for (const tSegment& f : hole.fairways)
                if (SegmentDistance(f, x, y) < f.half)
                    return "fairway";
        // The distance inwards to the nearest side of the extent. Ground with no feature on it is
        // deep rough within 2000 of that side.
        const float edge = std::fmin(std::fmin(x - m_c.x0, m_c.x1 - x), std::fmin(y - m_c.y0, m_c.y1 - y));
        if (edge < 2000.0f)
            return "deep_rough";
        return "rough";
    }

    // Needs the surface table loaded first. A missing name ends the program with exit code 1, so
    // callers need not check the result. It is static because AreaSpline uses it without a
    // builder.
    static uint8_t SurfaceId(const char* name)
    {
        const tSurface* s = Surface_FindLoadedByName(name);
        if (!s) {
            std::fprintf(stderr, "coursemesh: the surface table has no \"%s\"\n", name);
            std::exit(1);
        }
        return uint8_t(s->id);
    }

    // Moves the pins to their cells, marks the cells to split, reserves room, then adds the grid's
    // vertices, the cells' triangles and the cups before building the tree. It must run before
    // BuildHoleFile, InfoXml and WriteDrawnGround, which read the moved pins. False when two pins
    // share a cell or the tree cannot be built.
    bool Build(tCollisionData* mesh)
    {
        // A surround of 500 with cells of 200 becomes 3 cells, or 600. The margin is a whole
        // number of cells, so the extent's lower corner falls on a grid vertex.
        const float margin = Margin();
        const float gx0 = m_c.x0 - margin, gy0 = m_c.y0 - margin;
        // Rounded up, so an extent that is not a multiple of the cell is still covered: 1050 with
        // cells of 200 and no margin takes 6 columns, reaching 1200.
        const int nx = int(std::ceil((m_c.x1 + margin - gx0) / m_c.cell));
        const int ny = int(std::ceil((m_c.y1 + margin - gy0) / m_c.cell));
        // Pins sit at the centre of their grid cell so the cup is symmetric.
        std::vector<int> cupCells;
        uint32_t plugs = 0;
        // The pins are changed in the caller's own description, so that the info file and hole
        // data name the place where the cup really is. The object behind the reference must
        // therefore not be const itself.
        for (tHoleDesc& hole : const_cast<std::vector<tHoleDesc>&>(m_c.holes)) {
            if (hole.pins.empty())
                hole.pins = Pins(hole);
            for (tPoint& pin : hole.pins) {
                // With the grid starting at 0 and cells of 200, a pin at 530 is in column 2 and
                // moves to 500. A pin thus shifts by at most half a cell along each axis.
                const int i = int((pin.x - gx0) / m_c.cell), j = int((pin.y - gy0) / m_c.cell);
                pin.x = gx0 + (float(i) + 0.5f) * m_c.cell;
                pin.y = gy0 + (float(j) + 0.5f) * m_c.cell;
                // A cup takes the place of its whole cell, so two in one cell would lie on top of
                // each other.
                for (int c : cupCells)
                    if (c == j * nx + i) {
                        std::fprintf(stderr, "coursemesh: hole %d: a pin at %g %g shares its cup's cell with another\n",
                                     hole.number, double(pin.x), double(pin.y));
                        return false;
                    }
                cupCells.push_back(j * nx + i);
            }
            hole.pinX = hole.pins[0].x;
            hole.pinY = hole.pins[0].y;
            // Only holes with several pins get plugs, one for each pin; the count feeds the
            // reservation below.
            if (hole.pins.size() > 1)
                plugs += uint32_t(hole.pins.size());
        }
        // With "fine", green and tee cells that lie flat are split in four:
        // their new points lie on the flat, so no crack opens towards the
        // cells left whole.
        std::vector<uint8_t> fine(size_t(nx * ny), 0);
        uint32_t fineCells = 0;
        if (m_c.fine)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    // A cup's cell stays whole, because AddCup builds on its four grid corners.
                    if (std::find(cupCells.begin(), cupCells.end(), j * nx + i) != cupCells.end())
                        continue;
                    const float x = gx0 + float(i) * m_c.cell, y = gy0 + float(j) * m_c.cell, h = m_c.cell / 2;
                    const char* surface = SurfaceAt(x + h, y + h);
                    if (std::strcmp(surface, "green") != 0 && std::strcmp(surface, "tee") != 0)
                        continue;
                    const float z = Height(x, y);
                    bool flat = true;
                    // Compares nine points, the corners, the side middles and the centre, with the
                    // first corner. A cell that reaches onto the sloping blend around a tee or
                    // green fails this and stays whole, as a split there could open a gap beside
                    // an unsplit neighbour.
                    for (int b = 0; b <= 2; ++b)
                        for (int a = 0; a <= 2; ++a)
                            flat = flat && std::fabs(Height(x + float(a) * h, y + float(b) * h) - z) < 0.001f;
                    fine[size_t(j * nx + i)] = flat;
                    fineCells += flat;
                }
        const uint32_t gridVertices = uint32_t((nx + 1) * (ny + 1));
        // Each cup has three rings of 16 vertices and one at the centre of its floor, 49 in all; a
        // plug adds one more for its middle.
        const uint32_t cupVertices = uint32_t(cupCells.size()) * (3 * kCupSegments + 1) + plugs;
        // An upper limit: a split cell adds at most five points, four side middles and a centre,
        // and neighbours that are both split share the one between them.
        mesh->AllocVertices(gridVertices + cupVertices + 5 * fineCells);
        // Also an upper limit. A cup makes 6 triangles for each of its 16 segments and 4 at the
        // sides, 100 in all, against 132 reserved. A split cell has 8 triangles where a whole one
        // has 2, hence 6 more.
        mesh->AllocTriangles(uint32_t(nx * ny * 2) + uint32_t(cupCells.size()) * (kCupSegments * 8 + 4) +
                             plugs * kCupSegments + 6 * fineCells);
        // The grid must go in first and row by row, because `vid` works out an index from the row
        // and column alone.
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                const float x = gx0 + float(i) * m_c.cell, y = gy0 + float(j) * m_c.cell;
                mesh->AddVertex(pvector(x, y, Height(x, y)));
            }
        auto vid = [&](int i, int j) { return uint32_t(j * (nx + 1) + i); };
        // Points of the half-cell grid: the whole grid's where both are even.
        std::map<uint64_t, uint32_t> halves;
        // Takes coordinates counted in half cells, so i2 = 5 is the middle of column 2. A point is
        // created on first use and found again afterwards, which makes two split neighbours share
        // the vertices of their common side.
        auto half = [&](int i2, int j2) {
            if (i2 % 2 == 0 && j2 % 2 == 0)
                return vid(i2 / 2, j2 / 2);
            // Row in the upper 32 bits and column in the lower, so each half-cell point has a key
            // of its own.
            const uint64_t key = uint64_t(uint32_t(j2)) << 32 | uint32_t(i2);
            // The count before adding is the index the new vertex will get, so the AddVertex below
            // must follow with no other vertex in between. If the key is already there, emplace
            // changes nothing and returns the old entry.
            auto [at, added] = halves.emplace(key, mesh->GetVertexCount());
            if (added) {
                const float x = gx0 + float(i2) * m_c.cell / 2, y = gy0 + float(j2) * m_c.cell / 2;
                mesh->AddVertex(pvector(x, y, Height(x, y)));
            }
            return at->second;
        };
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                // The cell of a cup is left open here; AddCup fills it after the grid is done.
                bool cup = false;
                for (int c : cupCells)
                    cup |= (c == j * nx + i);
                if (cup)
                    continue;
                if (fine[size_t(j * nx + i)]) {
                    for (int b = 0; b < 2; ++b)
                        for (int a = 0; a < 2; ++a) {
                            const int i2 = 2 * i + a, j2 = 2 * j + b;
                            const float cx = gx0 + (float(i2) + 0.5f) * m_c.cell / 2;
                            const float cy = gy0 + (float(j2) + 0.5f) * m_c.cell / 2;
                            // Each quarter takes the surface at its own centre, so a split cell on
                            // the rim of a green can hold more than one surface. With cells of 200
                            // the samples lie 50 and 150 from the cell's corner.
                            const uint8_t s = SurfaceId(SurfaceAt(cx, cy));
                            const uint32_t v00 = half(i2, j2), v10 = half(i2 + 1, j2), v11 = half(i2 + 1, j2 + 1),
                                           v01 = half(i2, j2 + 1);
                            mesh->AddTriangle(v00, v10, v11, s);
                            mesh->AddTriangle(v00, v11, v01, s);
                        }
                    continue;
                }
                // One sample at the centre decides the surface of both triangles, so outlines in
                // the mesh follow the cells in steps.
                const float cx = gx0 + (float(i) + 0.5f) * m_c.cell, cy = gy0 + (float(j) + 0.5f) * m_c.cell;
                const uint8_t s = SurfaceId(SurfaceAt(cx, cy));
                // Anticlockwise seen from above: normals face up.
                mesh->AddTriangle(vid(i, j), vid(i + 1, j), vid(i + 1, j + 1), s);
                mesh->AddTriangle(vid(i, j), vid(i + 1, j + 1), vid(i, j + 1), s);
            }
        for (const tHoleDesc& hole : m_c.holes)
            for (size_t p = 0; p < hole.pins.size(); ++p) {
                const tPoint& pin = hole.pins[p];
                // The pins already lie at cell centres, so the division ends in .5 and the cast
                // gives back the cell that was left open above.
                const int i = int((pin.x - gx0) / m_c.cell), j = int((pin.y - gy0) / m_c.cell);
                // Holes with a choice of pins plug every cup; the collision
                // ignores the plug of the pin in play (flag 0x10 << pin).
                AddCup(mesh, vid(i, j), vid(i + 1, j), vid(i + 1, j + 1), vid(i, j + 1), pin.x, pin.y,
                       hole.pins.size() > 1 ? int(p) : -1);
            }
        // Has to come last, once all triangles are in the mesh.
        return mesh->BuildTree();
    }

    // The height of the green at the pin as if no cup were cut. The cup's lip lies kRimDrop lower,
    // which InfoXml subtracts itself.
    float PinHeight(const tPoint& pin) const { return Height(pin.x, pin.y); }

private:
    void Triangle(tCollisionData* mesh, uint32_t a, uint32_t b, uint32_t c, uint8_t s)
    {
        const pvector* v = mesh->GetVertices();
        // Twice the signed area seen from above, negative for a clockwise triangle, whose last two
        // corners are then swapped so that it faces up. For (0, 0), (0, 1), (1, 0) it is -1, so
        // the order becomes (0, 0), (1, 0), (0, 1). Callers may thus pass the corners in either
        // order.
        const float z = (v[b].x - v[a].x) * (v[c].y - v[a].y) - (v[b].y - v[a].y) * (v[c].x - v[a].x);
        tCollisionData::tTriangle* t = z >= 0.0f ? mesh->AddTriangle(a, b, c, s) : mesh->AddTriangle(a, c, b, s);
        // Three bits, one for each edge.
        if (t)
            t->edgeFlags = 7;  // the cup is all creases
    }

    // Fills an open grid cell with the green around the cup, a sloping rim, the wall and the
    // floor, plus a plug when `plug` is not negative. The corners must come anticlockwise from the
    // lower left, and the pin must be at the centre of the cell.
    void AddCup(tCollisionData* mesh, uint32_t c00, uint32_t c10, uint32_t c11, uint32_t c01, float px, float py,
                int plug)
    {
        const uint8_t green = SurfaceId("green"), cup = SurfaceId("cup"), rim = SurfaceId("cup_edge");
        // This pointer is used again after vertices have been added, so the array must not move
        // while the cup is built. Build reserves room for all cups beforehand.
        const pvector* v = mesh->GetVertices();
        const float x0 = v[c00].x, y0 = v[c00].y, x1 = v[c11].x, y1 = v[c11].y;
        // The height inside the cell, blended from its four corners. The outer ring takes its
        // heights from this, so it follows the slope of the cell.
        auto bilinear = [&](float x, float y) {
            const float u = (x - x0) / (x1 - x0), w = (y - y0) / (y1 - y0);
            return (v[c00].z * (1 - u) + v[c10].z * u) * (1 - w) + (v[c01].z * (1 - u) + v[c11].z * u) * w;
        };
        const uint32_t base = mesh->GetVertexCount();
        // One height for the whole lip, so the cup itself is level even when its cell is not.
        const float lipZ = bilinear(px, py) - kRimDrop;
        for (int k = 0; k < kCupSegments; ++k) {
            const float a = 6.2831853f * float(k) / float(kCupSegments);
            const float ox = px + kCupRim * std::cos(a), oy = py + kCupRim * std::sin(a);
            mesh->AddVertex(pvector(ox, oy, bilinear(ox, oy)));
        }
        for (int k = 0; k < kCupSegments; ++k) {
            const float a = 6.2831853f * float(k) / float(kCupSegments);
            mesh->AddVertex(pvector(px + kCupRadius * std::cos(a), py + kCupRadius * std::sin(a), lipZ));
        }
        for (int k = 0; k < kCupSegments; ++k) {
            const float a = 6.2831853f * float(k) / float(kCupSegments);
            mesh->AddVertex(pvector(px + kCupRadius * std::cos(a), py + kCupRadius * std::sin(a), lipZ - kCupDepth));
        }
        mesh->AddVertex(pvector(px, py, lipZ - kCupDepth));
        // Follows the order in which the vertices were added: with 16 segments the outer ring
        // starts at base, the lip at base + 16, the floor's ring at base + 32, and the floor's
        // centre is base + 48. Changing the loops above means changing these too.
        const uint32_t outer = base, lip = base + kCupSegments, bottom = base + 2 * kCupSegments;
        const uint32_t centre = base + 3 * kCupSegments;
        const uint32_t corners[4] = {c11, c01, c00, c10};  // at 45, 135, 225, 315 degrees
        // Each step builds one sector from the cell's corner down to the floor. The integer
        // division for `m` gives corner 0 for k from 0 to 3, corner 1 for 4 to 7, and so on, so
        // each corner serves four segments.
        for (int k = 0; k < kCupSegments; ++k) {
            const int n = (k + 1) % kCupSegments;
            // The corner facing this stretch of the ring.
            const int m = (2 * k + 1) * 4 / kCupSegments / 2;
            Triangle(mesh, outer + k, outer + n, corners[m], green);
            Triangle(mesh, outer + k, outer + n, lip + n, rim);
            Triangle(mesh, outer + k, lip + n, lip + k, rim);
            // Walls face the cup's axis.
            const uint32_t a = lip + k, b = lip + n, c = bottom + n, d = bottom + k;
            // Added directly and not through Triangle, because an upright wall has no area seen
            // from above and the sign there would be down to rounding. The corner order here has
            // to be right by itself.
            tCollisionData::tTriangle* t1 = mesh->AddTriangle(a, b, c, cup);
            tCollisionData::tTriangle* t2 = mesh->AddTriangle(a, c, d, cup);
            if (t1)
                t1->edgeFlags = 7;
            if (t2)
                t2->edgeFlags = 7;
            Triangle(mesh, centre, bottom + k, bottom + n, cup);
        }
        // The sectors leave one gap along each side of the cell. For q = 0 the ring point is k =
        // 4, at 90 degrees, and the triangle joins it to the corners at 45 and 135 degrees; q = 3
        // wraps round to k = 0.
        for (int q = 0; q < 4; ++q) {
            // Between two corners: the ring point straight out along the side.
            const int k = (4 + 4 * q) % kCupSegments;
            Triangle(mesh, outer + k, corners[q], corners[(q + 1) % 4], green);
        }
        if (plug < 0)
            return;
        // The plug: the green carried over the cup from the ring's outer edge.
        const uint32_t middle = mesh->GetVertexCount();
        // At the full height of the green, without the rim's drop, so the plug lies flush with the
        // ring around it.
        mesh->AddVertex(pvector(px, py, bilinear(px, py)));
        for (int k = 0; k < kCupSegments; ++k) {
            // The ring already runs anticlockwise, so no check of the order is needed. Triangle is
            // not used because it would mark the plug's edges as creases.
            tCollisionData::tTriangle* t = mesh->AddTriangle(middle, outer + k, outer + (k + 1) % kCupSegments, green);
            // Pin 0 gets 0x10, pin 1 0x20 and pin 2 0x40; WriteDrawnGround turns the flag back
            // into the pin's number.
            if (t)
                t->flags = uint8_t(0x10 << plug);
        }
    }

    const tCourseDesc& m_c;
};

// Writes the vertices, the triangles, the tree and the ground cells in that order, with indices in
// place of the mesh's pointers. The tree must have been built, as its root is used without a
// check. The order and width of the fields are the file format, so a change here needs the same
// change in what reads it.
void WriteCol(const tCollisionData& mesh, tools::ByteWriter* w)
{
    w->U32(kCollisionMagic);
    w->U32(0);
    w->U32(mesh.GetVertexCount());
    for (uint32_t i = 0; i < mesh.GetVertexCount(); ++i) {
        const pvector& v = mesh.GetVertices()[i];
        w->F32(v.x);
        w->F32(v.y);
        w->F32(v.z);
    }
    w->U32(mesh.GetTriangleCount());
    for (uint32_t i = 0; i < mesh.GetTriangleCount(); ++i) {
        const tCollisionData::tTriangle& t = mesh.GetTriangles()[i];
        w->F32(t.plane.x);
        w->F32(t.plane.y);
        w->F32(t.plane.z);
        w->F32(t.plane.w);
        for (const pvector* v : t.v)
            w->U32(mesh.VertexIndex(v));
        w->U8(t.surface);
        w->U8(t.flags);
        w->U8(t.longEdge);
        w->U8(t.edgeFlags);
    }
    struct tWalk {
        // Writes a node before its children and gives the child count first, so a reader can
        // rebuild the tree by the same recursion without any offsets.
        static void Node(const tCollisionData& m, const tCollisionData::tNode* n, tools::ByteWriter* w)
        {
            w->F32(n->box.min.x);
            w->F32(n->box.min.y);
            w->F32(n->box.min.z);
            w->F32(n->box.max.x);
            w->F32(n->box.max.y);
            w->F32(n->box.max.z);
            w->U8(uint8_t(n->depth));
            w->U8(uint8_t(n->childCount));
            w->U32(uint32_t(n->triangles.size()));
            for (const tCollisionData::tTriangle* t : n->triangles)
                w->U32(m.TriangleIndex(t));
            w->U32(0);
            for (int c = 0; c < n->childCount; ++c)
                Node(m, n->children[c], w);
        }
    };
    tWalk::Node(mesh, mesh.GetRoot(), w);
    // The ground search's cells, leaf by leaf in the tree's order, so the
    // game reads them instead of building them.
    std::vector<const tCollisionData::tNode*> leaves;
    // A walk with its own stack. The children are pushed last to first so that the first is taken
    // off next, which gives the leaves in the same order as Node wrote them; the cell data is
    // matched to leaves by that order alone.
    for (std::vector<const tCollisionData::tNode*> walk{mesh.GetRoot()}; !walk.empty();) {
        const tCollisionData::tNode* n = walk.back();
        walk.pop_back();
        if (!n->childCount)
            leaves.push_back(n);
        for (int c = n->childCount - 1; c >= 0; --c)
            walk.push_back(n->children[c]);
    }
    w->U32(kCollisionGroundIndexTag);
    w->U32(uint32_t(leaves.size()));
    for (const tCollisionData::tNode* n : leaves) {
        // A leaf without a grid has just this number, with no cell data behind it.
        w->U32(uint32_t(n->groundGrid));
        if (n->groundGrid <= 0)
            continue;
        // Neither list has its length written in front of it.
        for (uint32_t start : n->groundCellStart)
            w->U32(start);
        for (uint32_t item : n->groundItems)
            w->U32(item);
    }
}

void Point(TiXmlElement* parent, const char* name, float x, float y, float z)
{
    TiXmlElement* e = new TiXmlElement(name);
    // The parent takes ownership of the element. It also becomes the last child, which InfoXml
    // relies on to add a name to it.
    parent->LinkEndChild(e);
    e->SetDoubleAttribute("x", double(x));
    e->SetDoubleAttribute("y", double(y));
    e->SetDoubleAttribute("z", double(z));
}

// The light records a course can name, with every value the course
// description reads; looked up by group. The atmosphere's reference
// direction points straight down, as sunlight from the zenith travels; the
// scattering multipliers keep the air's own Rayleigh coefficients and add a
// little haze (Mie) as the weather thickens.
struct tLightPreset {
    const char* group;
    // The rows of kLightPresets are filled by position, so a field added or moved here needs the
    // same change in each row.
    float sun[3], ambient[4], falloff, diffuse[4], hoffman[3], mie, rayleigh, scatter, haziness;
};
constexpr tLightPreset kLightPresets[] = {
    {"Clear", {-0.4f, -0.3f, -0.87f}, {0.34f, 0.36f, 0.42f, 1.0f}, 0.5f, {1.0f, 0.95f, 0.85f, 1.0f},
     {0.0f, 0.0f, -1.0f}, 0.0002f, 1.0f, 0.8f, 0.15f},
    {"Cloudy", {-0.3f, -0.5f, -0.81f}, {0.44f, 0.45f, 0.48f, 1.0f}, 0.6f, {0.76f, 0.74f, 0.7f, 1.0f},
     {0.0f, 0.0f, -1.0f}, 0.0004f, 1.0f, 0.6f, 0.45f},
    {"Overcast", {-0.1f, -0.2f, -0.97f}, {0.55f, 0.55f, 0.57f, 1.0f}, 0.8f, {0.45f, 0.45f, 0.47f, 1.0f},
     {0.0f, 0.0f, -1.0f}, 0.0008f, 1.0f, 0.4f, 0.8f},
};

// The match is exact, including upper and lower case. Null for an unknown group, which
// CheckDescription turns into a message.
const tLightPreset* FindLightPreset(const std::string& group)
{
    for (const tLightPreset& p : kLightPresets)
        if (group == p.group)
            return &p;
    return nullptr;
}

TiXmlElement* LightXml(const tLightDesc& l)
{
    // Used without a null check: CheckDescription has to have accepted the description before this
    // runs. The returned element belongs to the caller, who links it into the document.
    const tLightPreset& p = *FindLightPreset(l.group);
    TiXmlElement* light = new TiXmlElement("Light");
    light->SetAttribute("name", l.group.c_str());
    light->SetAttribute("group", l.group.c_str());
    light->SetAttribute("clouds", l.clouds.c_str());
    // Links the element before its attributes are set, so the light owns it from the start and
    // nothing has to be freed here.
    auto child = [&](const char* name) {
        TiXmlElement* e = new TiXmlElement(name);
        light->LinkEndChild(e);
        return e;
    };
    auto direction = [](TiXmlElement* e, const float* d) {
        e->SetDoubleAttribute("dir_x", double(d[0]));
        e->SetDoubleAttribute("dir_y", double(d[1]));
        e->SetDoubleAttribute("dir_z", double(d[2]));
    };
    auto colour = [](TiXmlElement* e, const float* c) {
        e->SetDoubleAttribute("r", double(c[0]));
        e->SetDoubleAttribute("g", double(c[1]));
        e->SetDoubleAttribute("b", double(c[2]));
        e->SetDoubleAttribute("a", double(c[3]));
    };
    direction(child("SunDirection"), p.sun);
    TiXmlElement* ambient = child("SunAmbient");
    colour(ambient, p.ambient);
    ambient->SetDoubleAttribute("falloff", double(p.falloff));
    colour(child("SunDiffuse"), p.diffuse);
    TiXmlElement* hoffman = child("Hoffman");
    direction(hoffman, p.hoffman);
    hoffman->SetDoubleAttribute("mie", double(p.mie));
    hoffman->SetDoubleAttribute("rayleigh", double(p.rayleigh));
    hoffman->SetDoubleAttribute("scatter", double(p.scatter));
    hoffman->SetDoubleAttribute("haziness", double(p.haziness));
    return light;
}

// Must run after Build: it reads the pins from the list directly, with no default for an empty
// one, and takes the ground heights from the finished mesh. Document order follows the
// description, so the first tee and pin named come first.
std::string InfoXml(const tCourseDesc& c, const tCourseBuilder& b, const tCollisionData& mesh)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* course = new TiXmlElement("Course");
    doc.LinkEndChild(course);
    course->SetAttribute("name", c.name.c_str());
    course->SetAttribute("version", c.version);
    // A description without lights gets one default record, with a sun direction and nothing else.
    // BuildHoleFile matches this by giving the trees a mask for one light.
    if (c.lights.empty()) {
        TiXmlElement* light = new TiXmlElement("Light");
        course->LinkEndChild(light);
        light->SetAttribute("name", "Midday");
        light->SetAttribute("group", "Clear");
        light->SetAttribute("clouds", "fair");
        TiXmlElement* sun = new TiXmlElement("SunDirection");
        light->LinkEndChild(sun);
        sun->SetDoubleAttribute("dir_x", -0.4);
        sun->SetDoubleAttribute("dir_y", -0.3);
        sun->SetDoubleAttribute("dir_z", -0.87);
    }
    for (const tLightDesc& l : c.lights)
        course->LinkEndChild(LightXml(l));
    TiXmlElement* holes = new TiXmlElement("Holes");
    course->LinkEndChild(holes);
    for (const tHoleDesc& h : c.holes) {
        TiXmlElement* hole = new TiXmlElement("Hole");
        holes->LinkEndChild(hole);
        hole->SetAttribute("number", h.number);
        hole->SetAttribute("par", h.par);
        for (const tPoint& tee : Tees(h))
            Point(hole, "Tee", tee.x, tee.y, mesh.GetGroundHeight(pvector(tee.x, tee.y, 0)));
        // Uses the height function and not the mesh, because the mesh has the cup's floor, and
        // perhaps a plug, at this point. The result is the level of the lip on a flat green.
        for (const tPoint& pin : h.pins)
            Point(hole, "Pin", pin.x, pin.y, b.PinHeight(pin) - kRimDrop);
        for (const tPoint& shot : h.shots)
            Point(hole, "Shot", shot.x, shot.y, mesh.GetGroundHeight(pvector(shot.x, shot.y, 0)));
        for (const auto& [name, at] : h.positions) {
            Point(hole, "Position", at.x, at.y, mesh.GetGroundHeight(pvector(at.x, at.y, 0)));
            // The last child is the "Position" element that Point has just linked, so nothing may
            // be added between the two lines.
            static_cast<TiXmlElement*>(hole->LastChild())->SetAttribute("name", name.c_str());
        }
        TiXmlElement* cams = new TiXmlElement("Cameras");
        hole->LinkEndChild(cams);
        cams->SetAttribute("count", int(h.cameras.size()));
        for (const tCameraDesc& k : h.cameras) {
            TiXmlElement* cam = new TiXmlElement("Camera");
            cams->LinkEndChild(cam);
            cam->SetDoubleAttribute("loc_x", double(k.x));
            cam->SetDoubleAttribute("loc_y", double(k.y));
            cam->SetDoubleAttribute("loc_z", double(mesh.GetGroundHeight(pvector(k.x, k.y, 0))));
            // Above zero, since ReadDescription refuses a direction of three zeros. A direction of
            // 3, 4, 0 has length 5 and is written as 0.6, 0.8, 0.
            const float length = std::sqrt(k.dx * k.dx + k.dy * k.dy + k.dz * k.dz);
            cam->SetDoubleAttribute("dir_x", double(k.dx / length));
            cam->SetDoubleAttribute("dir_y", double(k.dy / length));
            cam->SetDoubleAttribute("dir_z", double(k.dz / length));
            // Degrees to radians: 90 becomes about 1.5708.
            cam->SetDoubleAttribute("sweep", double(k.sweep * 3.14159265f / 180.0f));
            cam->SetDoubleAttribute("range", double(k.range));
            cam->SetDoubleAttribute("height", double(k.height));
            cam->SetDoubleAttribute("static_size", double(k.staticSize));
            cam->SetDoubleAttribute("moving_size", double(k.movingSize));
            cam->SetDoubleAttribute("target_offset", double(k.targetOffset));
            cam->SetAttribute("fixed", k.fixed);
        }
    }
    TiXmlPrinter printer;
    printer.SetIndent("  ");
    doc.Accept(&printer);
    return printer.Str();
}

// Outlines on the ground as chains of cubic Bézier segments, counter-clockwise
// seen from above, the last point equal to the first.
void AddLine(std::vector<pvector2>* pts, float ax, float ay, float bx, float by)
{
    // The start is added for the first piece only; later pieces begin at the last point already
    // there. A chain of n pieces has 3n + 1 points, and each call must start where the one before
    // ended.
    if (pts->empty())
        pts->push_back(pvector2(ax, ay));
    // The two inner points at a third and two thirds of the way make the cubic a straight line
    // passed at an even pace.
    pts->push_back(pvector2(ax + (bx - ax) / 3.0f, ay + (by - ay) / 3.0f));
    pts->push_back(pvector2(ax + 2.0f * (bx - ax) / 3.0f, ay + 2.0f * (by - ay) / 3.0f));
    pts->push_back(pvector2(bx, by));
}

// A quarter circle about (cx, cy) from direction u to u turned left.
void AddQuarter(std::vector<pvector2>* pts, float cx, float cy, float ux, float uy, float r)
{
    // The length of the inner handles as a share of the radius, with which a cubic segment follows
    // a quarter circle closely.
    constexpr float k = 0.5522848f;
    // `v` is `u` turned left by 90 degrees, so (1, 0) becomes (0, 1). `u` must have length 1.
    const float vx = -uy, vy = ux;
    if (pts->empty())
        pts->push_back(pvector2(cx + ux * r, cy + uy * r));
    pts->push_back(pvector2(cx + (ux + k * vx) * r, cy + (uy + k * vy) * r));
    pts->push_back(pvector2(cx + (vx + k * ux) * r, cy + (vy + k * uy) * r));
    pts->push_back(pvector2(cx + vx * r, cy + vy * r));
}

std::vector<pvector2> CircleOutline(const tCircle& c)
{
    std::vector<pvector2> pts;
    AddQuarter(&pts, c.x, c.y, 1, 0, c.r);
    AddQuarter(&pts, c.x, c.y, 0, 1, c.r);
    AddQuarter(&pts, c.x, c.y, -1, 0, c.r);
    AddQuarter(&pts, c.x, c.y, 0, -1, c.r);
    // Copies the first point so that the outline closes exactly, whatever the rounding in the last
    // quarter.
    pts.back() = pts.front();
    return pts;
}

// Anticlockwise only if x0 < x1 and y0 < y1. The last line ends at the very values the first began
// with, so no closing copy is needed.
std::vector<pvector2> RectOutline(float x0, float y0, float x1, float y1)
{
    std::vector<pvector2> pts;
    AddLine(&pts, x0, y0, x1, y0);
    AddLine(&pts, x1, y0, x1, y1);
    AddLine(&pts, x1, y1, x0, y1);
    AddLine(&pts, x0, y1, x0, y0);
    return pts;
}

// The points within `half` of a fairway's centre line.
std::vector<pvector2> StadiumOutline(const tSegment& f)
{
    const float len = std::hypot(f.x1 - f.x0, f.y1 - f.y0);
    // A fairway of no length gets the direction (1, 0), which turns the outline into a circle and
    // avoids a division by zero.
    const float dx = len > 0 ? (f.x1 - f.x0) / len : 1.0f, dy = len > 0 ? (f.y1 - f.y0) / len : 0.0f;
    const float nx = -dy, ny = dx;  // left of the way from start to end
    const float h = f.half;
    std::vector<pvector2> pts;
    // Runs along the right side, round the end, back along the left side and round the start. For
    // a fairway from (0, 0) to (1000, 0) with half width 100 it goes from (0, -100) to (1000,
    // -100), round to (1000, 100), back to (0, 100) and round to the beginning.
    AddLine(&pts, f.x0 - nx * h, f.y0 - ny * h, f.x1 - nx * h, f.y1 - ny * h);
    AddQuarter(&pts, f.x1, f.y1, -nx, -ny, h);
    AddQuarter(&pts, f.x1, f.y1, dx, dy, h);
    AddLine(&pts, f.x1 + nx * h, f.y1 + ny * h, f.x0 + nx * h, f.y0 + ny * h);
    AddQuarter(&pts, f.x0, f.y0, nx, ny, h);
    AddQuarter(&pts, f.x0, f.y0, -dx, -dy, h);
    pts.back() = pts.front();
    return pts;
}

// An area spline over an outline: its box is the outline's, axis-aligned.
tSHSplineRecord AreaSpline(std::vector<pvector2> pts, const char* surface, int32_t holes, int32_t type)
{
    tSHSplineRecord s;
    s.surface = tCourseBuilder::SurfaceId(surface);
    s.kind = 1;
    s.holes = holes;
    s.type = type;
    // The box is taken over the inner curve points too. A cubic stays within the hull of its
    // points, so the box holds the whole curve, though it can be slightly larger than a slanting
    // fairway. `pts` must not be empty.
    float x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
    for (const pvector2& p : pts) {
        x0 = std::fmin(x0, p.x);
        x1 = std::fmax(x1, p.x);
        y0 = std::fmin(y0, p.y);
        y1 = std::fmax(y1, p.y);
    }
    s.centre[0] = 0.5f * (x0 + x1);
    s.centre[1] = 0.5f * (y0 + y1);
    s.axis1[0] = 1;
    s.axis2[1] = 1;
    // Full widths, not halves: a circle of radius 500 gives 1000 in both directions.
    s.sizeAlongFirst = x1 - x0;
    s.sizeAlongSecond = y1 - y0;
    s.points = std::move(pts);
    return s;
}

// The hole's fly-by: up the line from the first tee to the green, high
// enough to clear the ground everywhere along it, looking at the first pin.
tSHFlyByRecord FlyBy(const tHoleDesc& h, const tCollisionData& mesh, const tCourseBuilder& b)
{
    tSHFlyByRecord f;
    const tPoint tee = Tees(h)[0];
    // The centre of the first green, or the first pin when the hole has no green.
    const tPoint end = h.greens.empty() ? tPoint{h.pinX, h.pinY} : tPoint{h.greens[0].x, h.greens[0].y};
    std::vector<pvector2> line;
    AddLine(&line, tee.x, tee.y, end.x, end.y);
    // AreaSpline is borrowed to fill the points and the box; its surface is then cleared, as this
    // is a path and no area. The surface table still needs a "rough" for the call to succeed.
    f.track = AreaSpline(line, "rough", 0, 0);
    f.track.surface = 0;
    float top = -1e30f;
    // Looks at 201 evenly spaced points, both ends included, and keeps the highest ground. A
    // narrow rise between two samples can be missed; the 1000 added below leaves room for it.
    for (int i = 0; i <= 200; ++i) {
        const float t = float(i) / 200.0f;
        top = std::fmax(top, mesh.GetGroundHeight(pvector(tee.x + (end.x - tee.x) * t, tee.y + (end.y - tee.y) * t, 0)));
    }
    // A highest point of 312.4 gives 1313.
    f.baseHeight = std::ceil(top) + 1000.0f;
    f.duration = 8000;
    f.target = pvector(h.pinX, h.pinY, b.PinHeight(tPoint{h.pinX, h.pinY}));
    tSHFlyByKeyRecord start, finish;
    start.heightOffset = 1800;
    start.fov = 50;
    // The last key must fall at the end of the flight, so it takes the duration and does not
    // repeat the number.
    finish.time = f.duration;
    finish.heightOffset = 400;
    finish.fov = 40;
    f.keys = {start, finish};
    return f;
}

// The tree list of the trees folder ("ArborList.txt", one name a line); the
// foliage's tree types index it.
std::vector<std::string> ReadTreeList(const char* folder)
{
    std::vector<std::string> names;
    std::vector<uint8_t> bytes;
    const std::string path = folder ? std::string(folder) + "/ArborList.txt" : std::string();
    // The list is optional: without a folder or the file the result is empty and no message
    // appears. The test for the file comes first because ReadFile would complain on stderr.
    if (!folder || !std::filesystem::exists(path) || !tools::ReadFile(path, &bytes))
        return names;
    std::string name;
    for (uint8_t c : bytes) {
        // Either character ends a name and empty names are dropped, so both kinds of line ending
        // work. A blank line takes up no number, and the names after it keep counting without a
        // gap.
        if (c == '\r' || c == '\n') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
        } else {
            name += char(c);
        }
    }
    // The last name when the file does not end in a line break.
    if (!name.empty())
        names.push_back(name);
    return names;
}

// The distance from a point to the edge of the nearest fairway or green of any hole, 0 when inside
// one. Tees, bunkers and ponds do not count. A course with neither fairways nor greens gives 1e9.
float DistanceToPlay(const tCourseDesc& c, float x, float y)
{
    float d = 1e9f;
    for (const tHoleDesc& h : c.holes) {
        for (const tSegment& f : h.fairways)
            d = std::fmin(d, SegmentDistance(f, x, y) - f.half);
        for (const tCircle& g : h.greens)
            d = std::fmin(d, std::hypot(x - g.x, y - g.y) - g.r);
    }
    return std::fmax(d, 0.0f);
}

// Needs a description that passed CheckDescription and a mesh from Build. Areas go out hole by
// hole, then the boundary, then the zones. False only when a tree is missing from the list in the
// trees folder; `out` is then partly filled.
bool BuildHoleFile(const tCourseDesc& c, const tCourseBuilder& b, const tCollisionData& mesh, const char* treeFolder,
                   tSHHoleFile* out)
{
    out->version = 3;
    for (const tHoleDesc& h : c.holes) {
        // CheckDescription has made sure that the number is within range and used once, so the
        // index is valid and no record is written twice.
        tSHHoleRecord& hole = out->holes[size_t(h.number - 1)];
        hole.version = 2;
        hole.flyBy = FlyBy(h, mesh, b);
        for (const tCrowdDesc& k : h.crowds) {
            std::vector<pvector> group;
            for (int i = 0; i < k.count; ++i) {
                // Spaces the people evenly: four stand at 0, 90, 180 and 270 degrees.
                // CheckDescription uses the same 300 to keep the ring inside the extent, so the
                // two must change together.
                const float a = 6.2831853f * float(i) / float(k.count);
                const float x = k.x + 300.0f * std::cos(a), y = k.y + 300.0f * std::sin(a);
                group.push_back(pvector(x, y, mesh.GetGroundHeight(pvector(x, y, 0))));
            }
            hole.crowdGroups.push_back(std::move(group));
        }
        // One bit for each hole, at the position of its number: hole 1 gives 2 and hole 18 gives
        // 262144. Areas that belong to the whole course carry 0.
        const int32_t mask = int32_t(1u << h.number);
        // The same square of 500 to each side that SurfaceAt uses for the tee surface.
        for (const tPoint& tee : Tees(h))
            out->splines.push_back(AreaSpline(RectOutline(tee.x - 500, tee.y - 500, tee.x + 500, tee.y + 500), "tee", mask, 0));
        for (const tSegment& f : h.fairways)
            out->splines.push_back(AreaSpline(StadiumOutline(f), "fairway", mask, 0));
        for (const tCircle& g : h.greens)
            out->splines.push_back(AreaSpline(CircleOutline(g), "green", mask, 0));
        for (const tCircle& k : h.bunkers)
            out->splines.push_back(AreaSpline(CircleOutline(k), "sand", mask, 0));
        for (const tCircle& w : h.waters) {
            tSHSplineRecord pond = AreaSpline(CircleOutline(w), "water", mask, 0);
            // Below the lowest point of the bank, above the pond's floor.
            float bank = 1e30f;
            // Samples the ground 300 beyond the water's edge, where Height stops lowering it for
            // the pond.
            for (int k = 0; k < 64; ++k) {
                const float a = 6.2831853f * float(k) / 64.0f;
                bank = std::fmin(bank, mesh.GetGroundHeight(pvector(w.x + (w.r + 300.0f) * std::cos(a),
                                                                    w.y + (w.r + 300.0f) * std::sin(a), 0)));
            }
            // Repeats the pond depth from Height, so the 80 has to stay equal in both places.
            const float floor = Undulation(w.x, w.y) - 80.0f;
            // Normally 60 above the floor, lowered to stay 10 below the bank, but at least 5 above
            // the floor. With a floor at 20, a bank at 200 gives 80, a bank at 75 gives 65, and a
            // bank at 15 gives 25, where the floor wins over the bank.
            pond.level = std::fmax(std::fmin(floor + 60.0f, bank - 10.0f), floor + 5.0f);
            out->splines.push_back(std::move(pond));
        }
    }
    if (c.boundaryCeiling >= 0.0f) {
        // The outline runs where the surround's rough ends, the same width at which SurfaceAt
        // changes to "boundary".
        const float m = c.surroundRough;
        tSHSplineRecord boundary = AreaSpline(RectOutline(c.x0 - m, c.y0 - m, c.x1 + m, c.y1 + m), "rough", 0,
                                              kSHSplineTypeBoundary);
        boundary.ceiling = c.boundaryCeiling;
        out->splines.push_back(std::move(boundary));
    }
    for (const tRect& z : c.zones)
        out->splines.push_back(AreaSpline(RectOutline(z.x0, z.y0, z.x1, z.y1), "deep_rough", 0, kSHSplineTypeArea2));
    std::vector<std::string> trees = ReadTreeList(treeFolder);
    // Remembered now, because without a list `trees` fills up from the description below and would
    // no longer be empty.
    const bool listed = !trees.empty();
    // One bit for each light of the course: three lights give 7. With none it is 1, for the
    // default light that InfoXml writes.
    const int32_t lightMask = c.lights.empty() ? 1 : int32_t((1u << c.lights.size()) - 1);
    for (const tPlacementDesc& p : c.placements) {
        const pvector at(p.x, p.y, mesh.GetGroundHeight(pvector(p.x, p.y, 0)));
        if (!p.tree) {
            tSHObjectRecord o;
            std::memcpy(o.name, p.name.data(), p.name.size());
            o.position = at;
            // Degrees to radians, as for the trees below.
            o.heading = p.angle * 0.017453292f;
            out->objects.push_back(o);
            continue;
        }
        // The type is the name's place in the list. Without a list file the names are numbered by
        // first use, so oak, pine, oak become 0, 1, 0; with one, an unknown name is an error.
        size_t type = 0;
        while (type < trees.size() && trees[type] != p.name)
            ++type;
        if (type == trees.size()) {
            if (listed) {
                std::fprintf(stderr, "coursemesh: tree \"%s\" is not in the tree list\n", p.name.c_str());
                return false;
            }
            trees.push_back(p.name);
        }
        tSHFoliageRecord f;
        f.treeType = int32_t(type);
        f.position = at;
        f.rotation = p.angle * 0.017453292f;
        f.size = p.size;
        f.lightMask = lightMask;
        f.distance = DistanceToPlay(c, p.x, p.y);
        out->foliage.push_back(f);
    }
    return true;
}

// Everything the description places lies inside its extent, every light
// names a known group and every hole number is 1-18 and unique; else a message.
bool CheckDescription(const tCourseDesc& c)
{
    // Holds one message at most. `inside` sets it only while it is empty, so the first misplaced
    // item is kept, whereas a bad hole number or light group replaces what is there.
    std::string bad;
    auto inside = [&](float x, float y, float r, const char* what, int hole) {
        // The radius counts, so a green must fit as a whole and not just with its centre. Written
        // as a negation so that a NaN is treated as outside.
        if (!(x - r >= c.x0 && x + r <= c.x1 && y - r >= c.y0 && y + r <= c.y1) && bad.empty())
            bad = std::string(what) + " at " + std::to_string(int(x)) + " " + std::to_string(int(y)) +
                  (hole ? " (hole " + std::to_string(hole) + ")" : std::string()) + " lies outside the extent";
    };
    std::vector<int> numbers;
    for (const tHoleDesc& h : c.holes) {
        if (h.number < 1 || h.number > kSHHoleCount || std::find(numbers.begin(), numbers.end(), h.number) != numbers.end())
            bad = "hole " + std::to_string(h.number) + " is not a hole 1-18 of its own";
        numbers.push_back(h.number);
        for (const tPoint& p : Tees(h))
            inside(p.x, p.y, 0, "a tee", h.number);
        for (const tPoint& p : Pins(h))
            inside(p.x, p.y, 0, "a pin", h.number);
        for (const tPoint& p : h.shots)
            inside(p.x, p.y, 0, "a shot position", h.number);
        // Checks the ends of the centre line only; the width of a fairway may reach over the
        // extent.
        for (const tSegment& f : h.fairways) {
            inside(f.x0, f.y0, 0, "a fairway", h.number);
            inside(f.x1, f.y1, 0, "a fairway", h.number);
        }
        for (const std::vector<tCircle>* list : {&h.greens, &h.bunkers, &h.waters})
            for (const tCircle& k : *list)
                inside(k.x, k.y, k.r, list == &h.greens ? "a green" : list == &h.bunkers ? "a bunker" : "water", h.number);
        for (const tCrowdDesc& k : h.crowds)
            inside(k.x, k.y, 300, "a crowd", h.number);
        for (const tCameraDesc& k : h.cameras)
            inside(k.x, k.y, 0, "a camera", h.number);
    }
    for (const tPlacementDesc& p : c.placements)
        inside(p.x, p.y, 0, p.tree ? "a tree" : "an object", 0);
    // Two opposite corners are enough, as ReadDescription has already made sure that the first
    // lies below the second on both axes.
    for (const tRect& z : c.zones) {
        inside(z.x0, z.y0, 0, "a zone", 0);
        inside(z.x1, z.y1, 0, "a zone", 0);
    }
    for (const tLightDesc& l : c.lights)
        if (!FindLightPreset(l.group))
            bad = "no light group \"" + l.group + "\" (Clear, Cloudy, Overcast)";
    if (!bad.empty())
        std::fprintf(stderr, "coursemesh: %s: %s\n", c.name.c_str(), bad.c_str());
    return bad.empty();
}

// The drawn ground: the collision mesh's own triangles, one glTF model each
// for the tiles "square<n>" (12,800 cm squares from -100,000, n = row * 16 +
// column; one primitive per surface, its material named after the surface),
// the sand of each tile "bunker<n>" and each cup plug "hole<hole>_<pin>" (the
// triangles of pin flag 0x10 << pin). Written as "<name>.gltf" into `folder`
// with the list of names in "models.txt", for modeltool.
constexpr float kTileSize = 12800.0f, kTileOrigin = -100000.0f;
constexpr int kTilesPerRow = 16;

// Adds up normals, sorts the triangles by model and surface, then writes one file for each model.
// It reads the pins as Build left them. The first failure returns false and leaves the files
// already written in place.
bool WriteDrawnGround(const tCourseDesc& c, const tCollisionData& mesh, const std::string& folder)
{
    const pvector* v = mesh.GetVertices();
    // Smooth normals: the triangles' unit normals summed at their corners.
    std::vector<pvector> normals(mesh.GetVertexCount());
    // Each triangle counts the same, whatever its size; the sum is scaled to length 1 when a
    // vertex is written. Normals are kept by mesh vertex, so shading runs on without a seam across
    // surfaces and tiles.
    for (uint32_t i = 0; i < mesh.GetTriangleCount(); ++i) {
        const tCollisionData::tTriangle& t = mesh.GetTriangles()[i];
        for (const pvector* corner : t.v)
            normals[mesh.VertexIndex(corner)] += pvector(t.plane.x, t.plane.y, t.plane.z);
    }
    // Model name -> surface name -> triangles.
    std::map<std::string, std::map<std::string, std::vector<uint32_t>>> models;
    for (uint32_t i = 0; i < mesh.GetTriangleCount(); ++i) {
        const tCollisionData::tTriangle& t = mesh.GetTriangles()[i];
        // The triangle's middle decides its tile, so a triangle across a tile border goes to one
        // tile only and is not drawn twice.
        const float cx = (t.v[0]->x + t.v[1]->x + t.v[2]->x) / 3.0f, cy = (t.v[0]->y + t.v[1]->y + t.v[2]->y) / 3.0f;
        const tSurface* surface = Surface_Get(t.surface);
        const std::string surfaceName = surface ? surface->name : "rough";
        char name[32];
        // AddCup gives plugs a flag, and this is how they are told apart from the ground. 0x20,
        // for example, stops the loop at pin 1; a flag that matches no pin leaves 4.
        if (t.flags) {
            int pin = 0;
            while (pin < 4 && t.flags != (0x10 << pin))
                ++pin;
            // The hole whose pin of that number is nearest.
            int hole = 0;
            // The flag holds the pin's number but not its hole, so the hole is found by distance.
            // Only holes with a pin of that number are considered.
            float best = 1e30f;
            for (const tHoleDesc& h : c.holes)
                if (size_t(pin) < h.pins.size()) {
                    const float d = std::hypot(cx - h.pins[size_t(pin)].x, cy - h.pins[size_t(pin)].y);
                    if (d < best)
                        best = d, hole = h.number;
                }
            std::snprintf(name, sizeof(name), "hole%02d_%d", hole, pin);
        } else {
            // A triangle at x = 5000 and y = 0 gives column 8 (105000 / 12800 = 8.2) and row 7
            // (7.8), so the tile is 7 * 16 + 8 = 120. Ground beyond the tiles is clamped into the
            // outermost ones.
            const int tx = std::clamp(int(std::floor((cx - kTileOrigin) / kTileSize)), 0, kTilesPerRow - 1);
            const int ty = std::clamp(int(std::floor((cy - kTileOrigin) / kTileSize)), 0, kTilesPerRow - 1);
            std::snprintf(name, sizeof(name), surfaceName == "sand" ? "bunker%02d" : "square%02d", ty * kTilesPerRow + tx);
        }
        models[name][surfaceName].push_back(i);
    }
    std::filesystem::create_directories(folder);
    std::string list;
    for (const auto& [name, surfaces] : models) {
        modelgen::GltfDocument doc;
        std::vector<modelgen::Part> parts;
        for (const auto& [surfaceName, triangles] : surfaces) {
            modelgen::Part part;
            part.material = doc.Material(surfaceName, {0.5f, 0.5f, 0.5f, 1.0f});
            // Maps a mesh vertex to its place in this part, so corners shared by triangles are
            // stored once. A vertex on the border between two surfaces appears in both parts.
            std::map<uint32_t, uint16_t> local;
            for (uint32_t i : triangles)
                for (const pvector* corner : mesh.GetTriangles()[i].v) {
                    const uint32_t k = mesh.VertexIndex(corner);
                    auto [at, added] = local.emplace(k, uint16_t(part.vertices.size()));
                    if (added) {
                        // Indices have 16 bits, so 65535 is the last usable one. The check comes
                        // before the vertex is added, and the index that wrapped round to 0 in the
                        // map is not used, as the function returns.
                        if (part.vertices.size() >= 65536) {
                            std::fprintf(stderr, "coursemesh: %s: more than 65,536 vertices of \"%s\"\n", name.c_str(),
                                         surfaceName.c_str());
                            return false;
                        }
                        pvector n = normals[k];
                        n.Normalize();
                        modelgen::Vertex vertex;
                        // z up in centimetres to the glTF's y up in metres.
                        vertex.position = {v[k].x / 100.0f, v[k].z / 100.0f, -v[k].y / 100.0f};
                        vertex.normal = {n.x, n.z, -n.y};
                        // Texture coordinates come from the position on the course and repeat
                        // every 400 cm, so the pattern carries on from one tile to the next.
                        vertex.u = v[k].x / 400.0f;
                        vertex.v = v[k].y / 400.0f;
                        part.vertices.push_back(vertex);
                    }
                    part.indices.push_back(at->second);
                }
            parts.push_back(std::move(part));
        }
        const int m = doc.AddMesh(name, parts);
        if (m < 0)
            return false;
        doc.AddNode(name, -1, {}, m);
        if (!doc.Write(folder + "/" + name + ".gltf"))
            return false;
        // A name enters the list only once its file is written, and the list itself is written
        // last. The map keeps the names sorted, so the order does not depend on that of the
        // triangles.
        list += name + "\n";
    }
    return tools::WriteFile(folder + "/models.txt", std::vector<uint8_t>(list.begin(), list.end()));
}

// The course's lofts: rings laid on the ground along each bunker's edge
// ("sandedge<n>" just inside it, "sandlip<n>" a raised lip just outside) and
// each pond's ("wateredge<n>" inside, "waterbank<n>" outside), numbered over
// the course. Each a glTF model of one coloured material, written into
// `folder` with the list of names in "lofts.txt", for modeltool.
struct tLoftRing {
    // The start of the model's name, followed by the bunker's or pond's number in at least two
    // digits, such as "sandlip03". The material is named "loft_" and this prefix, the same for
    // each model of its kind.
    const char* prefix;
    float inner, outer;           // cm from the edge, outwards positive
    float innerLift, outerLift;   // cm above the ground
    modelgen::Rgba colour;
};
constexpr tLoftRing kBunkerLofts[] = {
    {"sandedge", -40.0f, 0.0f, 3.0f, 3.0f, {0.62f, 0.55f, 0.38f, 1}},
    {"sandlip", 0.0f, 50.0f, 20.0f, 2.0f, {0.29f, 0.55f, 0.21f, 1}},
};
constexpr tLoftRing kWaterLofts[] = {
    {"wateredge", -60.0f, 0.0f, 4.0f, 4.0f, {0.20f, 0.30f, 0.28f, 1}},
    {"waterbank", 0.0f, 100.0f, 4.0f, 4.0f, {0.42f, 0.35f, 0.25f, 1}},
};

// Lays a closed band of triangles on the ground around a circle, from ring.inner to ring.outer.
// The name is added to `list` only after the file is written, so a failure returns false without
// listing it.
bool WriteLoft(const tCollisionData& mesh, const tCircle& edge, const tLoftRing& ring, int number,
               const std::string& folder, std::string* list)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%s%02d", ring.prefix, number);
    modelgen::GltfDocument doc;
    modelgen::Part part;
    part.material = doc.Material(std::string("loft_") + ring.prefix, ring.colour);
    // About one sector for each 100 cm of the edge, between 16 and 256. A radius of 500 gives 31,
    // and one of 100 would give 6 and gets 16. The largest band has 514 vertices, well within
    // 16-bit indices.
    const int sectors = std::clamp(int(2.0f * 3.14159265f * edge.r / 100.0f), 16, 256);
    // Runs to `sectors` inclusive: the last pair lies where the first did but has its own `u`, so
    // the texture does not run backwards in the closing sector.
    for (int i = 0; i <= sectors; ++i) {
        const float a = 2.0f * 3.14159265f * float(i) / float(sectors), c = std::cos(a), s = std::sin(a);
        for (int side = 0; side < 2; ++side) {
            const float r = edge.r + (side ? ring.outer : ring.inner);
            const float x = edge.x + c * r, y = edge.y + s * r;
            tCollisionResult ground;
            // Looks for the ground from 100,000 up and takes height 0 where none is found.
            const float z = (mesh.FindGround(pvector(x, y, 100000.0f), &ground) ? ground.point.z : 0.0f) +
                            (side ? ring.outerLift : ring.innerLift);
            modelgen::Vertex v;
            // z up in centimetres to the glTF's y up in metres.
            v.position = {x / 100.0f, z / 100.0f, -y / 100.0f};
            v.normal = {0, 1, 0};
            v.u = float(i);
            v.v = float(side);
            v.color = ring.colour;
            part.vertices.push_back(v);
        }
        if (i > 0) {
            // Each step adds an inner and then an outer vertex, so k is the inner one of this step
            // and k - 2 that of the step before. For i = 1 the triangles are 0, 1, 3 and 0, 3, 2,
            // anticlockwise seen from above.
            const uint16_t k = uint16_t(2 * i);
            part.AddTriangle(uint16_t(k - 2), uint16_t(k - 1), uint16_t(k + 1));
            part.AddTriangle(uint16_t(k - 2), uint16_t(k + 1), k);
        }
    }
    const int m = doc.AddMesh(name, {part});
    if (m < 0)
        return false;
    doc.AddNode(name, -1, {}, m);
    if (!doc.Write(folder + "/" + name + ".gltf"))
        return false;
    *list += std::string(name) + "\n";
    return true;
}

// Bunkers and ponds each have a count that runs on over the holes. It goes up only after both
// rings are done, so "sandedge03" and "sandlip03" belong to the same bunker.
bool WriteLofts(const tCourseDesc& c, const tCollisionData& mesh, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    std::string list;
    int bunkers = 0, ponds = 0;
    for (const tHoleDesc& h : c.holes) {
        for (const tCircle& b : h.bunkers) {
            for (const tLoftRing& ring : kBunkerLofts)
                if (!WriteLoft(mesh, b, ring, bunkers, folder, &list))
                    return false;
            ++bunkers;
        }
        for (const tCircle& w : h.waters) {
            for (const tLoftRing& ring : kWaterLofts)
                if (!WriteLoft(mesh, w, ring, ponds, folder, &list))
                    return false;
            ++ponds;
        }
    }
    return tools::WriteFile(folder + "/lofts.txt", std::vector<uint8_t>(list.begin(), list.end()));
}

}  // namespace

// Counts the trees when `trees` is true, otherwise the objects.
size_t TreeCount(const tCourseDesc& c, bool trees)
{
    size_t n = 0;
    for (const tPlacementDesc& p : c.placements)
        n += p.tree == trees;
    return n;
}

// Reads, checks and builds everything in memory before the first output file is written, so a
// refused description leaves the output folder alone. Returns 2 for wrong arguments, 1 for other
// failures and 0 on success.
int main(int argc, char** argv)
{
    // The drawn ground's folder, when asked for.
    const char* ground = nullptr;
    // The option is recognised only as the last two arguments. Taking it off argc lets the count
    // below deal with the positional arguments alone.
    if (argc >= 3 && std::strcmp(argv[argc - 2], "--ground") == 0) {
        ground = argv[argc - 1];
        argc -= 2;
    }
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: coursemesh <description.txt> <Surfaces_dry.xml> <output folder> [<trees folder>]"
                             " [--ground <glTF folder>]\n");
        return 2;
    }
    tCourseDesc desc;
    if (!ReadDescription(argv[1], &desc))
        return 1;
    {
        // Surface_Load gets the bare file name, so the folder has to be set up through the file
        // system object first. Making the path absolute gives it a parent folder even when the
        // argument is a name alone.
        const std::filesystem::path xml = std::filesystem::absolute(argv[2]);
        tPCNativeFileSystem folder(xml.parent_path().string().c_str());
        if (!Surface_Load(xml.filename().string().c_str())) {
            std::fprintf(stderr, "coursemesh: cannot read the surface table %s\n", argv[2]);
            return 1;
        }
    }
    // Comes before the build because later steps rely on it: BuildHoleFile for the hole numbers
    // and LightXml for the light groups.
    if (!CheckDescription(desc))
        return 1;
    tCourseBuilder builder(desc);
    tCollisionData mesh;
    if (!builder.Build(&mesh)) {
        std::fprintf(stderr, "coursemesh: %s: no collision mesh (see above, else the quadtree does not fit the node limit)\n",
                     desc.name.c_str());
        return 1;
    }
    tSHHoleFile holeFile;
    if (!BuildHoleFile(desc, builder, mesh, argc == 5 ? argv[4] : nullptr, &holeFile))
        return 1;
    // False selects little-endian, the same order that is asked of SHHoleFile_Write below.
    tools::ByteWriter w(false);
    WriteCol(mesh, &w);
    const std::string folder = argv[3];
    const std::string col = folder + "/" + desc.name + "_collision.col";
    const std::string info = folder + "/" + desc.name + "_info.xml";
    const std::string xml = InfoXml(desc, builder, mesh);
    const std::string holes = folder + "/" + desc.name + "_holes.dat";
    // Stops at the first failure: files written before it stay, and those after it are not tried.
    // The drawn ground and the lofts come last and only with --ground.
    if (!tools::WriteFile(col, w.Bytes()) || !tools::WriteFile(info, std::vector<uint8_t>(xml.begin(), xml.end())) ||
        !tools::WriteFile(holes, SHHoleFile_Write(holeFile, false)) ||
        (ground && (!WriteDrawnGround(desc, mesh, ground) || !WriteLofts(desc, mesh, ground))))
        return 1;
    std::printf("coursemesh: %s: %u vertices, %u triangles, %d nodes, %d leaves, depth %d; %zu trees, %zu objects\n",
                desc.name.c_str(), mesh.GetVertexCount(), mesh.GetTriangleCount(), mesh.GetRoot()->CountNodes(),
                mesh.GetRoot()->CountLeaves(), mesh.GetRoot()->GetMaxDepth(), TreeCount(desc, true),
                TreeCount(desc, false));
    return 0;
}
