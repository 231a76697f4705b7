/*
 * Runs the start-up load of the four database singletons, then lets an XML list merge further
 * files into them and load assets. GameDB_LoadAll works through each database's Get() and
 * IsLoaded(), while a list entry goes through MergeDatabase to the Load() of the database its type
 * names. File names are checked by GameDB_IsSafeDataPath before use. Asset loading moves the asset
 * pool's current group, which is shared state, so the list reader saves and restores it.
 */
#include "Game/DB/TWGameDB.h"

#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWCourseDB.h"
#include "Game/DB/TWGolferDB.h"

#include "Core/CoreXml.h"

#include "PXAsset.h"
#include "PXSys.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// The type is matched without regard to case; an unknown type loads nothing and gives false.
bool MergeDatabase(const char* type, const char* path)
{
    if (strcasecmp(type, "courses") == 0)
        return tTWCourseDB::Get()->Load(path);
    if (strcasecmp(type, "golfers") == 0)
        return tTWGolferDB::Get()->Load(path);
    if (strcasecmp(type, "challenges") == 0)
        return tTWChallengeDB::Get()->Load(path);
    if (strcasecmp(type, "appearances") == 0)
        return tTWAppearanceDB::Get()->Load(path);
    return false;
}

// The pieces of a group path split at '\' and '/'; false for a piece that
// would step out of the group it is in.
bool SplitGroupPath(const char* group, std::vector<std::string>* pieces)
{
    std::string piece;
    // The terminator closes a piece just as a separator does, so the last piece is checked too.
    // Empty pieces are dropped: "a//b\c" gives a, b and c.
    for (const char* p = group;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (piece == "." || piece == "..")
                return false;
            if (!piece.empty())
                pieces->push_back(piece);
            piece.clear();
            if (!*p)
                return true;
        } else {
            piece += *p;
        }
    }
}

// Enters "//" and then each piece of the group in turn, creating the groups
// that are missing.
bool EnterGroupPath(const char* group)
{
    std::vector<std::string> pieces;
    if (!SplitGroupPath(group, &pieces))
        return false;
    // Starting at the root makes the result independent of the group the previous asset left
    // current. The path was split in full before this, so a refused one moves nothing.
    PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot());
    for (const std::string& piece : pieces)
        if (!PXAssetPool_CreateGroup(piece.c_str(), true))
            return false;
    return true;
}

}  // namespace

bool GameDB_IsSafeDataPath(const char* path)
{
    // The pieces are thrown away; the split runs for its "." and ".." test. "data/golfers.xml"
    // passes, "data/../golfers.xml" does not.
    std::vector<std::string> pieces;
    return path && *path && path[0] != '/' && path[0] != '\\' && !std::strchr(path, ':') &&
           SplitGroupPath(path, &pieces);
}

bool GameDB_LoadAll()
{
    static bool loaded = false;
    static bool tried = false;
    if (tried)
        return loaded;
    // Set before the loads, so a failure is remembered too: later calls return false without
    // another attempt.
    tried = true;
    // Each result has its own variable because a chain of && would stop at the first failure and
    // leave the later databases unloaded.
    const bool appearanceLoaded = tTWAppearanceDB::Get()->IsLoaded();
    const bool golfers = tTWGolferDB::Get()->IsLoaded();
    const bool courses = tTWCourseDB::Get()->IsLoaded();
    const bool challenges = tTWChallengeDB::Get()->IsLoaded();
    loaded = appearanceLoaded && golfers && courses && challenges;
    return loaded;
}

bool GameDB_LoadContentList()
{
    return GameDB_LoadContentListFile("Data/AvailableDLC.xml");
}

bool GameDB_LoadContentListFile(const char* path)
{
    tPXAssetGroup* remembered = PXAssetPool_GetCurrentGroup();
    TiXmlDocument doc;
    const TiXmlElement* root = XmlUtil_LoadDocument(path, &doc) ? doc.FirstChildElement("AvailableDLC") : nullptr;
    // A missing document or root gives a null root, so the loop body never runs.
    for (const TiXmlElement* dlc = root ? root->FirstChildElement("dlc") : nullptr; dlc;
         dlc = dlc->NextSiblingElement("dlc")) {
        const char* file = dlc->Attribute("path");
        const char* type = dlc->Attribute("type");
        if (file && type) {
            if (GameDB_IsSafeDataPath(file))
                MergeDatabase(type, file);
            else
                PXSys_Print("Content list: path \"%s\" refused\n", file);
        }
        // Assets are handled even when the entry has no path or type, or its database file was
        // refused.
        for (const TiXmlElement* a = dlc->FirstChildElement("loadasset"); a; a = a->NextSiblingElement("loadasset")) {
            const char* group = a->Attribute("group");
            const char* asset = a->Attribute("path");
            if (!group || !asset)
                continue;
            // The asset name is tested first, so a refused name creates no groups.
            if (!GameDB_IsSafeDataPath(asset) || !EnterGroupPath(group)) {
                PXSys_Print("Content list: asset \"%s\" in \"%s\" refused\n", asset, group);
                continue;
            }
            PXAssetPool_LoadFile(asset, nullptr, 0);
        }
    }
    PXAssetPool_SetCurrentGroup(remembered);
    return true;
}
