/*
 * Turns a course document into lights and holes held in the object, then answers lookups on them.
 * Load and LoadText both parse into a local document and pass it to Read, so a document that fails
 * to parse leaves the earlier course in place. Read fills fixed arrays of lights and holes,
 * dropping what exceeds them with a message, and ReadHole gathers each hole's points, positions
 * and cameras. The slots are reused from one load to the next, so each is reset before or while it
 * is filled. The getters check their index against the counts, and SelectLight moves the current
 * light among those read.
 */
#include "Core/CourseInfo.h"

#include "Core/CoreXml.h"

#include "PXRandom.h"
#include "PXSys.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace {
// Compares only the prefix, with case, so numbered element names such as "Tee1" and "Tee2" fall
// into the same list.
bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

pvector ReadPoint(const TiXmlElement* e)
{
    pvector p;
    XmlUtil_ReadFloat(e, "x", &p.x);
    XmlUtil_ReadFloat(e, "y", &p.y);
    XmlUtil_ReadFloat(e, "z", &p.z);
    return p;
}

// A missing component keeps what the vector already held, and the mix is then brought to unit
// length.
void ReadDirection(const TiXmlElement* e, pvector* out)
{
    XmlUtil_ReadFloat(e, "dir_x", &out->x);
    XmlUtil_ReadFloat(e, "dir_y", &out->y);
    XmlUtil_ReadFloat(e, "dir_z", &out->z);
    out->Normalize();
}

void ReadLight(const TiXmlElement* e, tCourseInfo::tLight* light)
{
    // The text reader empties its field when the attribute is missing, so each name is tested
    // first to keep the light's default.
    if (e->Attribute("name"))
        XmlUtil_ReadText(e, "name", light->name, sizeof light->name);
    if (e->Attribute("group"))
        XmlUtil_ReadText(e, "group", light->group, sizeof light->group);
    if (e->Attribute("clouds"))
        XmlUtil_ReadText(e, "clouds", light->clouds, sizeof light->clouds);
    if (const TiXmlElement* c = e->FirstChildElement("SunDirection"))
        ReadDirection(c, &light->sunDirection);
    if (const TiXmlElement* c = e->FirstChildElement("SunAmbient")) {
        XmlUtil_ReadFloat(c, "r", &light->ambient[0]);
        XmlUtil_ReadFloat(c, "g", &light->ambient[1]);
        XmlUtil_ReadFloat(c, "b", &light->ambient[2]);
        XmlUtil_ReadFloat(c, "a", &light->ambient[3]);
        XmlUtil_ReadFloat(c, "falloff", &light->falloff);
    }
    if (const TiXmlElement* c = e->FirstChildElement("SunDiffuse")) {
        XmlUtil_ReadFloat(c, "r", &light->diffuse[0]);
        XmlUtil_ReadFloat(c, "g", &light->diffuse[1]);
        XmlUtil_ReadFloat(c, "b", &light->diffuse[2]);
        XmlUtil_ReadFloat(c, "a", &light->diffuse[3]);
    }
    if (const TiXmlElement* c = e->FirstChildElement("Hoffman")) {
        ReadDirection(c, &light->hoffmanDirection);
        XmlUtil_ReadFloat(c, "mie", &light->mie);
        XmlUtil_ReadFloat(c, "rayleigh", &light->rayleigh);
        XmlUtil_ReadFloat(c, "scatter", &light->scatter);
        XmlUtil_ReadFloat(c, "haziness", &light->haziness);
    }
}

// One post; false (with the reason) for a number that is not finite or a
// direction of zero length, which the cameras could not aim by.
bool ReadCamera(const TiXmlElement* e, tCourseInfo::tCamera* c, int hole)
{
    XmlUtil_ReadFloat(e, "loc_x", &c->location.x);
    XmlUtil_ReadFloat(e, "loc_y", &c->location.y);
    XmlUtil_ReadFloat(e, "loc_z", &c->location.z);
    XmlUtil_ReadFloat(e, "dir_x", &c->direction.x);
    XmlUtil_ReadFloat(e, "dir_y", &c->direction.y);
    XmlUtil_ReadFloat(e, "dir_z", &c->direction.z);
    XmlUtil_ReadFloat(e, "sweep", &c->sweep);
    XmlUtil_ReadFloat(e, "range", &c->range);
    XmlUtil_ReadFloat(e, "height", &c->height);
    XmlUtil_ReadFloat(e, "static_size", &c->static_size);
    XmlUtil_ReadFloat(e, "moving_size", &c->moving_size);
    XmlUtil_ReadFloat(e, "target_offset", &c->target_offset);
    int fixed = 0;
    c->fixed = XmlUtil_ReadInt(e, "fixed", &fixed) != 0;
    // strtof accepts "nan" and "inf" as numbers, so a file can deliver either; all twelve values
    // are tested before the direction is normalized.
    const float values[] = {c->location.x, c->location.y, c->location.z, c->direction.x, c->direction.y,
                            c->direction.z, c->sweep,      c->range,      c->height,      c->static_size,
                            c->moving_size, c->target_offset};
    for (float v : values)
        if (!std::isfinite(v)) {
            PXSys_Print("CourseInfo: hole %d: a camera with a number that is not finite is skipped\n", hole);
            return false;
        }
    c->direction.Normalize();
    // A unit vector has squared length 1, so one half leaves ample room for rounding; the negated
    // test refuses NaN as well.
    if (!(c->direction.LengthSq() > 0.5f)) {
        PXSys_Print("CourseInfo: hole %d: a camera without a direction is skipped\n", hole);
        return false;
    }
    return true;
}

