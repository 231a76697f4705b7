/*
 * Reads and writes clubs as XML, and turns a swing into the launch of a ball. ComputeLaunchFrame
 * makes the clubhead velocity and face normal from the swing's angles, ComputeImpact turns those
 * into ball velocity and spin, and SimulateShot runs both before it flies or rolls the ball.
 * FindSwingSpeed works backwards: it takes a speed from the head-speed table and, where that is
 * not enough, repeats SimulateShot until the distance fits. Results travel in the caller's
 * tShotLaunch; the club is not changed by a shot.
 */
#include "Core/Club.h"

#include "Core/Ball.h"
#include "Core/BehaviourGroup.h"
#include "Core/ClubDatabase.h"
#include "Core/CoreRotate.h"
#include "Core/CoreXml.h"
#include "Core/ShotLaunch.h"

#include "PXMath.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <strings.h>

namespace {

constexpr float kDegToRad = 0.017453292f;

// Indexed by tClubType, so the order must match the enum. Save writes these names to the club file
// and Load looks them up again.
constexpr const char* kTypeNames[kClubTypeCount] = {"Putter",     "HighLoftWedge", "LoftWedge", "SandWedge",
                                                    "GapWedge",   "PitchWedge",    "Iron",      "RescueWood",
                                                    "Wood",       "Driver"};

// About a unit axis (Rodrigues).
void RotateAxis(pvector* v, const pvector& k, float a)
{
    // The angle is in radians and k must have length 1. With v = (1,0,0), k = (0,0,1) and a
    // quarter turn, c = 0, s = 1 and kv = 0, which leaves k x v = (0,1,0).
    const float c = PXMath_Cos(a), s = PXMath_Sin(a);
    const pvector kxv = k.Cross(*v);
    const float kv = k.Dot(*v);
    const pvector r = *v * c + kxv * s + k * (kv * (1.0f - c));
    v->Set(r.x, r.y, r.z);
}

// Distance within which a refined swing-speed search stops, by club type.
float SwingTolerance(int32_t type)
{
    // Centimetres, the unit of the miss that FindSwingSpeed compares with this.
    switch (type) {
    case kClubPutter:
        return 1.0f;
    case kClubLoftWedge:
    case kClubSandWedge:
    case kClubPitchWedge:
        return 10.0f;
    case kClubIron:
        return 25.0f;
    case kClubWood:
    case kClubDriver:
        return 50.0f;
    default:
        return 100.0f;
    }
}

// Texts made from long names keep their start; nothing relies on the rest.
void CopyText(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

}  // namespace

const char* Club_TypeName(int32_t type)
{
    return (type >= 0 && type < kClubTypeCount) ? kTypeNames[type] : kTypeNames[kClubIron];
}

int32_t Club_TypeFromName(const char* name)
{
    // Load passes null here when the element has no type attribute, which makes the club an iron.
    if (name)
        for (int i = 0; i < kClubTypeCount; ++i)
            if (strcasecmp(kTypeNames[i], name) == 0)
                return i;
    return kClubIron;
}

// The length is repeated in Club.h. A count above the number of entries would leave null names and
// members for Load and Save to walk into.
const tClub::tFloatField tClub::kBodyFields[9] = {
    {"distance", &tClub::m_distance}, {"spin", &tClub::m_spin},         {"spinmax", &tClub::m_spinmax},
    {"loft", &tClub::m_loft},         {"loftmin", &tClub::m_loftmin},   {"loftmax", &tClub::m_loftmax},
    {"mass", &tClub::m_mass},         {"friction", &tClub::m_friction}, {"lie", &tClub::m_lie},
};

const tClub::tFloatField tClub::kAdjustFields[6] = {
    {"desiredslice", &tClub::m_desiredslice}, {"desiredhook", &tClub::m_desiredhook},
    {"adjustspeed", &tClub::m_adjustspeed},   {"adjustzones", &tClub::m_adjustzones},
    {"adjustcontrol", &tClub::m_adjustcontrol}, {"adjustdistance", &tClub::m_adjustdistance},
};

tClub::tClub() = default;

void tClub::tShotPreset::Load(const TiXmlElement* e)
{
    XmlUtil_ReadFloat(e, "distance", &distance);
    XmlUtil_ReadFloat(e, "spinaxis", &spinaxis);
    XmlUtil_ReadFloat(e, "velocitydirection", &velocitydirection);
}

void tClub::tShotPreset::Save(TiXmlElement* parent, const char* name) const
{
    TiXmlElement* e = new TiXmlElement(name);
    parent->LinkEndChild(e);
    XmlUtil_WriteFloatExact(e, "distance", distance);
    XmlUtil_WriteFloatExact(e, "spinaxis", spinaxis);
    XmlUtil_WriteFloatExact(e, "velocitydirection", velocitydirection);
}

// Rejects nothing: the result is true even for a club without a behaviour group, and
// ClubDatabase_LoadFile then drops that club.
bool tClub::Load(const TiXmlElement* e)
{
    XmlUtil_ReadText(e, "name", m_name, sizeof m_name);
    XmlUtil_ReadText(e, "asset", m_asset, sizeof m_asset);
    if (const char* text = e->Attribute("localisation"))
        std::snprintf(m_localisation, sizeof m_localisation, "%s", text);
    else
        CopyText(m_localisation, sizeof m_localisation, std::string("missing_") + m_name);
    int value = 0;
    m_level = XmlUtil_ReadInt(e, "level", &value);
    m_itemid = XmlUtil_ReadInt(e, "itemid", &value);
    m_resource = XmlUtil_ReadInt(e, "resource", &value);
    m_type = Club_TypeFromName(e->Attribute("type"));
    m_clubno = XmlUtil_ReadInt(e, "clubno", &value);
    for (const tFloatField& f : kBodyFields)
        XmlUtil_ReadFloat(e, f.name, &(this->*f.member));
    // The groups must be in the database before the clubs are read. The pointer is not owned, so
    // the group has to outlive this club.
    if (const char* group = e->Attribute("behaviourgroup"))
        m_group = ClubDatabase_FindBehaviourGroup(group);
    if (e->Attribute("defaultoffset")) {
        float offset = 0;
        XmlUtil_ReadFloat(e, "defaultoffset", &offset);
        // Stored with the opposite sign and a twentieth of the size: 40 in the file becomes -2
        // here, and Save turns it back into 40.
        m_defaultoffset = -offset / 20.0f;
    }
    for (const tFloatField& f : kAdjustFields)
        XmlUtil_ReadFloat(e, f.name, &(this->*f.member));
    // A positive maxvelocity read here makes ClubDatabase_Calibrate(false) skip the club, so the
    // presets are then used as loaded.
    if (const TiXmlElement* calc = e->FirstChildElement("Calculated")) {
        XmlUtil_ReadFloat(calc, "maxvelocity", &m_maxvelocity);
        if (const TiXmlElement* hook = calc->FirstChildElement("Hook"))
            m_hook.Load(hook);
        if (const TiXmlElement* slice = calc->FirstChildElement("Slice"))
            m_slice.Load(slice);
        // Entries are placed by their perc, so their order in the file does not matter.
        for (const TiXmlElement* p = calc->FirstChildElement("Power"); p; p = p->NextSiblingElement("Power")) {
            const int perc = XmlUtil_ReadInt(p, "perc", &value);
            if (perc < 0 || perc >= kClubHeadSpeeds)
                continue;  // the table has no such entry
            XmlUtil_ReadFloat(p, "headspeed", &m_headSpeeds[perc]);
        }
    }
    // Built last because it needs the name, number and type, giving for example "Name(7 Iron)".
    CopyText(m_label, sizeof m_label,
             std::string(m_name) + "(" + std::to_string(m_clubno) + " " + GetTypeName() + ")");
    return true;
}

void tClub::Save(TiXmlElement* parent) const
{
    // LinkEndChild hands the element to its parent, which deletes it with the document.
    TiXmlElement* e = new TiXmlElement("Club");
    parent->LinkEndChild(e);
    e->SetAttribute("name", m_name);
    e->SetAttribute("asset", m_asset);
    e->SetAttribute("localisation", m_localisation);
    XmlUtil_WriteInt(e, "level", m_level);
    XmlUtil_WriteInt(e, "itemid", m_itemid);
    XmlUtil_WriteInt(e, "resource", m_resource);
    e->SetAttribute("type", GetTypeName());
    XmlUtil_WriteInt(e, "clubno", m_clubno);
    for (const tFloatField& f : kBodyFields)
        XmlUtil_WriteFloatExact(e, f.name, this->*f.member);
    // The zero case avoids writing a negative zero, which the multiplication would give.
    XmlUtil_WriteFloatExact(e, "defaultoffset", m_defaultoffset == 0.0f ? 0.0f : -m_defaultoffset * 20.0f);
    if (m_group)
        e->SetAttribute("behaviourgroup", m_group->GetName());
    for (const tFloatField& f : kAdjustFields)
        XmlUtil_WriteFloatExact(e, f.name, this->*f.member);
    TiXmlElement* calc = new TiXmlElement("Calculated");
    e->LinkEndChild(calc);
    XmlUtil_WriteFloatExact(calc, "maxvelocity", m_maxvelocity);
    m_hook.Save(calc, "Hook");
    m_slice.Save(calc, "Slice");
    for (int i = 0; i < kClubHeadSpeeds; ++i) {
        TiXmlElement* p = new TiXmlElement("Power");
        calc->LinkEndChild(p);
        XmlUtil_WriteInt(p, "perc", i);
        XmlUtil_WriteFloatExact(p, "headspeed", m_headSpeeds[i]);
    }
}

// ---------------------------------------------------------------------------
// Impact and launch.

void tClub::ComputeLaunchFrame(tShotLaunch* launch) const
{
    // The shaft starts upright and leans by 90 minus the lie, so a lie of 80 leans it 10 degrees;
    // the side depends on the player's hand. The face angle then turns the normal about this
    // leaning shaft, not about the vertical.
    pvector shaft(0.0f, 0.0f, 1.0f);
    const float lean = (90.0f - m_lie) * kDegToRad;
    CoreRotate_X(&shaft, launch->leftHanded ? lean : -lean);
    pvector velocity(launch->clubheadSpeed, 0.0f, 0.0f);
    const float loft = m_loft * kDegToRad;
    pvector normal(PXMath_Cos(loft), 0.0f, PXMath_Sin(loft));
    RotateAxis(&normal, shaft, launch->faceAngle);
    CoreRotate_Y(&normal, -launch->secondFaceAngle);
    CoreRotate_Z(&velocity, launch->pathAngle);
    CoreRotate_Y(&velocity, -launch->attackAngle);
    // The attack angle turns velocity and face alike, so it tilts the whole impact without
    // changing the loft between them.
    CoreRotate_Y(&normal, -launch->attackAngle);
    launch->clubheadVelocity.SetXYZW(velocity.x, velocity.y, velocity.z, 0.0f);
    launch->faceNormal.SetXYZW(normal.x, normal.y, normal.z, 0.0f);
}

void tClub::ComputeImpact(const tBall* ball, tShotLaunch* launch) const
{
    const float radius = ball->GetRadius();
    const float ballMass = ball->GetMass();
    const float e = ball->GetClubRestitution();
    pvector V(launch->clubheadVelocity.x, launch->clubheadVelocity.y, launch->clubheadVelocity.z);
    pvector N(launch->faceNormal.x, launch->faceNormal.y, launch->faceNormal.z);
    // Work with the clubhead moving in the x-z plane.
    const float a = PXMath_ATan2(V.y, V.x);
    CoreRotate_Z(&V, -a);
    CoreRotate_Z(&N, -a);
    // From here B is built as seen from the clubhead, where the ball comes in at -V. Un is the
    // part along the face normal and t the direction of sliding along the face, at speed s.
    const pvector U = V * -1.0f;
    const pvector Un = N * N.Dot(U);
    pvector t = U - Un;
    const float s = t.Length();
    if (s > 0.0f)
        t = t * (1.0f / s);
    else
        t.Set(0, 0, 0);
    // Reverses the normal speed and scales it by e. With V = (1000,0,0), a face without loft and e
    // = 0.8, J is 1800 and B becomes (800,0,0).
    const float J = -(1.0f + e) * N.Dot(U);
    // The tangential speed falls to five sevenths: the ball starts rolling on
    // the face.
    pvector B = U + N * J - t * (2.0f / 7.0f * s);
    // Five sevenths of s over the radius is the spin whose surface speed equals the sliding speed
    // that is left.
    pvector W = N.Cross(t) * (5.0f * s / (7.0f * radius));
    if (!IsPutter())
        W = W * (m_friction * launch->powerFactor);
    // Adds the clubhead's velocity back, less what it loses to the ball along its path. Continuing
    // the example with masses 46 and 200, c = 800 and the loss is 184, so the ball leaves at 800 +
    // 1000 - 184 = 1616.
    if (m_mass != 0.0f) {
        pvector v = V;
        const float speed = v.Length();
        v = speed > 0.0f ? v * (1.0f / speed) : pvector(0, 0, 0);
        const float c = std::fabs(v.Dot(B));
        B = B + (V * m_mass - v * (ballMass * c)) * (1.0f / m_mass);
    }
    // Needs the final B, so it follows the mass step; it precedes the turn back by a so that the
    // spin axis turns with the shot.
    if (IsPutter())
        W.y = -B.Length() / radius;
    CoreRotate_Z(&B, a);
    CoreRotate_Z(&W, a);
    launch->ballVelocity.SetXYZW(B.x, B.y, B.z, 0.0f);
    launch->ballSpin.SetXYZW(W.x, W.y, W.z, 0.0f);
}

float tClub::HeadSpeedForPercent(float p) const
{
    // The table covers 0 to 120 percent; a negative or undefined percent is a
    // swing of no power.
    if (!(p > 0.0f))
        return m_headSpeeds[0];
    if (p > 120.0f)
        p = 120.0f;
    const int i = int(p);
    const float f = p - float(i);
    // Besides saving work, this keeps 120 percent from reading entry 121, which is past the end of
    // the table.
    if (f == 0.0f)
        return m_headSpeeds[i];
    // Linear between neighbours: 87.25 percent is entry 87 plus a quarter of the way to entry 88.
    return m_headSpeeds[i] + f * (m_headSpeeds[i + 1] - m_headSpeeds[i]);
}

float tClub::SimulateShot(tBall* ball, tShotLaunch* launch) const
{
    // The caller sets clubheadSpeed and the angles first; the impact needs the velocity and normal
    // made here.
    ComputeLaunchFrame(launch);
    ComputeImpact(ball, launch);
    ball->SetPosition(pvector(0.0f, 0.0f, 0.0f));
    ball->Launch(launch->ballVelocity, launch->ballSpin);
    if (!IsPutter())
        ball->FlyUntilLanding();
    else
        ball->RollOnFlatGreen();
    // Only the distance along x counts; sideways drift is ignored.
    return ball->GetPosition()->x;
}

float tClub::FindSwingSpeed(float x, tShotLaunch* launch, bool refine) const
{
    const float full = GetDistanceCm();
    // Also catches NaN, and keeps the division below from a zero distance.
    if (!(full > 0.0f) || !std::isfinite(x)) {
        launch->clubheadSpeed = 0.0f;
        return 0.0f;
    }
    const float p = x * 100.0f / full;
    float v = HeadSpeedForPercent(p);
    // The table is used directly only at a power factor of 1, since any other factor changes the
    // spin in ComputeImpact. On this path only clubheadSpeed is set in the launch.
    if (!refine && launch->powerFactor == 1.0f) {
        launch->clubheadSpeed = v;
        return v;
    }
    // The first step is the gap between the table entries around p: for 75.4 percent, entry 76
    // minus entry 75.
    const float base = p > 0.0f ? float(int(p > 120.0f ? 120.0f : p)) : 0.0f;
    float step = HeadSpeedForPercent(base + 1.0f) - HeadSpeedForPercent(base);
    // This ball is shared by the searches on the thread, so its earlier state is lost.
    tBall* ball = &ClubDatabase_SearchBall();
    const float tolerance = SwingTolerance(m_type);
    bool passed = false;
    for (int i = 0; i < 50; ++i) {
        launch->clubheadSpeed = v;
        const float e = SimulateShot(ball, launch) - x;
        if (std::fabs(e) < tolerance)
            break;
        // From 3000 with a step of 40, a short shot gives 3040, a long one then 3020, and another
        // short one 3030.
        Club_SearchStep(e, step, v, passed);
    }
    return v;
}
