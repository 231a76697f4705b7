// coursemesh: turns a small text description of a course (extent, grid cell,
// and per hole its tee, pin, fairway, green, bunkers and water) into the
// course's collision mesh "<name>_collision.col", its description
// "<name>_info.xml" and its placement list "<name>_placements.dat" (the trees
// and objects standing on it, set on the ground; each tree type carries the
// collision objects of its tree file from the trees folder). The ground is a
// procedural heightfield; each pin gets a cup cut into the green. Around the
// course's extent a surround of rough and then out-of-bounds ground catches
// shots that leave the holes.
//
// Usage: coursemesh <description.txt> <Surfaces_dry.xml> <output folder> [<trees folder>]

#include "tools/common/ToolWriter.h"

#include "Arbor/Include/ArborRT.h"
#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "Shared/Utilities/SHPlacements.h"

#include "PXFileSystems.h"

#include <tinyxml.h>

#include <cmath>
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
struct tSegment {
    float x0, y0, x1, y1, half;
};
struct tHoleDesc {
    int number = 0, par = 4;
    float teeX = 0, teeY = 0, pinX = 0, pinY = 0;
    std::vector<tSegment> fairways;
    std::vector<tCircle> greens, bunkers, waters;
};
// A tree ("tree <type> x y [rotation degrees] [size]") or an object
// ("object <model> x y [heading degrees]") standing on the ground.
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
};

constexpr float kCupRadius = 5.4f;     // the lip
constexpr float kCupRim = 8.0f;        // outer edge of the sloping rim
constexpr float kCupDepth = 10.16f;
constexpr float kRimDrop = 0.5f;
constexpr int kCupSegments = 16;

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
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream s(line);
        std::string key;
        if (!(s >> key))
            continue;
        bool ok = true;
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
        else if (key == "hole") {
            tHoleDesc hole;
            ok = bool(s >> hole.number >> hole.par);
            c->holes.push_back(hole);
        } else if (key == "tree" || key == "object") {
            tPlacementDesc p;
            p.tree = key == "tree";
            ok = bool(s >> p.name >> p.x >> p.y) && p.name.size() < kPlacementNameBytes &&
                 p.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                     std::string::npos;
            if (ok && !(s >> p.angle))
                p.angle = 0;
            else if (ok && p.tree && !(s >> p.size))
                p.size = 1;
            ok = ok && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.angle) && p.size > 0 &&
                 std::isfinite(p.size);
            c->placements.push_back(p);
        } else if (!h) {
            ok = false;
        } else if (key == "tee")
            ok = bool(s >> h->teeX >> h->teeY);
        else if (key == "pin")
            ok = bool(s >> h->pinX >> h->pinY);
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
    if (c->name.empty() || !(c->x1 > c->x0) || !(c->y1 > c->y0)) {
        std::fprintf(stderr, "coursemesh: %s needs a course name and an extent\n", path);
        return false;
    }
    return true;
}

float Smooth(float t)
{
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3.0f - 2.0f * t);
}

float Undulation(float x, float y)
{
    return 150.0f * std::sin(x / 9000.0f) + 120.0f * std::cos(y / 7000.0f) + 40.0f * std::sin((x + 2.0f * y) / 3000.0f);
}

float SegmentDistance(const tSegment& f, float x, float y)
{
    const float dx = f.x1 - f.x0, dy = f.y1 - f.y0;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((x - f.x0) * dx + (y - f.y0) * dy) / len2 : 0.0f;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return std::hypot(x - (f.x0 + dx * t), y - (f.y0 + dy * t));
}

class tCourseBuilder {
public:
    explicit tCourseBuilder(const tCourseDesc& c) : m_c(c) {}

