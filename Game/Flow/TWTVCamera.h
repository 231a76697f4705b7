#pragma once
// "TVCamera": the broadcast view of a drive from the camera posts the course
// designer placed along the hole. It follows the swing and the ball from
// where the previous camera stood (WatchSwing); once the ball is well under
// way it cuts to the post best placed for where the ball will end up
// (WatchBall), raises itself like a crane while ground hides the ball, and
// zooms so the ball keeps its size on screen. Finished three seconds after
// the ball rests, or on skip.

#include "Core/CourseInfo.h"
#include "Game/Flow/TWCameraEntity.h"

#include "pvector.h"

class tCGComponentCamera;
class tBallHistory;

// The crane a post's camera rides: its height over the post, its climb
// speed (units a second) and the time it holds still after the ball is seen
// again (milliseconds).
struct tTWTVCrane {
    float height = 0.0f, speed = 0.0f, hold = 0.0f;
};

// The post to show the flight ending at `final` from: the index into
// `posts`, or -1 without posts. The nearest post whose sweep holds `final`
// wins, else the nearest; `current` (-1 for none) is kept unless the choice
// stands at most 0.6 of its distance from `final`, and once a post is
// current, posts across the line of play (`start` to `final`) from it are
// never chosen.
int TWTVCamera_ChoosePost(const tCourseInfo::tCamera* posts, int count, int current, const pvector& start,
                          const pvector& final);
// One frame of the crane: up at most 200 a second while the ball is hidden
// (and not in the cup), still for a second after it shows, then down while
// the view looks down more than 10 degrees and the camera is over its floor.
// `aboveFloor` is the camera's height over the ground under it plus 100.
void TWTVCamera_StepCrane(tTWTVCrane* crane, bool hidden, float elevation, float aboveFloor, float dt);
// The field of view (radians, 5-80 degrees) that shows a ball `distance`
// away `sizePercent` of the screen's height tall (2-10 pixels), growing to
// 15 pixels as the golfer comes within 300 of the pin.
float TWTVCamera_WantedFov(float distance, float screenHeight, float sizePercent, float golferToPin);

class tTWTVCamera : public tTWCameraEntity {
public:
    enum class tState { Idle, WatchSwing, WatchBall, Complete, Pause };

    explicit tTWTVCamera(tCGHash name);
    bool HandleMessage(tCGHash id, void* data) override;
    bool IsFinished() const override { return m_finished; }

    // Whether the current golfer's hole has a camera post (false without a
    // golfer).
    static bool HasPosts();

    tState GetState() const { return m_state; }
    // The post the camera stands at, null before the cut.
    const tCourseInfo::tCamera* GetCurrentPost() const;
    const tTWTVCrane& GetCrane() const { return m_crane; }
    float GetZoomRate() const { return m_zoomRate; }

    // One frame of the current state (the control item's work).
    void Update(float dt);

private:
    void ChangeState(tState next);
    void UpdateWatchSwing(float dt);
    void UpdateWatchBall(float dt);
    void ChoosePost();
    void Aim();
    void CraneAndZoom(float dt);
    const tCourseInfo::tHole* Hole() const;

    tState m_state = tState::Idle;
    tState m_resume = tState::Idle;
    tCGComponentCamera* m_previous = nullptr;
    float m_elapsed = 0.0f;
    bool m_treeHit = false;
    float m_zoomRate = 0.0f;
    tTWTVCrane m_crane;
    int32_t m_post = -1;  // into the hole's posts
};
