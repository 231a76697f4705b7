/*
 * Loads, saves and looks up groups of play settings, one set for each kind of surface. A kind is
 * an index into kKinds, which ties together the name in the XML, the surface flag and the key in
 * m_behaviours. Loading goes from name to kind to stored entry; a lookup goes from a surface's
 * flags to the kind and then to the entry, or null if the group has none. Ranges travel as text
 * such as "10-20" and are parsed and formatted by tRange.
 */
#include "Core/BehaviourGroup.h"

#include "Core/CoreXml.h"
#include "Core/Surface.h"

#include "PXSys.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
struct tKindRow {
    const char* name;
    uint32_t flag;
};
// The order carries meaning: the position is the kind number, row 0 is the fallback, and the first
// row whose flag matches wins. A surface flagged both Fairway and Sand is kind 3.
constexpr tKindRow kKinds[7] = {{"Boundary", kSurfaceBoundary}, {"Rough", kSurfaceRough},   {"Dirt", kSurfaceDirt},
                                {"Fairway", kSurfaceFairway},   {"Green", kSurfaceGreen},   {"Tee", kSurfaceTee},
                                {"Sand", kSurfaceSand}};

// One number of a range; text that is not a number reads as 0.
float ReadNumber(const char* text, const char** end)
{
    char* stop = nullptr;
    const float value = std::strtof(text, &stop);
    *end = stop;
    return stop == text ? 0.0f : value;
}

// Integral values keep their integer form; others keep their fraction.
std::string FormatValue(float v)
{
    char text[64];
    // 10 is written as "10" and 2.5 as "2.5"; %g keeps six significant digits, so longer fractions
    // are rounded when saved.
    if (v == std::trunc(v))
        std::snprintf(text, sizeof text, "%d", int(v));
    else
        std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}
}  // namespace

void tRange::Parse(const char* text)
{
    if (!text) {
        low = high = 0;
        return;
    }
    char copy[256];
    // The copy holds at most 255 characters; longer text is cut off.
    std::snprintf(copy, sizeof copy, "%s", text);
    const char* p = copy;
    while (*p == ' ')
        ++p;
    // A minus at the start of a number is its sign, so negative lows survive a
    // round trip; the separator is the first '-' after the first number.
    const char* end = nullptr;
    const float first = ReadNumber(p, &end);
    const char* rest = end;
    while (*rest == ' ')
        ++rest;
    // "-5-10" reads -5, stops at the second minus and gives -5 to 10; "-5--2" gives -5 to -2. A
    // lone "7" sets both ends to 7, and "5-" gives a high of 0.
    if (*rest == '-') {
        const char* after = nullptr;
        low = first;
        high = ReadNumber(rest + 1, &after);
    } else {
        low = high = first;
    }
}

std::string tRange::Format() const
{
    if (high != low)
        return FormatValue(low) + "-" + FormatValue(high);
    return FormatValue(low);
}

int32_t SurfaceKind_FromName(const char* text)
{
    if (!text)
        return 0;
    for (int i = 0; i < 7; ++i)
        if (strcasecmp(kKinds[i].name, text) == 0)
            return i;
    // An unknown name counts as Boundary, just like a missing one.
    return 0;
}

const char* SurfaceKind_GetName(int32_t kind) { return (kind >= 0 && kind < 7) ? kKinds[kind].name : "Boundary"; }

int32_t SurfaceKind_OfSurface(const tSurface* surface)
{
    if (!surface)
        return 0;
    for (int i = 0; i < 7; ++i)
        if (surface->HasAllFlags(kKinds[i].flag))
            return i;
    return 0;
}

bool tBehaviour::Load(const TiXmlElement* e)
{
    const char* surface = e->Attribute("surface");
    if (!surface)
        PXSys_Print("Behaviour: no surface attribute; taken as Boundary\n");
    kind = SurfaceKind_FromName(surface);
    XmlUtil_ReadFloat(e, "powerbarspeed", &powerbarspeed);
    int zones = 0;
    powerbarzones = XmlUtil_ReadInt(e, "powerbarzones", &zones);
    hookslice.Parse(e->Attribute("hookslice"));
    loft.Parse(e->Attribute("loft"));
    spin.Parse(e->Attribute("spin"));
    distance.Parse(e->Attribute("distance"));
    return true;
}

void tBehaviour::Save(TiXmlElement* parent) const
{
    TiXmlElement* e = new TiXmlElement("Behaviour");
    // The parent element owns the new one from here on, so it is not deleted in this method.
    parent->LinkEndChild(e);
    e->SetAttribute("surface", SurfaceKind_GetName(kind));
    e->SetAttribute("powerbarspeed", FormatValue(powerbarspeed).c_str());
    XmlUtil_WriteInt(e, "powerbarzones", powerbarzones);
    e->SetAttribute("hookslice", hookslice.Format().c_str());
    e->SetAttribute("loft", loft.Format().c_str());
    e->SetAttribute("spin", spin.Format().c_str());
    e->SetAttribute("distance", distance.Format().c_str());
}

bool tBehaviourGroup::Load(const TiXmlElement* e)
{
    XmlUtil_ReadText(e, "name", m_name, sizeof m_name);
    Clear();
    for (const TiXmlElement* b = e->FirstChildElement("Behaviour"); b; b = b->NextSiblingElement("Behaviour")) {
        std::unique_ptr<tBehaviour> behaviour(new tBehaviour);
        behaviour->Load(b);
        const int32_t kind = behaviour->kind;
        // A later entry of the same kind replaces and frees the earlier one. Entries with a
        // missing or unknown surface are kind 0 and so compete with Boundary.
        m_behaviours[kind] = std::move(behaviour);
    }
    return true;
}

void tBehaviourGroup::Save(TiXmlElement* parent) const
{
    TiXmlElement* e = new TiXmlElement("BehaviourGroup");
    parent->LinkEndChild(e);
    e->SetAttribute("name", m_name);
    for (const auto& entry : m_behaviours)
        if (entry.second)
            entry.second->Save(e);
}

void tBehaviourGroup::Clear() { m_behaviours.clear(); }

const tBehaviour* tBehaviourGroup::GetBehaviourOfKind(int32_t kind) const
{
    // Uses find so that asking for an absent kind adds nothing. The group keeps ownership: the
    // pointer is good until Clear, a new Load or the group's end.
    const auto it = m_behaviours.find(kind);
    return it != m_behaviours.end() ? it->second.get() : nullptr;
}

const tBehaviour* tBehaviourGroup::GetBehaviour(const tSurface* surface) const
{
    // A null surface, or one with none of the listed flags, gets the Boundary entry if there is
    // one.
    return GetBehaviourOfKind(SurfaceKind_OfSurface(surface));
}