    float Height(float x, float y) const
    {
        float h = Undulation(x, y);
        for (const tHoleDesc& hole : m_c.holes) {
            for (const tCircle& g : hole.greens) {
                // Greens and their collars are flat, blended into the ground.
                const float d = std::hypot(x - g.x, y - g.y);
                const float w = 1.0f - Smooth((d - g.r - 200.0f) / 800.0f);
                h = h * (1.0f - w) + Undulation(g.x, g.y) * w;
            }
            {
                const float d = std::hypot(x - hole.teeX, y - hole.teeY);
                const float w = 1.0f - Smooth((d - 400.0f) / 600.0f);
                h = h * (1.0f - w) + Undulation(hole.teeX, hole.teeY) * w;
            }
            for (const tCircle& b : hole.bunkers) {
                const float d = std::hypot(x - b.x, y - b.y);
                h -= 40.0f * Smooth(1.0f - d / b.r);
            }
            for (const tCircle& p : hole.waters) {
                const float d = std::hypot(x - p.x, y - p.y);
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
        const float outside =
            std::fmax(std::fmax(m_c.x0 - x, x - m_c.x1), std::fmax(m_c.y0 - y, y - m_c.y1));
        if (outside > 0.0f)
            return outside < m_c.surroundRough ? "rough" : "boundary";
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
            if (std::fabs(x - hole.teeX) < 500.0f && std::fabs(y - hole.teeY) < 500.0f)
                return "tee";
        for (const tHoleDesc& hole : m_c.holes)
            for (const tCircle& g : hole.greens)
                if (std::hypot(x - g.x, y - g.y) < g.r + 150.0f)
                    return "fringe";
        for (const tHoleDesc& hole : m_c.holes)
            for (const tSegment& f : hole.fairways)
                if (SegmentDistance(f, x, y) < f.half)
                    return "fairway";
        const float edge = std::fmin(std::fmin(x - m_c.x0, m_c.x1 - x), std::fmin(y - m_c.y0, m_c.y1 - y));
        if (edge < 2000.0f)
            return "deep_rough";
        return "rough";
    }

    static uint8_t SurfaceId(const char* name)
    {
        const tSurface* s = Surface_FindLoadedByName(name);
        if (!s) {
            std::fprintf(stderr, "coursemesh: the surface table has no \"%s\"\n", name);
            std::exit(1);
        }
        return uint8_t(s->id);
    }

    bool Build(tCollisionData* mesh)
    {
        const float margin = Margin();
        const float gx0 = m_c.x0 - margin, gy0 = m_c.y0 - margin;
        const int nx = int(std::ceil((m_c.x1 + margin - gx0) / m_c.cell));
        const int ny = int(std::ceil((m_c.y1 + margin - gy0) / m_c.cell));
        // Pins sit at the centre of their grid cell so the cup is symmetric.
        std::vector<int> cupCells;
        for (tHoleDesc& hole : const_cast<std::vector<tHoleDesc>&>(m_c.holes)) {
            const int i = int((hole.pinX - gx0) / m_c.cell), j = int((hole.pinY - gy0) / m_c.cell);
            hole.pinX = gx0 + (float(i) + 0.5f) * m_c.cell;
            hole.pinY = gy0 + (float(j) + 0.5f) * m_c.cell;
            cupCells.push_back(j * nx + i);
        }
        const uint32_t gridVertices = uint32_t((nx + 1) * (ny + 1));
        const uint32_t cupVertices = uint32_t(cupCells.size()) * (3 * kCupSegments + 1);
        mesh->AllocVertices(gridVertices + cupVertices);
        mesh->AllocTriangles(uint32_t(nx * ny * 2) + uint32_t(cupCells.size()) * (kCupSegments * 8 + 4));
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                const float x = gx0 + float(i) * m_c.cell, y = gy0 + float(j) * m_c.cell;
                mesh->AddVertex(pvector(x, y, Height(x, y)));
            }
        auto vid = [&](int i, int j) { return uint32_t(j * (nx + 1) + i); };
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                bool cup = false;
                for (int c : cupCells)
                    cup |= (c == j * nx + i);
                if (cup)
                    continue;
                const float cx = gx0 + (float(i) + 0.5f) * m_c.cell, cy = gy0 + (float(j) + 0.5f) * m_c.cell;
                const uint8_t s = SurfaceId(SurfaceAt(cx, cy));
                // Anticlockwise seen from above: normals face up.
                mesh->AddTriangle(vid(i, j), vid(i + 1, j), vid(i + 1, j + 1), s);
                mesh->AddTriangle(vid(i, j), vid(i + 1, j + 1), vid(i, j + 1), s);
            }
        for (const tHoleDesc& hole : m_c.holes) {
            const int i = int((hole.pinX - gx0) / m_c.cell), j = int((hole.pinY - gy0) / m_c.cell);
            AddCup(mesh, vid(i, j), vid(i + 1, j), vid(i + 1, j + 1), vid(i, j + 1), hole.pinX, hole.pinY);
        }
        return mesh->BuildTree();
    }

