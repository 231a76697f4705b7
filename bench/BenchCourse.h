#pragma once
// The demo course as the golf core benchmarks load it (brookmoor's mesh and
// description from the build's data folder, the surface and drag tables, the
// first pin position), and the drive they time.

#include "Core/Ball.h"
#include "Core/CollisionData.h"
#include "Core/CourseInfo.h"
#include "Core/Surface.h"

#include "PXFileSystems.h"

#include "BenchData.h"

#include <memory>

struct tBenchCourse {
    std::unique_ptr<tPCNativeFileSystem> fs;
    tCollisionData mesh;
    tCourseInfo info;
    bool ok = false;
    // What a benchmark adds once the course is loaded.
    void AfterLoad() {}
};

// Fills the course once; ok tells whether the data was there.
inline void BenchCourse_Load(tBenchCourse* course)
{
    course->fs = std::make_unique<tPCNativeFileSystem>(BenchDataFolder().c_str());
    course->ok = Surface_Load("Data/Surfaces_dry.xml") &&
                 course->mesh.Load("Courses/brookmoor/brookmoor_collision.col") &&
                 course->info.Load("Courses/brookmoor/brookmoor_info.xml");
    Ball_InitTables();
    course->ok = course->ok && Ball_HasDragTables();
    CollisionData_SetIgnoreFlags(16);
}

// The course of type T (tBenchCourse or one derived with its own
// AfterLoad), loaded on first use.
template <class T>
T& BenchCourse_Get()
{
    static T course;
    static const bool loaded = [] {
        BenchCourse_Load(&course);
        course.AfterLoad();
        return true;
    }();
    (void)loaded;
    return course;
}

// A ball set for the demo drive (74.66 m/s, 10.9 degrees) of hole `number`
// from its tee towards its pin.
class tBenchDrive {
public:
    tBenchDrive(const tBenchCourse& course, int number)
    {
        const tCourseInfo::tHole* hole = course.info.FindHole(number);
        m_tee = hole->GetTee(0);
        m_heading = hole->AngleToPin(m_tee, 0);
        ball.SetCollisionWorld(&course.mesh);
        ball.SetHolePosition(hole->GetPin(0));
    }
    // Launches and runs the ball to rest.
    void Run()
    {
        ball.SetLaunchFromAngles(m_heading, 7466.0f, 281.3f, 10.9f * 0.017453292f);
        const pvector v = ball.GetVelocity(), s = ball.GetSpin();
        ball.SetPosition(m_tee + pvector(0, 0, 5.055f));
        ball.Launch(v, s);
        for (int f = 0; f < 10000 && ball.GetFlightState() != tBall::kAtRest; ++f)
            ball.Update();
    }

    tBall ball;

private:
    pvector m_tee;
    float m_heading = 0.0f;
};