// The hole's "Cameras": a count unlike the "Camera" children leaves the hole
// without posts; each post that does not read is skipped.
void ReadCameras(const TiXmlElement* e, tCourseInfo::tHole* hole)
{
    // A missing count reads as 0 and so disagrees with any cameras present. With a count of 3 and
    // two children the hole ends up with none.
    int count = 0;
    XmlUtil_ReadInt(e, "count", &count);
    int children = 0;
    for (const TiXmlElement* cam = e->FirstChildElement("Camera"); cam; cam = cam->NextSiblingElement("Camera"))
        ++children;
    hole->cameras.clear();
    hole->cameraCount = 0;
    if (count != children) {
        PXSys_Print("CourseInfo: hole %d: %d cameras stated, %d given; the cameras are skipped\n", hole->number, count,
                    children);
        return;
    }
    hole->cameras.reserve(size_t(children));
    for (const TiXmlElement* cam = e->FirstChildElement("Camera"); cam; cam = cam->NextSiblingElement("Camera")) {
        tCourseInfo::tCamera c;
        if (ReadCamera(cam, &c, hole->number))
            hole->cameras.push_back(c);
    }
    hole->cameraCount = int32_t(hole->cameras.size());
}

// The count is both the list's length and the next free slot; a full list is left as it is and the
// point is dropped with a message.
void AddPoint(pvector* list, int32_t* count, const pvector& p, const char* what, int hole)
{
    if (*count >= tCourseInfo::kMaxPoints) {
        PXSys_Print("CourseInfo: hole %d has more than %d %s; the rest are ignored\n", hole, tCourseInfo::kMaxPoints,
                    what);
        return;
    }
    list[(*count)++] = p;
}

void ReadHole(const TiXmlElement* e, tCourseInfo::tHole* hole)
{
    int value = 0;
    hole->par = XmlUtil_ReadInt(e, "par", &value);
    // Read before the children, because the messages about points and cameras name the hole by
    // this number.
    hole->number = XmlUtil_ReadInt(e, "number", &value);
    // Only the counts are reset; old points stay in the arrays, out of reach of the getters, until
    // overwritten.
    hole->teeCount = hole->pinCount = hole->shotCount = 0;
    hole->cameras.clear();
    hole->cameraCount = 0;
    int positions = 0;
    // A first pass counts the positions so that the vector gets its final size at once. The second
    // pass uses the same prefix test, which keeps nextPosition within it.
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        if (StartsWith(c->Value(), "Position"))
            ++positions;
    hole->positions.assign(size_t(positions), tCourseInfo::tPosition());
    hole->positionCount = positions;
    int nextPosition = 0;
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const char* name = c->Value();
        if (StartsWith(name, "Position")) {
            tCourseInfo::tPosition& p = hole->positions[size_t(nextPosition++)];
            XmlUtil_ReadText(c, "name", p.name, sizeof p.name);
            p.position = ReadPoint(c);
        } else if (StartsWith(name, "Tee")) {
            AddPoint(hole->tees, &hole->teeCount, ReadPoint(c), "tees", hole->number);
        } else if (StartsWith(name, "Pin")) {
            AddPoint(hole->pins, &hole->pinCount, ReadPoint(c), "pins", hole->number);
        } else if (StartsWith(name, "Shot")) {
            AddPoint(hole->shots, &hole->shotCount, ReadPoint(c), "shots", hole->number);
        } else if (StartsWith(name, "Cameras")) {
            // A second such element replaces the cameras of the first, since the list is cleared
            // on entry.
            ReadCameras(c, hole);
        }
    }
}
}  // namespace