    float PinHeight(const tHoleDesc& hole) const { return Height(hole.pinX, hole.pinY); }

private:
    void Triangle(tCollisionData* mesh, uint32_t a, uint32_t b, uint32_t c, uint8_t s)
    {
        const pvector* v = mesh->GetVertices();
        const float z = (v[b].x - v[a].x) * (v[c].y - v[a].y) - (v[b].y - v[a].y) * (v[c].x - v[a].x);
        tCollisionData::tTriangle* t = z >= 0.0f ? mesh->AddTriangle(a, b, c, s) : mesh->AddTriangle(a, c, b, s);
        if (t)
            t->edgeFlags = 7;  // the cup is all creases
    }

    void AddCup(tCollisionData* mesh, uint32_t c00, uint32_t c10, uint32_t c11, uint32_t c01, float px, float py)
    {
        const uint8_t green = SurfaceId("green"), cup = SurfaceId("cup"), rim = SurfaceId("cup_edge");
        const pvector* v = mesh->GetVertices();
        const float x0 = v[c00].x, y0 = v[c00].y, x1 = v[c11].x, y1 = v[c11].y;
        auto bilinear = [&](float x, float y) {
            const float u = (x - x0) / (x1 - x0), w = (y - y0) / (y1 - y0);
            return (v[c00].z * (1 - u) + v[c10].z * u) * (1 - w) + (v[c01].z * (1 - u) + v[c11].z * u) * w;
        };
        const uint32_t base = mesh->GetVertexCount();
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
        const uint32_t outer = base, lip = base + kCupSegments, bottom = base + 2 * kCupSegments;
        const uint32_t centre = base + 3 * kCupSegments;
        const uint32_t corners[4] = {c11, c01, c00, c10};  // at 45, 135, 225, 315 degrees
        for (int k = 0; k < kCupSegments; ++k) {
            const int n = (k + 1) % kCupSegments;
            // The corner facing this stretch of the ring.
            const int m = (2 * k + 1) * 4 / kCupSegments / 2;
            Triangle(mesh, outer + k, outer + n, corners[m], green);
            Triangle(mesh, outer + k, outer + n, lip + n, rim);
            Triangle(mesh, outer + k, lip + n, lip + k, rim);
            // Walls face the cup's axis.
            const uint32_t a = lip + k, b = lip + n, c = bottom + n, d = bottom + k;
            tCollisionData::tTriangle* t1 = mesh->AddTriangle(a, b, c, cup);
            tCollisionData::tTriangle* t2 = mesh->AddTriangle(a, c, d, cup);
            if (t1)
                t1->edgeFlags = 7;
            if (t2)
                t2->edgeFlags = 7;
            Triangle(mesh, centre, bottom + k, bottom + n, cup);
        }
        for (int q = 0; q < 4; ++q) {
            // Between two corners: the ring point straight out along the side.
            const int k = (4 + 4 * q) % kCupSegments;
            Triangle(mesh, outer + k, corners[q], corners[(q + 1) % 4], green);
        }
    }

    const tCourseDesc& m_c;
};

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
}

void Point(TiXmlElement* parent, const char* name, float x, float y, float z)
{
    TiXmlElement* e = new TiXmlElement(name);
    parent->LinkEndChild(e);
    e->SetDoubleAttribute("x", double(x));
    e->SetDoubleAttribute("y", double(y));
    e->SetDoubleAttribute("z", double(z));
}

std::string InfoXml(const tCourseDesc& c, const tCourseBuilder& b, const tCollisionData& mesh)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* course = new TiXmlElement("Course");
    doc.LinkEndChild(course);
    course->SetAttribute("name", c.name.c_str());
    course->SetAttribute("version", c.version);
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
    TiXmlElement* holes = new TiXmlElement("Holes");
    course->LinkEndChild(holes);
    for (const tHoleDesc& h : c.holes) {
        TiXmlElement* hole = new TiXmlElement("Hole");
        holes->LinkEndChild(hole);
        hole->SetAttribute("number", h.number);
        hole->SetAttribute("par", h.par);
        Point(hole, "Tee", h.teeX, h.teeY, mesh.GetGroundHeight(pvector(h.teeX, h.teeY, 0)));
        Point(hole, "Pin", h.pinX, h.pinY, b.PinHeight(h) - kRimDrop);
        TiXmlElement* cams = new TiXmlElement("Cameras");
        hole->LinkEndChild(cams);
        cams->SetAttribute("count", 0);
    }
    TiXmlPrinter printer;
    printer.SetIndent("  ");
    doc.Accept(&printer);
    return printer.Str();
}

