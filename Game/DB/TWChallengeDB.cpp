/*
 * Reads the career's stages and the computer golfers' strength presets from XML into memory and
 * answers lookups on them. Get loads the default file on its first call. Load walks the stage
 * elements, passes their parts to the Read helpers, and files each record twice: a store vector
 * owns it and a map finds it by id. Lookups therefore return plain pointers that stay good until
 * Clear empties the stores. For word fields, an absent attribute leaves the header's default,
 * while an unknown word gets a fallback that the reader chooses.
 */
#include "Game/DB/TWChallengeDB.h"

#include "Game/DB/TWDBText.h"

#include "Core/CoreXml.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

struct tWord {
    const char* text;
    int32_t value;
};

// The value of a word of the table (ignoring case), else `other`.
int32_t WordValue(const char* text, const tWord* table, size_t count, int32_t other)
{
    // A null text never enters the loop, so it gives `other` just as an unknown word does.
    for (size_t i = 0; text && i < count; ++i)
        if (strcasecmp(text, table[i].text) == 0)
            return table[i].value;
    return other;
}

template <size_t N>
void ReadWord(const TiXmlElement* e, const char* name, const tWord (&table)[N], int32_t other, int32_t* out)
{
    // An absent attribute leaves *out alone, while an unknown word becomes `other`, and the two
    // can differ: a challenge without "Tee" keeps 2, one with an unknown tee word gets 1.
    if (const char* text = e->Attribute(name))
        *out = WordValue(text, table, N, other);
}

// These values index the name table in GetChallengeTypeName. ReadChallenge gives 4 for an unknown
// word, which has no name there.
const tWord kTypes[] = {{"Driving", 0}, {"Approach", 1}, {"Putting", 2}, {"Match-up", 3}};
// These values are the cases of GetHoleNumber, so the two must change together. ReadChallenge also
// sets 9 itself when a challenge lists its holes.
const tWord kHoles[] = {{"Front 9", 1}, {"Back 9", 2}, {"Odd", 4}, {"Even", 5}, {"Custom", 9}, {"All", 0}};
const tWord kWind[] = {{"Still", 0}, {"Breeze", 1}, {"Windy", 2}, {"Gale", 3}};
const tWord kWeather[] = {{"Clear", 0}, {"Cloudy", 1}, {"Overcast", 2}};
const tWord kTee[] = {{"Ladies", 0}, {"Club", 1}, {"Championship", 2}};
// The values must agree with the enum in tTournament, which GetObjectiveText switches on.
const tWord kConditions[] = {{"FinishInTop", 0}, {"FinishShotsBehind", 1}, {"GetToDay", 2}, {"Win", 3}};

void ReadFloat(const TiXmlElement* e, const char* name, float* out)
{
    if (const char* text = e->Attribute(name))
        *out = float(TWText_ParseDouble(text, nullptr));
}

// Mode names and descriptions are text keys, stored localised.
void ReadHeader(const TiXmlElement* e, tTWChallengeDB::tModeHeader* h)
{
    XmlUtil_ReadBool(e, "unlocked", &h->unlocked);
    TWText_ReadInt(e, "id", &h->id);
    const char* name = e->Attribute("name");
    const char* description = e->Attribute("description");
    TWText_CopyField(h->name, sizeof h->name, name ? TWText_Lookup(name) : "");
    TWText_CopyField(h->description, sizeof h->description, description ? TWText_Lookup(description) : "");
}

