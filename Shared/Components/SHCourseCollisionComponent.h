#pragma once
// tSHCourseCollisionComponent: the course's collision mesh
// ("Courses/<course>/<course>_collision.col"), on the course entity.

#include "CoreGame/Code/CGComponent.h"
#include "Core/CollisionData.h"

#include <cstddef>
#include <memory>

class tPXThread;

// The course's collision mesh read on a thread of its own while the rest of
// the course loads: nothing else the load does reads it. The mesh is handed
// to the collision component, which waits for the read to end; an unclaimed
// read is waited for and freed with the loader.
class tSHCourseCollisionLoad {
public:
    explicit tSHCourseCollisionLoad(const char* courseName);
    ~tSHCourseCollisionLoad();
    tSHCourseCollisionLoad(const tSHCourseCollisionLoad&) = delete;
    tSHCourseCollisionLoad& operator=(const tSHCourseCollisionLoad&) = delete;

    // Waits for the read; the mesh (empty when the file is missing, broken
    // or its name refused), once.
    std::unique_ptr<tCollisionData> Take();

private:
    static uint32_t Run(void* self);

    char m_fileName[264] = {};
    std::unique_ptr<tCollisionData> m_data;
    tPXThread* m_thread = nullptr;
};

class tSHCourseCollisionComponent : public tCGComponentFamily<tSHCourseCollisionComponent> {
public:
    static constexpr size_t kFileNameSize = 264;
    // The longest course name whose file name fits the buffer.
    static constexpr size_t kMaxCourseName = 120;
    static tCGHash GetTypeName() { return tCGHash("tSHCourseCollisionComponent"); }

    // A missing or broken file leaves the mesh empty: nothing has ground. A
    // course name longer than kMaxCourseName is refused the same way, with
    // an empty file name.
    tSHCourseCollisionComponent(tCGEntity* owner, const char* courseName);
    // The same with the mesh of a read started earlier for this course.
    tSHCourseCollisionComponent(tCGEntity* owner, const char* courseName, tSHCourseCollisionLoad& pending);
    ~tSHCourseCollisionComponent() override;

    tCollisionData& GetCollisionData() { return *m_data; }
    const tCollisionData& GetCollisionData() const { return *m_data; }
    // Surface id of the ground under the position, -1 when nothing is hit.
    int32_t GetSurfaceAt(const pvector& position) const;
    // "Courses/<course>/<course><suffix>" into out; false (out "") for a
    // course name longer than kMaxCourseName or a path longer than size.
    static bool MakeCourseFileName(char* out, size_t size, const char* course, const char* suffix);
    // The path the mesh was loaded from ("" when the name was refused).
    const char* GetFileName() const { return m_fileName; }

private:
    tSHCourseCollisionComponent(tCGEntity* owner, const char* courseName, tSHCourseCollisionLoad* pending);

    char m_fileName[kFileNameSize] = {};
    std::unique_ptr<tCollisionData> m_data;
};
