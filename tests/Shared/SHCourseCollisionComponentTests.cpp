// The course collision component: the file it loads for a course name, the
// family lookup by the course entity's name, and the surface under a point.

#include "Shared/Components/SHCourseCollisionComponent.h"

#include "CoreGame/Code/CGEntity.h"
#include "Core/Surface.h"
#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class SHCourseCollisionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fs = std::make_unique<tPCNativeFileSystem>((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
        Surface_Clear();
        ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
    }
    void TearDown() override
    {
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        Surface_Clear();
        m_fs.reset();
    }
    // A course entity with its component, as the course sets one up.
    static tSHCourseCollisionComponent* MakeCourse(const char* course, const char* entityName = "COURSE_ENTITY")
    {
        auto* entity = new tCGEntity(tCGHash(entityName));
        auto* component = new tSHCourseCollisionComponent(entity, course);
        entity->AddComponent(component);
        return component;
    }
    std::unique_ptr<tPCNativeFileSystem> m_fs;
};

// The course name gives the folder and the file; a name whose path would not
// fit the file-name buffer is refused and nothing is loaded.
TEST_F(SHCourseCollisionTest, FileNameFromTheCourseNameAndLongNamesRefused)
{
    const std::string longest(tSHCourseCollisionComponent::kMaxCourseName, 'a');
    const std::string tooLong(tSHCourseCollisionComponent::kMaxCourseName + 1, 'a');
    const std::string muchTooLong(4000, 'b');
    struct {
        std::string course, fileName;
    } const cases[] = {
        {"abc", "Courses/abc/abc_collision.col"},
        {"brookmoor", "Courses/brookmoor/brookmoor_collision.col"},
        {longest, "Courses/" + longest + "/" + longest + "_collision.col"},
        {tooLong, ""},
        {muchTooLong, ""},
    };
    for (const auto& c : cases) {
        tSHCourseCollisionComponent* component = MakeCourse(c.course.c_str());
        EXPECT_EQ(component->GetFileName(), c.fileName) << c.course.size();
        EXPECT_EQ(component->GetCollisionData().GetTriangleCount() > 0, c.course == "brookmoor") << c.course.size();
        component->GetEntity()->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }
}

// brookmoor's mesh is found through the family by "COURSE_ENTITY" while the
// entity lives; off the mesh there is no surface.
TEST_F(SHCourseCollisionTest, FoundByTheCourseEntityNameUntilItDies)
{
    EXPECT_EQ(tSHCourseCollisionComponent::FindByEntityName(tCGHash("COURSE_ENTITY")), nullptr);
    MakeCourse("abc", "OTHER_ENTITY");
    tSHCourseCollisionComponent* course = MakeCourse("brookmoor");
    ASSERT_GT(course->GetCollisionData().GetTriangleCount(), 0u);
    EXPECT_EQ(tSHCourseCollisionComponent::FindByEntityName(tCGHash("COURSE_ENTITY")), course);

    const int32_t tee = Surface_FindLoadedByName("tee")->id;
    EXPECT_EQ(course->GetSurfaceAt(pvector(-27000.0f, -10000.0f, 5000.0f)), tee);  // hole 1's tee
    for (const pvector& off : {pvector(500000.0f, 0.0f, 0.0f), pvector(0.0f, -900000.0f, 100.0f)})
        EXPECT_EQ(course->GetSurfaceAt(off), -1);

    course->GetEntity()->Kill();
    EXPECT_EQ(tSHCourseCollisionComponent::FindByEntityName(tCGHash("COURSE_ENTITY")), nullptr);
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    EXPECT_EQ(tSHCourseCollisionComponent::FindByEntityName(tCGHash("COURSE_ENTITY")), nullptr);
    // A new course makes a new component, found in its turn.
    tSHCourseCollisionComponent* again = MakeCourse("brookmoor");
    EXPECT_EQ(tSHCourseCollisionComponent::FindByEntityName(tCGHash("COURSE_ENTITY")), again);
    for (auto* entry : tSHCourseCollisionComponent::GetFamilyList())
        entry->GetEntity()->Kill();
}

// The mesh read on its own thread, as the course loads it, is the one read in
// place: same file name, counts and ground; a refused or missing course
// gives the same empty mesh. A read never taken is waited for and freed.
TEST_F(SHCourseCollisionTest, ReadOnItsOwnThreadIsTheMeshReadInPlace)
{
    const std::string tooLong(tSHCourseCollisionComponent::kMaxCourseName + 1, 'a');
    const pvector tee(-27000.0f, -10000.0f, 5000.0f);
    for (const std::string& course : {std::string("brookmoor"), std::string("no_such_course"), tooLong}) {
        tSHCourseCollisionComponent* direct = MakeCourse(course.c_str(), "DIRECT");
        tSHCourseCollisionLoad pending(course.c_str());
        auto* entity = new tCGEntity(tCGHash("COURSE_ENTITY"));
        auto* threaded = new tSHCourseCollisionComponent(entity, course.c_str(), pending);
        entity->AddComponent(threaded);
        EXPECT_STREQ(threaded->GetFileName(), direct->GetFileName()) << course.size();
        const tCollisionData& a = threaded->GetCollisionData();
        const tCollisionData& b = direct->GetCollisionData();
        EXPECT_EQ(a.GetTriangleCount(), b.GetTriangleCount()) << course.size();
        EXPECT_EQ(a.GetVertexCount(), b.GetVertexCount()) << course.size();
        EXPECT_EQ(threaded->GetSurfaceAt(tee), direct->GetSurfaceAt(tee)) << course.size();
        EXPECT_EQ(a.GetTriangleCount() > 0, course == "brookmoor");
        direct->GetEntity()->Kill();
        entity->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }
    tSHCourseCollisionLoad untaken("brookmoor");
}

// Without a mesh (missing file) every point answers -1.
TEST_F(SHCourseCollisionTest, NoSurfaceWithoutAMesh)
{
    tSHCourseCollisionComponent* course = MakeCourse("no_such_course");
    EXPECT_EQ(course->GetSurfaceAt(pvector(0.0f, 0.0f, 0.0f)), -1);
    course->GetEntity()->Kill();
}

}  // namespace