pvector tCourseInfo::tHole::GetTee(int i) const { return (i >= 0 && i < teeCount) ? tees[i] : pvector(); }
pvector tCourseInfo::tHole::GetPin(int i) const { return (i >= 0 && i < pinCount) ? pins[i] : pvector(); }
pvector tCourseInfo::tHole::GetShot(int i) const { return (i >= 0 && i < shotCount) ? shots[i] : pvector(); }
// The pointer leads into the hole's vector and holds only until that hole is read again.
const tCourseInfo::tPosition* tCourseInfo::tHole::GetPosition(int i) const
{
    return (i >= 0 && i < positionCount) ? &positions[size_t(i)] : nullptr;
}
pvector tCourseInfo::tHole::GetPositionVector(int i) const
{
    const tPosition* p = GetPosition(i);
    return p ? p->position : pvector();
}
// Bearing in the ground plane, with height ignored: from (0, 0) to a pin at (0, 10) it is the
// arctangent of 10 over 0, a quarter turn from x towards y. A bad index aims at a default vector
// instead, with no sign of failure.
float tCourseInfo::tHole::AngleToPin(const pvector& point, int i) const
{
    const pvector p = GetPin(i);
    return PXMath_ATan2(p.y - point.y, p.x - point.x);
}
float tCourseInfo::tHole::AngleToShot(const pvector& point, int i) const
{
    const pvector p = GetShot(i);
    return PXMath_ATan2(p.y - point.y, p.x - point.x);
}

// The current light points at the first slot from the start, so it is never null, even before a
// course is read.
tCourseInfo::tCourseInfo() : m_current(&m_lights[0]) {}

bool tCourseInfo::Load(const char* path)
{
    TiXmlDocument doc;
    if (!XmlUtil_LoadDocument(path, &doc))
        return false;
    return Read(doc);
}

bool tCourseInfo::LoadText(const char* text)
{
    TiXmlDocument doc;
    doc.Parse(text, nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error())
        return false;
    return Read(doc);
}

bool tCourseInfo::Read(const TiXmlDocument& doc)
{
    // A document without this element changes nothing and still reports success.
    const TiXmlElement* root = doc.FirstChildElement("Course");
    if (!root)
        return true;
    XmlUtil_ReadText(root, "name", m_name, sizeof m_name);
    int version = 0;
    m_version = XmlUtil_ReadInt(root, "version", &version);
    m_lightCount = 0;
    for (const TiXmlElement* l = root->FirstChildElement("Light"); l; l = l->NextSiblingElement("Light")) {
        if (m_lightCount >= kMaxLights) {
            PXSys_Print("CourseInfo: more than %d lights; the rest are ignored\n", kMaxLights);
            break;
        }
        tLight& light = m_lights[m_lightCount];
        // Missing attributes leave fields as they are, so without this reset a light would inherit
        // values from the course loaded before.
        light = tLight();
        ReadLight(l, &light);
        light.index = m_lightCount++;
    }
    // Each load drops an earlier choice of light and goes back to the first slot.
    m_current = &m_lights[0];
    if (const TiXmlElement* holes = root->FirstChildElement("Holes")) {
        m_holeCount = 0;
        for (const TiXmlElement* h = holes->FirstChildElement("Hole"); h; h = h->NextSiblingElement("Hole")) {
            if (m_holeCount >= kMaxHoles) {
                PXSys_Print("CourseInfo: more than %d holes; the rest are ignored\n", kMaxHoles);
                break;
            }
            ReadHole(h, &m_holes[m_holeCount++]);
        }
    }
    return true;
}

// Searches by the number given in the file, not by the slot; of two holes with the same number the
// first is found.
const tCourseInfo::tHole* tCourseInfo::FindHole(int number) const
{
    for (int i = 0; i < m_holeCount; ++i)
        if (m_holes[i].number == number)
            return &m_holes[i];
    return nullptr;
}

bool tCourseInfo::SelectLight(const char* group)
{
    // Cannot overflow, as Read never stores more than kMaxLights lights.
    int matches[kMaxLights];
    int n = 0;
    for (int i = 0; i < m_lightCount; ++i)
        if (group && strcasecmp(m_lights[i].group, group) == 0)
            matches[n++] = i;
    // Leaves before the draw, which needs at least one candidate; the current light stays. A null
    // group matches nothing and ends here too.
    if (!n)
        return false;
    // The draw indexes the matches, not the lights: with groups "day", "dusk" and "Day", asking
    // for "day" collects 0 and 2, and a draw of 1 selects light 2.
    m_current = &m_lights[matches[PXRandom_Int(uint32_t(n))]];
    return true;
}
