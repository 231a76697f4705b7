/*
 * Gets the course's collision mesh into a component that answers ground queries, reading the file
 * either ahead of time on a thread or directly in the component's constructor. The loader owns the
 * mesh while its thread fills it; Take waits for the thread and moves the mesh out to the
 * component. Until Take has waited, the thread is using the mesh and the file name, so neither may
 * be touched.
 */
#include "Shared/Components/SHCourseCollisionComponent.h"

#include "PXDebug.h"
#include "PXThread.h"

#include <cstdio>
#include <cstring>

tSHCourseCollisionLoad::tSHCourseCollisionLoad(const char* courseName) : m_data(std::make_unique<tCollisionData>())
{
    static_assert(sizeof m_fileName == tSHCourseCollisionComponent::kFileNameSize);
    if (!tSHCourseCollisionComponent::MakeCourseFileName(m_fileName, sizeof m_fileName, courseName, "_collision.col"))
        return;
    // Started last, since the thread uses the file name and the mesh through this pointer. If no
    // thread can be made, the file is read right here in the constructor.
    m_thread = PXThread_Create(&tSHCourseCollisionLoad::Run, this, 0x10000, "Course collision", -1);
    // Without a thread the mesh is read when it is taken.
    if (!m_thread)
        m_data->Load(m_fileName);
}

tSHCourseCollisionLoad::~tSHCourseCollisionLoad()
{
    // Waits for a running read before the members it uses are destroyed; an unclaimed mesh is
    // freed with the returned pointer.
    Take();
}

uint32_t tSHCourseCollisionLoad::Run(void* self)
{
    auto* load = static_cast<tSHCourseCollisionLoad*>(self);
    load->m_data->Load(load->m_fileName);
    return 0;
}

std::unique_ptr<tCollisionData> tSHCourseCollisionLoad::Take()
{
    if (m_thread) {
        m_thread->WaitAndFree();
        m_thread = nullptr;
    }
    return std::move(m_data);
}

tSHCourseCollisionComponent::tSHCourseCollisionComponent(tCGEntity* owner, const char* courseName)
    : tSHCourseCollisionComponent(owner, courseName, nullptr)
{
}

tSHCourseCollisionComponent::tSHCourseCollisionComponent(tCGEntity* owner, const char* courseName,
                                                         tSHCourseCollisionLoad& pending)
    : tSHCourseCollisionComponent(owner, courseName, &pending)
{
}

tSHCourseCollisionComponent::tSHCourseCollisionComponent(tCGEntity* owner, const char* courseName,
                                                         tSHCourseCollisionLoad* pending)
    : tCGComponentFamily<tSHCourseCollisionComponent>(owner)
{
    if (pending)
        m_data = pending->Take();
    // A loader that was already taken from returns null; an empty mesh replaces it because the
    // accessors and the destructor dereference m_data.
    if (!m_data)
        m_data = std::make_unique<tCollisionData>();
    if (!MakeCourseFileName(m_fileName, sizeof m_fileName, courseName, "_collision.col")) {
        PXDebug_Printf("course collision: the course name \"%.40s...\" is longer than %zu characters\n",
                       courseName ? courseName : "", kMaxCourseName);
        return;
    }
    if (!pending)
        m_data->Load(m_fileName);
}

bool tSHCourseCollisionComponent::MakeCourseFileName(char* out, size_t size, const char* course, const char* suffix)
{
    const char* name = course ? course : "";
    out[0] = '\0';
    // At 120 characters the collision path is 8 + 120 + 1 + 120 + 14 = 263 characters, which with
    // the terminator exactly fills the 264-byte buffer.
    if (std::strlen(name) > kMaxCourseName)
        return false;
    const int n = std::snprintf(out, size, "Courses/%s/%s%s", name, name, suffix);
    if (n < 0 || size_t(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

tSHCourseCollisionComponent::~tSHCourseCollisionComponent() { m_data->Release(); }

int32_t tSHCourseCollisionComponent::GetSurfaceAt(const pvector& position) const
{
    tCollisionResult result;
    if (!m_data->FindGround(position, &result))
        return -1;
    return result.surface;
}
