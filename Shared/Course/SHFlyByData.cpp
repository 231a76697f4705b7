/*
 * Computes a hole's fly-by camera for a moment on its path. Update calls Evaluate for the stored
 * time and then Advance. Evaluate turns the time into a fraction for EvaluateAt, which blends two
 * neighbouring keys, takes x and y from the spline and aims at the target. The result stays in
 * members for the getters and also goes to the camera when one is given.
 */
#include "Shared/Course/SHFlyByData.h"

#include "PXCamera.h"

#include <cmath>

namespace {

float FlyByEase(float x) { return 3.0f * x * x - 2.0f * x * x * x; }

// The shortest rotation turning `from` onto `to`; none when either has no
// length or they already agree.
pquat FlyByRotation(const pvector& from, const pvector& to)
{
    pquat q(0.0f, 0.0f, 0.0f, 1.0f);
    if (from.LengthSq() > 0.0f && to.LengthSq() > 0.0f && from.Cross(to).LengthSq() > 0.0f)
        q.FromTwoVectors(from, to);
    return q;
}

pvector FlyByRotate(const pquat& q, const pvector& v)
{
    pvector r = v;
    return r.Rotate(q);
}

}  // namespace

// Each `next` points into m_keys' own storage, so this must run again whenever the vector changes;
// keys just copied in Set still carry the caller's pointers.
void tSHFlyByData::LinkKeys()
{
    for (size_t i = 0; i < m_keys.size(); ++i)
        m_keys[i].next = i + 1 < m_keys.size() ? &m_keys[i + 1] : nullptr;
}

void tSHFlyByData::Set(const std::vector<tKey>& keys, int32_t duration, const pvector& target, float baseHeight,
                       const tSHSpline& track)
{
    m_keys = keys;
    LinkKeys();
    m_duration = duration;
    m_target = target;
    m_baseHeight = baseHeight;
    m_track = track;
}

const tSHFlyByData::tKey* tSHFlyByData::FindKey(int32_t time) const
{
    if (m_keys.empty())
        return nullptr;
    const tKey* k = &m_keys[0];
    // Needs keys in rising time order. Equal times move on to the later key: with keys at 0, 1000
    // and 1000, time 1000 gives the third.
    while (k->next && !(k->next->time > time))
        k = k->next;
    return k;
}

float tSHFlyByData::Advance(float elapsedMs, bool loop)
{
    m_currentTime += elapsedMs;
    // Looping drops the overshoot: with a duration of 5000, 4990 plus 33 restarts at 0, not 23.
    if (m_currentTime > float(m_duration))
        m_currentTime = loop ? 0.0f : float(m_duration);
    return m_currentTime;
}

void tSHFlyByData::Evaluate(pxcamera* camera)
{
    // A path of no duration stays at its start.
    EvaluateAt(m_duration > 0 ? m_currentTime / float(m_duration) : 0.0f, camera);
}

bool tSHFlyByData::Update(float elapsedMs, pxcamera* camera, bool loop)
{
    const float before = m_currentTime;
    Evaluate(camera);
    Advance(elapsedMs, loop);
    if (loop)
        return m_currentTime < before;
    return m_currentTime >= float(m_duration);
}

void tSHFlyByData::EvaluateAt(float u, pxcamera* camera)
{
    pvector position, look, up;
    if (m_track.GetPointCount() > 0 && !m_keys.empty()) {
        const float v = FlyByEase(u);
        // Track and keys share the eased fraction and so stay in step: with a duration of 4000, u
        // 0.25 gives v 0.15625 and t 625.
        const int32_t t = int32_t(float(m_duration) * v);
        const tKey* k = FindKey(t);
        const tKey* n = k->next;
        float a = 0.0f;
        float height = k->heightOffset;
        m_currentFov = k->fov;
        if (n) {
            // Keys at one time blend nothing of the later one.
            const int32_t span = n->time - k->time;
            a = span != 0 ? FlyByEase(float(t - k->time) / float(span)) : 0.0f;
            height = k->heightOffset + (n->heightOffset - k->heightOffset) * a;
            m_currentFov = k->fov + (n->fov - k->fov) * a;
        }
        position = m_track.EvaluateAtFraction(v);
        position.z = m_baseHeight + height;

        const pvector xAxis(1.0f, 0.0f, 0.0f), zAxis(0.0f, 0.0f, 1.0f);
        // q1 aims the x axis at the target but may leave the view tilted. u2 is the vertical with
        // its part along f removed, and turning g onto it levels the view. For a vertical f, u2
        // has no length and no roll is added.
        const pquat q1 = FlyByRotation(xAxis, m_target - position);
        const pvector f = FlyByRotate(q1, xAxis);
        const pvector g = FlyByRotate(q1, zAxis);
        const pvector r = zAxis.Cross(f);
        const pvector u2 = f.Cross(r);
        const pquat q = FlyByRotation(g, u2) * q1;
        pquat o = k->orientation;
        if (n)
            PXQuat_Slerp(&k->orientation, &n->orientation, a, &o);
        const pquat rot = q * o;
        const pvector forward = FlyByRotate(rot, xAxis);
        up = FlyByRotate(rot, zAxis);
        look = position + forward * 2500.0f;
    } else if (!m_keys.empty()) {
        // Keys without a track give a fixed view along x at the first key's height offset; the
        // base height is not added.
        position.Set(0.0f, 0.0f, m_keys[0].heightOffset);
        look.Set(1.0f, 0.0f, m_keys[0].heightOffset);
        up.Set(0.0f, 0.0f, 1.0f);
        m_currentFov = m_keys[0].fov;
    }
    m_cameraTarget = look;
    m_cameraPosition = position;
    m_cameraUp = up;
    if (camera) {
        camera->position = position;
        camera->target = look;
        camera->up = up;
        PXCamera_SetFov(camera, m_currentFov * 3.14159265f / 180.0f);
    }
}