std::unique_ptr<tTWChallengeDB::tTournament> ReadTournament(const TiXmlElement* e)
{
    auto t = std::make_unique<tTWChallengeDB::tTournament>();
    ReadHeader(e, t.get());
    if (const char* type = e->Attribute("MatchType")) {
        if (strcasecmp(type, "match") == 0)
            t->matchType = 0;
        else if (strcasecmp(type, "stroke") == 0)
            t->matchType = 1;
    }
    ReadWord(e, "Tee", kTee, 1, &t->tee);
    if (const char* d = e->Attribute("difficulty")) {
        int a = 0, b = 0;
        // sscanf returns how many numbers it read, so each half is set only when present: "-4,6"
        // sets both, "-4" leaves the second at 10, and "x" leaves -8 and 10.
        const int n = std::sscanf(d, "%d,%d", &a, &b);
        if (n >= 1)
            t->difficulty[0] = a;
        if (n >= 2)
            t->difficulty[1] = b;
    }
    for (const TiXmlElement* day = e->FirstChildElement("Day"); day; day = day->NextSiblingElement("Day")) {
        // A fresh record for each element, so no value carries over from the day before. File
        // order is day order.
        tTWChallengeDB::tDay d;
        TWText_ReadInt(day, "competitors", &d.competitors);
        TWText_ReadInt(day, "holes", &d.holes);
        TWText_ReadInt(day, "wind", &d.wind);
        TWText_ReadInt(day, "weather", &d.weather);
        t->days.push_back(d);
    }
    if (const TiXmlElement* o = e->FirstChildElement("Objective")) {
        // The current value is passed as the fallback, so an unknown condition keeps kWin.
        ReadWord(o, "condition", kConditions, t->objectiveCondition, &t->objectiveCondition);
        TWText_ReadInt(o, "value", &t->objectiveValue);
    }
    return t;
}

std::unique_ptr<tTWChallengeDB::tChallenge> ReadChallenge(const TiXmlElement* e)
{
    auto c = std::make_unique<tTWChallengeDB::tChallenge>();
    XmlUtil_ReadBool(e, "unlocked", &c->unlocked);
    TWText_ReadInt(e, "id", &c->id);
    TWText_ReadAttribute(e, "name", c->name, sizeof c->name);
    TWText_ReadAttribute(e, "description", c->description, sizeof c->description);
    ReadWord(e, "type", kTypes, 4, &c->type);
    ReadWord(e, "holes", kHoles, 0, &c->holeSelection);
    ReadWord(e, "wind", kWind, 0, &c->wind);
    ReadWord(e, "weather", kWeather, 0, &c->weather);
    ReadWord(e, "Tee", kTee, 1, &c->tee);
    if (const char* text = e->Attribute("aidifficulty"))
        tTWChallengeDB::ParseStrength(text, c->aiStrength);
    ReadFloat(e, "aidrivedist", &c->aiDriveDistance);
    for (const TiXmlElement* h = e->FirstChildElement("Hole"); h; h = h->NextSiblingElement("Hole")) {
        int32_t number = 0;
        TWText_ReadInt(h, "holenum", &number);
        c->holeList.push_back(number);
    }
    // Listed holes win over the "holes" word: with "Odd" and two Hole elements the selection
    // becomes 9, and GetHoleNumber reads the list.
    if (!c->holeList.empty())
        c->holeSelection = 9;
    return c;
}

}  // namespace

void tTWChallengeDB::ParseStrength(const char* text, float out[3])
{
    // The result is built here and copied out at the end, so bad text gives 0.75 three times and
    // never a mix of read and default factors.
    float v[3] = {0.75f, 0.75f, 0.75f};
    if (text && std::strchr(text, ',')) {
        const char* p = text;
        int read = 0;
        float got[3];
        // `read` counts the numbers parsed. "0.5,0.6,0.7" reaches 3 and is taken; "0.5,0.6" finds
        // no comma after its second number, stops at 2 and is dropped whole. Text after the third
        // number is not looked at.
        for (; read < 3; ++read) {
            const char* end = p;
            const double d = TWText_ParseDouble(p, &end);
            if (end == p)
                break;
            got[read] = float(d);
            p = end;
            if (read < 2) {
                if (*p != ',') {
                    ++read;
                    break;
                }
                ++p;
            }
        }
        if (read == 3)
            std::memcpy(v, got, sizeof v);
    } else if (text) {
        // One number serves for all three factors: "0.5" gives 0.5, 0.5, 0.5. An end still at the
        // start means that no number was read.
        const char* end = text;
        const double d = TWText_ParseDouble(text, &end);
        if (end != text)
            v[0] = v[1] = v[2] = float(d);
    }
    std::memcpy(out, v, sizeof v);
}

