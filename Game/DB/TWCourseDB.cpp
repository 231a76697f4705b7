/*
 * Holds the golf courses and environments read from XML, and carries the chosen course into the
 * round's settings. Load turns a file into heap records owned by the store vectors, while the id
 * maps point at the current record for each id. Lock flags start from the XML, travel through a
 * save chunk by way of the Lock callbacks, and can be put back. The tTWGameSettings methods look a
 * course up here and hand its folder and environment to the course settings component.
 */
#include "Game/DB/TWCourseDB.h"

#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/settings/TWGameSettings.h"

#include "Core/CoreXml.h"
#include "Shared/Components/SHCourseSettingsComponent.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {
bool g_unlockAll = false;

// The callback's last argument is ignored; this and the two below go through Get, which reads the
// XML on first use, before any lock is matched to a course.
void LockSave(uint8_t* out, uint32_t bytes, void*)
{
    tTWCourseDB::Get()->SaveLocks(out, bytes);
}
void LockLoad(const uint8_t* in, uint32_t bytes, void*)
{
    tTWCourseDB::Get()->LoadLocks(in, bytes);
}
void LockReset(void*)
{
    tTWCourseDB::Get()->ResetLocks();
}
}  // namespace

bool tTWCourseDB::tCourse::IsLocked() const
{
    // Unlock-all only masks the stored flag, so switching it off brings the course's own lock
    // back.
    return locked != 0 && !g_unlockAll;
}

void tTWCourseDB::SetUnlockAll(bool on)
{
    g_unlockAll = on;
}

bool tTWCourseDB::IsUnlockAll()
{
    return g_unlockAll;
}

tTWCourseDB* tTWCourseDB::Get()
{
    static tTWCourseDB db;
    if (!db.m_defaultTried) {
        // Set whatever the result, so a failed load is not repeated on every Get. Clear leaves it
        // set, so an emptied database stays empty until Load is called.
        db.m_defaultTried = true;
        db.m_loaded = db.Load("data/courses.xml");
    }
    return &db;
}

void tTWCourseDB::Clear()
{
    // The maps point into the stores, so they go first. Record pointers handed out earlier dangle
    // after this.
    m_environments.clear();
    m_courses.clear();
    m_environmentStore.clear();
    m_courseStore.clear();
}

bool tTWCourseDB::Load(const char* path)
{
    TiXmlDocument doc;
    if (!path || !XmlUtil_LoadDocument(path, &doc))
        return false;
    const TiXmlElement* root = doc.FirstChildElement("CourseDB");
    if (!root)
        return false;
    // Environments first, so a course finds one listed after it.
    for (const TiXmlElement* e = root->FirstChildElement("Environment"); e; e = e->NextSiblingElement("Environment")) {
        auto env = std::make_unique<tEnvironment>();
        TWText_ReadInt(e, "id", &env->id);
        TWText_ReadAttribute(e, "name", env->name, kTextSize);
        TWText_ReadAttribute(e, "description", env->description, kTextSize);
        TWText_ReadAttribute(e, "description2", env->description2, kTextSize);
        TWText_ReadAttribute(e, "path", env->path, kTextSize);
        // The pointer is taken before the move below leaves env null. The record stays put when
        // the vector grows, since only the unique_ptr moves.
        m_environments[env->id] = env.get();
        m_environmentStore.push_back(std::move(env));
    }
    for (const TiXmlElement* e = root->FirstChildElement("Course"); e; e = e->NextSiblingElement("Course")) {
        auto c = std::make_unique<tCourse>();
        TWText_ReadInt(e, "id", &c->id);
        TWText_ReadAttribute(e, "name", c->name, kTextSize);
        TWText_ReadAttribute(e, "path", c->path, kTextSize);
        TWText_ReadAttribute(e, "description", c->description, kTextSize);
        TWText_ReadAttribute(e, "description2", c->description2, kTextSize);
        TWText_ReadAttribute(e, "asset1", c->asset1, kTextSize);
        TWText_ReadAttribute(e, "asset2", c->asset2, kTextSize);
        TWText_ReadAttribute(e, "logo", c->logo, kTextSize);
        XmlUtil_ReadBool(e, "locked", &c->locked);
        c->lockedAsRead = c->locked;
        if (e->Attribute("environmentid")) {
            int32_t env = 0;
            TWText_ReadInt(e, "environmentid", &env);
            // Finds environments of earlier files too; an unknown id gives null. A later
            // environment with the same id does not change this pointer.
            c->environment = FindEnvironment(env);
        }
        m_courses[c->id] = c.get();
        m_courseStore.push_back(std::move(c));
    }
    return true;
}

