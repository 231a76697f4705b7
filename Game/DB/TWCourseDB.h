#pragma once
// tTWCourseDB: the environments and courses of "data/courses.xml", kept by
// id in ascending order; further files of the same form merge into it (the
// content list). A record loaded under an id already present replaces the
// entry; the old record stays alive, since others may hold it. Its lock
// table is the save chunk "CourseDBSave".

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class tVelstraSaveSystem;

class tTWCourseDB {
public:
    static constexpr size_t kTextSize = 64;
    static constexpr uint32_t kLockChunkId = 40;
    static constexpr uint32_t kLockEntries = 128;
    static constexpr uint32_t kLockChunkVersion = 1;

    struct tEnvironment {
        int32_t id = 0;
        char name[kTextSize] = {};
        char description[kTextSize] = {};
        char description2[kTextSize] = {};
        char path[kTextSize] = {};
    };

    class tCourse {
    public:
        int32_t GetId() const { return id; }
        const char* GetName() const { return name; }
        void SetLocked(bool flag) { locked = flag ? 1 : 0; }
        // Locked, unless the unlock-all mode is on.
        bool IsLocked() const;

        int32_t id = 0;
        char name[kTextSize] = {};
        char path[kTextSize] = {};
        char description[kTextSize] = {};
        char description2[kTextSize] = {};
        char asset1[kTextSize] = {};
        char asset2[kTextSize] = {};
        char logo[kTextSize] = {};
        uint8_t locked = 0;
        uint8_t lockedAsRead = 0;
        const tEnvironment* environment = nullptr;
    };

    // The singleton, loaded with "data/courses.xml" on first use.
    static tTWCourseDB* Get();
    // Merges a file of this form; true when it was parsed.
    bool Load(const char* path);
    bool IsLoaded() const { return m_loaded; }

    tCourse* FindCourse(int32_t id) const;
    tCourse* GetCourseByIndex(int32_t index) const;
    int32_t GetCourseCount() const { return int32_t(m_courses.size()); }
    const tEnvironment* FindEnvironment(int32_t id) const;
    const tEnvironment* GetEnvironmentByIndex(int32_t index) const;

    // Chunk 40: 128 entries {course id byte, locked byte}, unused {255, 0}.
    static bool RegisterSaveChunk(tVelstraSaveSystem* saves);
    void SaveLocks(uint8_t* out, uint32_t bytes) const;
    void LoadLocks(const uint8_t* in, uint32_t bytes);
    void ResetLocks();

    // The front end's unlock-all mode.
    static void SetUnlockAll(bool on);
    static bool IsUnlockAll();

    // Empties the database (tests).
    void Clear();

private:
    bool m_loaded = false;
    bool m_defaultTried = false;
    std::map<int32_t, tEnvironment*> m_environments;
    std::map<int32_t, tCourse*> m_courses;
    std::vector<std::unique_ptr<tEnvironment>> m_environmentStore;
    std::vector<std::unique_ptr<tCourse>> m_courseStore;
};
