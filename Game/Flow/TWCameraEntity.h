#pragma once
// The game's cameras: each is an entity of its own with a camera component,
// found by name; exactly one camera is current. The game entity makes the
// thirteen of them; game and golfer states switch between them by name.

#include "CoreGame/Code/CGEntity.h"
#include "pvector.h"

#include <cstdint>

class tCGComponentCamera;
class tTWCameraComponent;
class tTWGolferEntity;
class pxcamera;

class tTWCameraEntity : public tCGEntity {
public:
    explicit tTWCameraEntity(tCGHash name);
    // "MSG_CAMERA_ACTIVATED" and "MSG_CAMERA_DEACTIVATED" (answered false).
    bool HandleMessage(tCGHash id, void* data) override;
    // Finished: the shot it shows is over (the plain shot cameras: once the
    // current golfer's ball rests).
    virtual bool IsFinished() const;
    bool IsActive() const { return m_active; }
    tTWCameraComponent* GetCameraComponent() const { return m_camera; }
    void SetFinished(bool finished) { m_finished = finished; }
    // The golfer whose turn it is; null without a game.
    static tTWGolferEntity* GetCurrentGolfer();
    pxcamera* GetEngineCamera() const;

protected:
    // Position, target and field of view from the camera that was current
    // (the screen's camera when there was none).
    void TakePoseOf(tCGComponentCamera* previous);
    virtual void OnActivated() {}
    virtual void OnDeactivated() {}
    bool m_active = false;
    bool m_finished = false;
    tTWCameraComponent* m_camera = nullptr;
};

// Flies the hole's recorded path before the hole is played.
class tTWFlyByCamera : public tTWCameraEntity {
public:
    explicit tTWFlyByCamera(tCGHash name);
    bool IsDone() const { return m_done; }
    bool IsFinished() const override { return m_done; }
    void Update(float dt);

private:
    void OnActivated() override;
    bool m_done = false;
};

// Orbits the current golfer's ball while a practice or training ball is
// placed: 1000 from a point 100 over the ball, looking back along the line
// to the default aim point; the golfer's right stick pans (half a turn each
// way) and tilts (an eighth of a turn). Far from the pin (over 5000) the
// line follows the aim, near it (under 2000) it stays, between the two it
// turns part of the way.
class tTWPracticeCamera : public tTWCameraEntity {
public:
    explicit tTWPracticeCamera(tCGHash name);
    void Update(float dt);
    const pvector& GetViewDirection() const { return m_direction; }

private:
    void OnActivated() override;
    float m_pan = 0.0f, m_tilt = 0.0f;
    pvector m_direction;
    bool m_directionKnown = false;
};

// Plays one of the current golfer's own camera animations (picked at random
// when it starts, again when the golfer's tracks change), only for the golfer
// that was current when it became current; without tracks it stays where it
// is.
class tTWCutSceneCamera : public tTWCameraEntity {
public:
    explicit tTWCutSceneCamera(tCGHash name);
    void Update(float dt);
    // The camera animation played; -1 for none.
    int32_t GetAnimationNumber() const { return m_animation; }

private:
    void OnActivated() override;
    int32_t m_animation = -1;
    // Compared only, never reached through: the golfer current at activation.
    const tTWGolferEntity* m_golfer = nullptr;
};

// Stands 1000 past the pin on the tee-pin line, 175 over the pin and at
// least 175 over the ground, looking at the pin.
class tTWIdleCamera : public tTWCameraEntity {
public:
    explicit tTWIdleCamera(tCGHash name);
    void Update(float dt);

private:
    void OnActivated() override;
};

// The free and character-viewer cameras: a plain camera that reads the
// mouse through its mouse component every frame it is current (the first
// frame after activation moves nothing).
class tSHMouseComponent;
class tTWMouseCamera : public tTWCameraEntity {
public:
    explicit tTWMouseCamera(tCGHash name);
    void Update(float dt);
    tSHMouseComponent* GetMouse() const { return m_mouse; }

private:
    void OnActivated() override { m_resetMouse = true; }
    tSHMouseComponent* m_mouse = nullptr;
    bool m_resetMouse = true;
};

// The messages of a view that waits out a cut-scene: "MSG_CAMERA_PAUSE"
// keeps the state to resume and pauses; "MSG_CAMERA_ACTIVATED" resumes a
// paused view, else calls `start` with the camera that was current;
// "MSG_CAMERA_DEACTIVATED" idles a view that is not paused (answered false);
// "MSG_CAMERA_RESUME" resumes a paused one. `change` moves to a state.
// Answers whether the message was handled.
template <class tState, class tChange, class tStart>
bool TWCamera_PausableMessage(tCGHash id, void* data, tState state, tState* resume, bool* active, tChange change,
                              tStart start)
{
    if (id == tCGHash("MSG_CAMERA_PAUSE")) {
        if (state != tState::Pause)
            *resume = state;
        change(tState::Pause);
        return true;
    }
    if (id == tCGHash("MSG_CAMERA_ACTIVATED")) {
        if (state == tState::Pause)
            change(*resume);
        else
            start(static_cast<tCGComponentCamera*>(data));
        *active = true;
        return true;
    }
    if (id == tCGHash("MSG_CAMERA_DEACTIVATED")) {
        if (state != tState::Pause)
            change(tState::Idle);
        *active = false;
        return false;
    }
    if (id == tCGHash("MSG_CAMERA_RESUME") && state == tState::Pause) {
        change(*resume);
        return true;
    }
    return false;
}

// The camera's view of the course: near 10, far 500000.
void TWCamera_SetViewRange(tCGComponentCamera* camera);
// Makes the named camera entity current; a missing camera is logged and
// skipped. `TWCamera_Activate` is the same call.
void TWCamera_SetCurrentByName(const char* name);
void TWCamera_Activate(const char* name);
// The name given at the last switch that found its camera ("" before).
const char* TWCamera_GetCurrentName();
tTWCameraEntity* TWCamera_FindByName(const char* name);
// Whether the current camera has finished; without a game camera current,
// whether the current golfer's ball rests.
bool TWCamera_IsCurrentFinished();