tTWCourseDB::tCourse* tTWCourseDB::FindCourse(int32_t id) const
{
    auto it = m_courses.find(id);
    return it == m_courses.end() ? nullptr : it->second;
}

tTWCourseDB::tCourse* tTWCourseDB::GetCourseByIndex(int32_t index) const
{
    return TWDB_ByIndex(m_courses, index);
}

const tTWCourseDB::tEnvironment* tTWCourseDB::FindEnvironment(int32_t id) const
{
    auto it = m_environments.find(id);
    return it == m_environments.end() ? nullptr : it->second;
}

const tTWCourseDB::tEnvironment* tTWCourseDB::GetEnvironmentByIndex(int32_t index) const
{
    return TWDB_ByIndex(m_environments, index);
}

bool tTWCourseDB::RegisterSaveChunk(tVelstraSaveSystem* saves)
{
    return saves && saves->RegisterChunk(kLockChunkId, kLockEntries * 2, kLockChunkVersion, nullptr, &LockReset, &LockSave,
                                         &LockLoad, "CourseDBSave", false, nullptr);
}

void tTWCourseDB::SaveLocks(uint8_t* out, uint32_t bytes) const
{
    auto it = m_courses.begin();
    // Both bytes of an entry must fit: with bytes = 5, entries 0 and 1 are written and entry 2 is
    // not, since 2 * 2 + 1 is not below 5.
    for (uint32_t i = 0; i < kLockEntries && 2 * i + 1 < bytes; ++i) {
        if (it != m_courses.end()) {
            out[2 * i] = uint8_t(it->second->id);
            out[2 * i + 1] = it->second->IsLocked() ? 1 : 0;
            ++it;
        } else {
            out[2 * i] = 255;
            out[2 * i + 1] = 0;
        }
    }
}

void tTWCourseDB::LoadLocks(const uint8_t* in, uint32_t bytes)
{
    for (uint32_t i = 0; i < kLockEntries && 2 * i + 1 < bytes; ++i) {
        // A signed byte: only ids 0..127 come back; 255 is an empty entry.
        const int8_t id = int8_t(in[2 * i]);
        if (id == -1)
            continue;
        // Ids without a loaded course are ignored, and courses the chunk does not list keep their
        // flag.
        if (tCourse* c = FindCourse(id))
            c->locked = in[2 * i + 1] != 0 ? 1 : 0;
    }
}

tTWCourseDB::tCourse* tTWGameSettings::GetCourse() const
{
    return tTWCourseDB::Get()->FindCourse(m_courseId);
}

void tTWGameSettings::SetCourse(int32_t id)
{
    // Stored first because GetCourse looks up m_courseId. An unknown id stays stored, but
    // ApplyCourse then gets null and leaves the component alone.
    m_courseId = id;
    ApplyCourse(GetCourse());
}

tTWCourseDB::tCourse* tTWGameSettings::ApplyCourse(tTWCourseDB::tCourse* course)
{
    if (!course)
        return nullptr;
    m_courseId = course->GetId();
    // The course load reads the folder and environment from here.
    if (auto* load = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>()) {
        load->SetCourseName(course->path);
        // A course listed without a known environment keeps the current one.
        if (course->environment)
            load->SetEnvironmentName(course->environment->name);
    }
    return course;
}

void tTWCourseDB::ResetLocks()
{
    for (auto& [id, c] : m_courses)
        c->locked = c->lockedAsRead;
}