// The tree type's collision objects as the tree runtime reads them from
// "<folder>/<type>.atr".
bool ReadTreeType(const std::string& folder, const std::string& type, tSHPlacements::tTreeType* out)
{
    std::vector<uint8_t> bytes;
    const std::string path = folder + "/" + type + ".atr";
    if (!tools::ReadFile(path, &bytes))
        return false;
    CArborRT tree;
    if (!tree.LoadTree(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "coursemesh: %s: %s\n", path.c_str(), CArborRT::GetCurrentError());
        return false;
    }
    out->name = type;
    for (int i = 0; i < tree.GetNumCollisionObjects(); ++i) {
        tSHPlacements::tShape shape;
        tree.GetCollisionObject(i, &shape.kind, shape.position, shape.dimensions, shape.angles);
        out->shapes.push_back(shape);
    }
    return true;
}

bool BuildPlacements(const tCourseDesc& c, const tCollisionData& mesh, const char* treeFolder, tSHPlacements* out)
{
    for (const tPlacementDesc& p : c.placements) {
        const pvector at(p.x, p.y, mesh.GetGroundHeight(pvector(p.x, p.y, 0)));
        if (!p.tree) {
            tSHPlacements::tObject o;
            o.name = p.name;
            o.position = at;
            o.heading = p.angle * 0.017453292f;
            out->objects.push_back(o);
            continue;
        }
        size_t type = 0;
        while (type < out->treeTypes.size() && out->treeTypes[type].name != p.name)
            ++type;
        if (type == out->treeTypes.size()) {
            tSHPlacements::tTreeType t;
            if (!treeFolder) {
                std::fprintf(stderr, "coursemesh: tree \"%s\" placed without a trees folder\n", p.name.c_str());
                return false;
            }
            if (!ReadTreeType(treeFolder, p.name, &t))
                return false;
            out->treeTypes.push_back(std::move(t));
        }
        tSHPlacements::tFoliage f;
        f.treeType = int32_t(type);
        f.position = at;
        f.rotation = p.angle * 0.017453292f;
        f.size = p.size;
        out->foliage.push_back(f);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: coursemesh <description.txt> <Surfaces_dry.xml> <output folder> [<trees folder>]\n");
        return 2;
    }
    tCourseDesc desc;
    if (!ReadDescription(argv[1], &desc))
        return 1;
    {
        const std::filesystem::path xml = std::filesystem::absolute(argv[2]);
        tPCNativeFileSystem folder(xml.parent_path().string().c_str());
        if (!Surface_Load(xml.filename().string().c_str())) {
            std::fprintf(stderr, "coursemesh: cannot read the surface table %s\n", argv[2]);
            return 1;
        }
    }
    tCourseBuilder builder(desc);
    tCollisionData mesh;
    if (!builder.Build(&mesh)) {
        std::fprintf(stderr, "coursemesh: the quadtree does not fit the node limit\n");
        return 1;
    }
    tSHPlacements placements;
    if (!BuildPlacements(desc, mesh, argc == 5 ? argv[4] : nullptr, &placements))
        return 1;
    tools::ByteWriter w(false);
    WriteCol(mesh, &w);
    const std::string folder = argv[3];
    const std::string col = folder + "/" + desc.name + "_collision.col";
    const std::string info = folder + "/" + desc.name + "_info.xml";
    const std::string xml = InfoXml(desc, builder, mesh);
    const std::string list = folder + "/" + desc.name + "_placements.dat";
    if (!tools::WriteFile(col, w.Bytes()) || !tools::WriteFile(info, std::vector<uint8_t>(xml.begin(), xml.end())) ||
        !tools::WriteFile(list, SHPlacements_Write(placements)))
        return 1;
    std::printf("coursemesh: %s: %u vertices, %u triangles, %d nodes, %d leaves, depth %d; %zu trees, %zu objects\n",
                desc.name.c_str(), mesh.GetVertexCount(), mesh.GetTriangleCount(), mesh.GetRoot()->CountNodes(),
                mesh.GetRoot()->CountLeaves(), mesh.GetRoot()->GetMaxDepth(), placements.foliage.size(),
                placements.objects.size());
    return 0;
}