int32_t tTWChallengeDB::tChallenge::GetHoleNumber(int32_t index) const
{
    // The index counts from 0. Index 3 gives hole 4 on the front nine, 13 on the back nine, 7 of
    // the odd holes and 8 of the even ones.
    switch (holeSelection) {
    case 1: return index + 1;
    case 2: return index + 10;
    case 4: return 2 * index + 1;
    case 5: return 2 * index + 2;
    // An index outside the list falls back to the plain count, index + 1, instead of reading past
    // the end.
    case 9: return index >= 0 && index < GetHoleCount() ? holeList[size_t(index)] : index + 1;
    default: return 1;
    }
}

void tTWChallengeDB::tTournament::GetObjectiveText(char* out, size_t outSize) const
{
    if (!out || !outSize)
        return;
    // Emptied first, so that the early returns below leave an empty string.
    out[0] = 0;
    const char* key = nullptr;
    switch (objectiveCondition) {
    case kFinishInTop: key = "condition_finish_in_top_n"; break;
    case kFinishShotsBehind: key = "condition_finish_lt_n_behind"; break;
    case kWin: key = "condition_win_outright"; break;
    case kGetToDay:
        // Only days 2 to 4 have a text, and day 2 is slot 0 of the table. Another value leaves the
        // text empty.
        if (objectiveValue >= 2 && objectiveValue <= 4) {
            static const char* const kDays[] = {"condition_get_to_day_2", "condition_get_to_day_3",
                                                "condition_get_to_day_4"};
            TWText_CopyField(out, outSize, TWText_Lookup(kDays[objectiveValue - 2]));
        }
        return;
    default: return;
    }
    // The table's text takes the value through its "%d"; a text without one
    // is shown as it is when it holds no '%', else not at all.
    const char* format = TWText_Lookup(key);
    if (!TWText_FormatNumber(out, outSize, format, 'd', objectiveValue) && !std::strchr(format, '%'))
        TWText_CopyField(out, outSize, format);
}

const tTWChallengeDB::tChallenge* tTWChallengeDB::tChallengeMode::FindChallenge(int32_t id) const
{
    auto it = challenges.find(id);
    return it == challenges.end() ? nullptr : it->second;
}

const tTWChallengeDB::tChallenge* tTWChallengeDB::tChallengeMode::FindChallengeByType(int32_t type) const
{
    // The map runs by rising id, so of several challenges of one type the lowest id is returned.
    for (const auto& [id, c] : challenges)
        if (c->type == type)
            return c;
    return nullptr;
}

tTWChallengeDB* tTWChallengeDB::Get()
{
    static tTWChallengeDB db;
    // The flag is set before loading, so a file that fails is not read again on each call. Clear
    // leaves the flag set: after it, data comes back only through an explicit Load.
    if (!db.m_defaultTried) {
        db.m_defaultTried = true;
        db.m_loaded = db.Load("data/challenges.xml");
    }
    return &db;
}

void tTWChallengeDB::Clear()
{
    m_loaded = false;
    // The map goes before the store that owns its records, so it never holds freed pointers.
    // Pointers handed out earlier are dead after this.
    m_stages.clear();
    m_store.clear();
    for (tPreset& p : m_presets)
        p = tPreset();
}

