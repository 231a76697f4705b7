#pragma once
// tSHFlyByData: the camera path that introduces a hole. A ground track (a
// course spline), a base height, a point the camera looks at, and keys that
// add a height offset, a field of view and an orientation correction over
// time. Update evaluates the camera at the current time (eased) and advances
// the time by the frame's milliseconds.

#include "Shared/Course/SHSpline.h"

#include "pvector.h"

#include <cstdint>
#include <vector>

class pxcamera;

class tSHFlyByData {
public:
    struct tKey {
        pquat orientation{0.0f, 0.0f, 0.0f, 1.0f};
        float fov = 0.0f;
        float heightOffset = 0.0f;
        int32_t time = 0;
        int32_t unused = 0;
        const tKey* next = nullptr;
    };

    tSHFlyByData() = default;
    tSHFlyByData(const tSHFlyByData&) = delete;
    tSHFlyByData& operator=(const tSHFlyByData&) = delete;

    // Replaces the keys (linked in order), duration and track.
    void Set(const std::vector<tKey>& keys, int32_t duration, const pvector& target, float baseHeight,
             const tSHSpline& track);

    // Evaluates at the current time, then advances; true when the fly-by
    // ended (see Advance and the loop flag).
    bool Update(float elapsedMs, pxcamera* camera, bool loop);
    void Evaluate(pxcamera* camera);
    void EvaluateAt(float u, pxcamera* camera);
    float Advance(float elapsedMs, bool loop);
    // The first key whose successor's time is beyond `time`, else the last;
    // null without keys.
    const tKey* FindKey(int32_t time) const;

    int32_t GetDuration() const { return m_duration; }
    float GetCurrentTime() const { return m_currentTime; }
    void SetCurrentTime(float ms) { m_currentTime = ms; }
    int32_t GetKeyCount() const { return int32_t(m_keys.size()); }
    const tKey* GetKeys() const { return m_keys.empty() ? nullptr : m_keys.data(); }
    int32_t GetHole() const { return m_hole; }
    void SetHole(int32_t hole) { m_hole = hole; }
    float GetCurrentFov() const { return m_currentFov; }
    const pvector& GetCameraTarget() const { return m_cameraTarget; }
    const pvector& GetCameraPosition() const { return m_cameraPosition; }
    const pvector& GetCameraUp() const { return m_cameraUp; }
    const pvector& GetTarget() const { return m_target; }
    float GetBaseHeight() const { return m_baseHeight; }
    const tSHSpline& GetTrack() const { return m_track; }

private:
    void LinkKeys();

    std::vector<tKey> m_keys;
    int32_t m_duration = 0;
    [[maybe_unused]] int32_t m_unused = 0;
    float m_currentTime = 0.0f;
    pvector m_target;
    float m_baseHeight = 0.0f;
    int32_t m_hole = 1;
    float m_currentFov = 0.0f;
    pvector m_cameraTarget;
    pvector m_cameraPosition;
    pvector m_cameraUp;
    tSHSpline m_track;
};
