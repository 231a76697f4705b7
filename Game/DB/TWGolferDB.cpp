/*
 * Reads golfer records from XML into owned storage and serves them through an id-ordered map of
 * plain pointers. The first Get() loads the default file; further Load() calls add to the same two
 * containers.
 */
#include "Game/DB/TWGolferDB.h"

#include "Game/DB/TWDBText.h"

#include "Core/CoreXml.h"

#include <cstdlib>
#include <iterator>

tTWGolferDB* tTWGolferDB::Get()
{
    static tTWGolferDB db;
    if (!db.m_defaultTried) {
        // Set before the load, so a failed default file is not tried again. A later Load() leaves
        // m_loaded as it is.
        db.m_defaultTried = true;
        db.m_loaded = db.Load("data/golfers.xml");
    }
    return &db;
}

void tTWGolferDB::Clear()
{
    // The map goes first because its pointers refer to records the store owns. Pointers handed out
    // earlier end here.
    m_golfers.clear();
    m_store.clear();
}

bool tTWGolferDB::Load(const char* path)
{
    TiXmlDocument doc;
    if (!path || !XmlUtil_LoadDocument(path, &doc))
        return false;
    const TiXmlElement* root = doc.FirstChildElement("GolferDB");
    // The root may also sit one level down, inside "NewDataSet".
    if (!root)
        if (const TiXmlElement* set = doc.FirstChildElement("NewDataSet"))
            root = set->FirstChildElement("GolferDB");
    if (!root)
        return false;
    for (const TiXmlElement* e = root->FirstChildElement("Golfer"); e; e = e->NextSiblingElement("Golfer")) {
        auto g = std::make_unique<tGolfer>();
        TWText_ReadInt(e, "id", &g->id);
        TWText_ReadInt(e, "Distance", &g->distance);
        TWText_ReadInt(e, "Accuracy", &g->accuracy);
        TWText_ReadInt(e, "Perception", &g->perception);
        TWText_ReadInt(e, "Putting", &g->putting);
        TWText_ReadInt(e, "Aggression", &g->aggression);
        TWText_ReadInt(e, "Control", &g->control);
        TWText_ReadAttribute(e, "name", g->name, kTextSize);
        TWText_ReadAttribute(e, "description", g->description, kTextSize);
        XmlUtil_ReadBool(e, "unlocked", &g->unlocked);
        XmlUtil_ReadBool(e, "isPro", &g->professional);
        // A repeated id redirects the map to the newer record. A golfer without an id is filed
        // under 0.
        m_golfers[g->id] = g.get();
        m_store.push_back(std::move(g));
    }
    return true;
}

const tTWGolferDB::tGolfer* tTWGolferDB::FindGolfer(int32_t id) const
{
    auto it = m_golfers.find(id);
    return it == m_golfers.end() ? nullptr : it->second;
}

const tTWGolferDB::tGolfer* tTWGolferDB::GetGolferByIndex(int32_t index) const
{
    // With ids 3, 7 and 12, index 1 gives golfer 7; merging id 5 would make it golfer 5.
    return TWDB_ByIndex(m_golfers, index);
}
