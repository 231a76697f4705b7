/*
 * Keeps a fixed table of surfaces in which a record's index is the id used to look it up. Loading
 * fills records from 0 in document order, lookups by name can append records from 64 on, and ids
 * 100 to 106 are reserved for special contacts. Two counters tell how much of the first two ranges
 * is in use, and the name searches and the save go by them. Load before adding names, since a name
 * search prefers loaded records and creates one only when neither range has it.
 */
#include "Core/Surface.h"

#include "Core/CoreXml.h"

#include "PXSys.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
tSurface g_surfaces[kSurfaceRecords];
// Records 0 to g_loaded - 1 came from the document; the g_added records created by name start at
// kSurfaceMaxLoaded, whatever g_loaded is.
int g_loaded = 0;
int g_added = 0;
}  // namespace

// The id becomes -1 because 0 is a usable index. The material pointer is zeroed without being
// released, as the course layer owns it.
void tSurface::Reset()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    id = -1;
}

void Surface_Clear()
{
    // This covers the reserved records too, so the name of record 105 is gone until the next
    // successful load.
    for (tSurface& s : g_surfaces)
        s.Reset();
    g_loaded = 0;
    g_added = 0;
}

static void ReadSurface(const TiXmlElement* e, tSurface* s)
{
    int value = 0;
    s->id = XmlUtil_ReadInt(e, "id", &value);
    XmlUtil_ReadText(e, "id_name", s->id_name, sizeof s->id_name);
    XmlUtil_ReadText(e, "name", s->name, sizeof s->name);
    XmlUtil_ReadText(e, "localised", s->localised, sizeof s->localised);
    XmlUtil_ReadHex(e, "types", &s->flags);
    if (const TiXmlElement* t = e->FirstChildElement("Textures")) {
        XmlUtil_ReadText(t, "texture0", s->texture0, sizeof s->texture0);
        XmlUtil_ReadText(t, "texture1", s->texture1, sizeof s->texture1);
    }
    if (const TiXmlElement* g = e->FirstChildElement("Grass")) {
        XmlUtil_ReadFloat(g, "length", &s->grass.length);
        XmlUtil_ReadFloat(g, "variance", &s->grass.variance);
        XmlUtil_ReadFloat(g, "tile_rate", &s->grass.tile_rate);
        s->grass.color = XmlUtil_ReadInt(g, "color", &value);
        XmlUtil_ReadHex(g, "type", &s->grass.type);
        // The document's length is scaled by 100 to centimetres, so 0.05 becomes 5. The lie length
        // starts as a copy and must be taken after the scaling.
        s->grass.length *= 100.0f;
        s->grass.lie_grass_length = s->grass.length;
    }
    if (const TiXmlElement* g = e->FirstChildElement("Geometry")) {
        s->geometry.terrain_detail = XmlUtil_ReadInt(g, "terrain_detail", &value);
        s->geometry.spline_detail = XmlUtil_ReadInt(g, "spline_detail", &value);
        s->geometry.smooth_group = XmlUtil_ReadInt(g, "smooth_group", &value);
        XmlUtil_ReadBool(g, "normals", &s->geometry.normals);
    }
    // The roll deceleration is not read here; it is derived later, and saving leaves it out as
    // well.
    if (const TiXmlElement* p = e->FirstChildElement("Properties")) {
        XmlUtil_ReadFloat(p, "average_lie", &s->properties.average_lie);
        XmlUtil_ReadFloat(p, "stimp", &s->properties.stimp);
        XmlUtil_ReadFloat(p, "static_friction", &s->properties.static_friction);
        XmlUtil_ReadFloat(p, "kinetic_friction", &s->properties.kinetic_friction);
        XmlUtil_ReadFloat(p, "restitution", &s->properties.restitution);
    }
}

bool Surface_Load(const char* path)
{
    TiXmlDocument doc;
    if (!XmlUtil_LoadDocument(path, &doc))
        return false;
    const TiXmlElement* root = doc.FirstChildElement("Surfaces");
    if (!root) {
        PXSys_Print("Surface: \"%s\" has no Surfaces root\n", path);
        return false;
    }
    int count = 0;
    for (const TiXmlElement* e = root->FirstChildElement("Surface"); e; e = e->NextSiblingElement("Surface")) {
        // Beyond 64 records the file would run into the records added by name.
        if (count >= kSurfaceMaxLoaded) {
            PXSys_Print("Surface: \"%s\" holds more than %d surfaces; the rest are ignored\n", path,
                        kSurfaceMaxLoaded);
            break;
        }
        // The slot comes from the position in the document, not from the id attribute, which is
        // only stored in the record.
        ReadSurface(e, &g_surfaces[count]);
        ++count;
    }
    g_loaded = count;
    // Record 105 lies outside both ranges that the name searches walk, so it is reached by id and
    // not by this name.
    std::snprintf(g_surfaces[kSurfaceIdLodMaterial].name, kSurfaceTextSize, "%s", "lod_material");
    return true;
}