bool tTWChallengeDB::Load(const char* path)
{
    TiXmlDocument doc;
    // This failure and the missing root below return before a member changes, so data from an
    // earlier file stays usable.
    if (!path || !XmlUtil_LoadDocument(path, &doc))
        return false;
    const TiXmlElement* root = doc.FirstChildElement("ChallengeDB");
    if (!root)
        return false;
    for (const TiXmlElement* e = root->FirstChildElement("Stage"); e; e = e->NextSiblingElement("Stage")) {
        auto s = std::make_unique<tStage>();
        TWText_ReadInt(e, "id", &s->id);
        TWText_ReadAttribute(e, "name", s->name, sizeof s->name);
        TWText_ReadAttribute(e, "description", s->description, sizeof s->description);
        TWText_ReadInt(e, "courseid", &s->courseId);
        XmlUtil_ReadBool(e, "unlocked", &s->unlocked);
        if (const TiXmlElement* m = e->FirstChildElement("PracticeMode")) {
            s->practice = std::make_unique<tModeHeader>();
            ReadHeader(m, s->practice.get());
        }
        if (const TiXmlElement* m = e->FirstChildElement("ExhibitionMode")) {
            s->exhibition = std::make_unique<tModeHeader>();
            ReadHeader(m, s->exhibition.get());
        }
        if (const TiXmlElement* m = e->FirstChildElement("Tournament"))
            s->tournament = ReadTournament(m);
        if (const TiXmlElement* m = e->FirstChildElement("ChallengeMode")) {
            s->challengeMode = std::make_unique<tChallengeMode>();
            ReadHeader(m, s->challengeMode.get());
            for (const TiXmlElement* c = m->FirstChildElement("Challenge"); c; c = c->NextSiblingElement("Challenge")) {
                auto challenge = ReadChallenge(c);
                // With a repeated id the later record takes the map entry, while the earlier one
                // stays in the store and pointers to it remain valid. The entry must be made
                // before the move, which leaves `challenge` empty.
                s->challengeMode->challenges[challenge->id] = challenge.get();
                s->challengeMode->store.push_back(std::move(challenge));
            }
        }
        // A stage whose id is already known replaces the old one whole; their modes are not
        // merged.
        m_stages[s->id] = s.get();
        m_store.push_back(std::move(s));
    }
    if (const TiXmlElement* presets = root->FirstChildElement("AIDifficultyPresets")) {
        int n = 0;
        // Presets are filled by position, not by id, and elements past the fifth are ignored. A
        // further file starts at slot 0 again and overwrites.
        for (const TiXmlElement* p = presets->FirstChildElement("AIDifficulty"); p && n < kPresets;
             p = p->NextSiblingElement("AIDifficulty"), ++n) {
            // ParseStrength writes all three factors even for bad text, so it is called only when
            // the attribute exists; otherwise the preset's earlier values would turn into 0.75.
            if (const char* text = p->Attribute("aidifficulty"))
                ParseStrength(text, m_presets[n].strength);
            ReadFloat(p, "aidrivedist", &m_presets[n].driveDistance);
        }
    }
    m_loaded = true;
    return true;
}

const tTWChallengeDB::tStage* tTWChallengeDB::FindStage(int32_t id) const
{
    auto it = m_stages.find(id);
    return it == m_stages.end() ? nullptr : it->second;
}

const tTWChallengeDB::tStage* tTWChallengeDB::GetStageByIndex(int32_t index) const
{
    return TWDB_ByIndex(m_stages, index);
}

const float* tTWChallengeDB::GetAIStrength(int32_t preset) const
{
    return m_presets[preset >= 0 && preset < kPresets ? preset : 3].strength;
}

float tTWChallengeDB::GetAIDriveDistance(int32_t preset) const
{
    return m_presets[preset >= 0 && preset < kPresets ? preset : 3].driveDistance;
}

const char* tTWChallengeDB::GetChallengeTypeName(int32_t type)
{
    static const char* const kNames[] = {"challenge_driving_test", "challenge_approach_ordeal",
                                         "challenge_in_the_hole", "challenge_match_up"};
    return type >= 0 && type < 4 ? TWText_Lookup(kNames[type]) : nullptr;
}