// Writes the loaded records only; those added by name are left out. Linked elements belong to
// their parent, so the document frees the whole tree when it goes out of scope.
bool Surface_Save(const char* path)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = new TiXmlElement("Surfaces");
    doc.LinkEndChild(root);
    XmlUtil_WriteInt(root, "count", g_loaded);
    for (int i = 0; i < g_loaded; ++i) {
        const tSurface& s = g_surfaces[i];
        TiXmlElement* e = new TiXmlElement("Surface");
        root->LinkEndChild(e);
        XmlUtil_WriteInt(e, "no", i);
        XmlUtil_WriteInt(e, "id", s.id);
        e->SetAttribute("id_name", s.id_name);
        e->SetAttribute("name", s.name);
        e->SetAttribute("localised", s.localised);
        XmlUtil_WriteHex(e, "types", s.flags);
        TiXmlElement* t = new TiXmlElement("Textures");
        e->LinkEndChild(t);
        t->SetAttribute("texture0", s.texture0);
        t->SetAttribute("texture1", s.texture1);
        TiXmlElement* g = new TiXmlElement("Grass");
        e->LinkEndChild(g);
        // Undoes the scaling done on reading, so 5 cm is written as 0.05 and a reload gives 5
        // again.
        XmlUtil_WriteFloat(g, "length", s.grass.length / 100.0f);
        XmlUtil_WriteFloat(g, "variance", s.grass.variance);
        XmlUtil_WriteFloat(g, "tile_rate", s.grass.tile_rate);
        XmlUtil_WriteInt(g, "color", s.grass.color);
        XmlUtil_WriteHex(g, "type", s.grass.type);
        TiXmlElement* geo = new TiXmlElement("Geometry");
        e->LinkEndChild(geo);
        XmlUtil_WriteInt(geo, "terrain_detail", s.geometry.terrain_detail);
        XmlUtil_WriteInt(geo, "spline_detail", s.geometry.spline_detail);
        XmlUtil_WriteInt(geo, "smooth_group", s.geometry.smooth_group);
        XmlUtil_WriteInt(geo, "normals", s.geometry.normals ? 1 : 0);
        TiXmlElement* p = new TiXmlElement("Properties");
        e->LinkEndChild(p);
        XmlUtil_WriteFloat(p, "average_lie", s.properties.average_lie);
        XmlUtil_WriteFloat(p, "stimp", s.properties.stimp);
        XmlUtil_WriteFloat(p, "static_friction", s.properties.static_friction);
        XmlUtil_WriteFloat(p, "kinetic_friction", s.properties.kinetic_friction);
        XmlUtil_WriteFloat(p, "restitution", s.properties.restitution);
    }
    return XmlUtil_SaveDocument(path, doc);
}

int Surface_GetCount() { return g_loaded; }

tSurface* Surface_Get(int32_t id)
{
    if (id < 0 || id >= kSurfaceRecords)
        return nullptr;
    return &g_surfaces[id];
}

// Accepts loaded ids and the reserved 100 to 106. Ids 64 to 99 fail here although Surface_Get
// returns their records, so the flag queries below answer false for them.
bool Surface_IsValid(int32_t id) { return (id >= 0 && id < g_loaded) || (id >= 100 && id < 107); }

bool Surface_HasFlags(int32_t id, uint32_t mask)
{
    // The validity test must come first, as it keeps an out-of-range id from indexing the table. A
    // mask of 0 is true for every valid id.
    return Surface_IsValid(id) && g_surfaces[id].HasAllFlags(mask);
}

bool Surface_HasCupFlag(int32_t id) { return Surface_IsValid(id) && g_surfaces[id].HasAnyFlag(kSurfaceCup); }
bool Surface_HasCupRimFlag(int32_t id) { return Surface_IsValid(id) && g_surfaces[id].HasAnyFlag(kSurfaceCupEdge); }
bool Surface_IsCup(int32_t id) { return Surface_HasCupFlag(id) || Surface_HasCupRimFlag(id); }

tSurface* Surface_FindLoadedByName(const char* name)
{
    if (!name)
        return nullptr;
    // Case is ignored, and the lowest index wins when names repeat.
    for (int i = 0; i < g_loaded; ++i)
        if (strcasecmp(g_surfaces[i].name, name) == 0)
            return &g_surfaces[i];
    return nullptr;
}

tSurface* Surface_FindByName(const char* name, bool create)
{
    if (!name)
        return nullptr;
    if (tSurface* s = Surface_FindLoadedByName(name))
        return s;
    for (int i = 0; i < g_added; ++i)
        if (strcasecmp(g_surfaces[kSurfaceMaxLoaded + i].name, name) == 0)
            return &g_surfaces[kSurfaceMaxLoaded + i];
    if (!create)
        return nullptr;
    // Added records end below the reserved contact ids.
    if (g_added >= kSurfaceMaxAdded) {
        PXSys_Print("Surface: no room to add \"%.31s\"\n", name);
        return nullptr;
    }
    // With two records already added, the new one is index 66 and gets id 66. Reset sets the id to
    // -1, so the id has to be assigned after it; flags and properties stay zero for the caller to
    // fill.
    tSurface* s = &g_surfaces[kSurfaceMaxLoaded + g_added];
    s->Reset();
    std::snprintf(s->name, sizeof s->name, "%s", name);
    s->id = kSurfaceMaxLoaded + g_added;
    ++g_added;
    return s;
}
