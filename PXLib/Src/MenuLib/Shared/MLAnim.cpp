// Menu animations: keyframe evaluation over a control's draw frame, the
// highlight and checked drivers, menu ticks, and running 2D-vector motions.

#include "MenuLib/MLAnim.h"

#include "MenuLib/MLControl.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

tMLAnimInstance* g_mlAnimHead = nullptr;
int32_t g_mlAnimTicks = 0;
int32_t g_mlAnimRemainder = 0;

// One box: left, top, right, bottom.
struct tMLAnimBox {
    float l, t, r, b;
};

// One key onto one box of the frame.
[[gnu::always_inline]] inline tMLAnimBox MLAnimApplyKeyBox(const tMLAnimKey& key, const tMLAnimBox& in, int b)
{
    const float w = in.r - in.l, h = in.b - in.t;
    const float* v = key.box + 4 * b;
    const uint32_t px = uint32_t(key.pixels) >> (4 * b);
    tMLAnimBox out;
    out.l = in.l + ((px & 1u) ? v[0] : v[0] * w);
    out.r = out.l + ((px & 4u) ? v[2] : v[2] * w);
    out.t = in.t + ((px & 2u) ? v[1] : v[1] * h);
    out.b = out.t + ((px & 8u) ? v[3] : v[3] * h);
    return out;
}

#if defined(__SSE2__)
// A colour's four bytes in the low four 16-bit lanes.
inline __m128i MLAnimWiden(uint32_t c)
{
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(c)), _mm_setzero_si128());
}

// floor(x / 255) of each product x (at most 255 x 255) is
// (x + 1 + (x >> 8)) >> 8, which stays within 16 bits.
inline __m128i MLAnimModulate16(__m128i a, __m128i b)
{
    const __m128i x = _mm_mullo_epi16(a, b);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}
#endif

int16_t MLAnimClamp16(float v)
{
    return int16_t(std::clamp(int32_t(v), -32768, 32767));
}

}  // namespace

uint32_t MLColour_Modulate(uint32_t a, uint32_t b)
{
#if defined(__SSE2__)
    const __m128i q = MLAnimModulate16(MLAnimWiden(a), MLAnimWiden(b));
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(q, _mm_setzero_si128())));
#else
    const auto channel = [&](int shift) { return (((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255u) << shift; };
    return channel(0) | channel(8) | channel(16) | channel(24);
#endif
}

namespace {

// The frame's colour under the keys on either side (a missing key, or one
// that leaves the colour, stands for the frame's), blended by f byte by
// byte and truncated towards zero. The bytes stay in vector lanes from the
// frame's colour to the blend. Inlined into the evaluation, where each call
// names its colour.
[[gnu::always_inline]] inline uint32_t MLAnimBlendColour(uint32_t frame, const tMLAnimKey* before,
                                                       const tMLAnimKey* after, uint32_t tMLAnimKey::*colour,
                                                       float f)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i in = MLAnimWiden(frame);
    const __m128i a = before ? MLAnimModulate16(in, MLAnimWiden(before->*colour)) : in;
    const __m128i b = after ? MLAnimModulate16(in, MLAnimWiden(after->*colour)) : in;
    const __m128 x = _mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero));
    const __m128 y = _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero));
    const __m128i c = _mm_cvttps_epi32(_mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(y, x), _mm_set1_ps(f))));
    // Each channel lies within 0-255, so the saturating packs keep it.
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(c, zero), zero)));
#else
    const uint32_t a = before ? MLColour_Modulate(frame, before->*colour) : frame;
    const uint32_t b = after ? MLColour_Modulate(frame, after->*colour) : frame;
    if (a == b)
        return a;
    const auto channel = [&](int shift) {
        const float x = float((a >> shift) & 0xFF), y = float((b >> shift) & 0xFF);
        return uint32_t(int32_t(x + (y - x) * f) & 0xFF) << shift;
    };
    return channel(0) | channel(8) | channel(16) | channel(24);
#endif
}

}  // namespace

void tMLAnim::AddKey(const tMLAnimKey& key)
{
    uint8_t leaves = 0;
    for (int b = 0; b < 4; ++b) {
        const float* v = key.box + 4 * b;
        const uint32_t px = uint32_t(key.pixels) >> (4 * b);
        if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 1.0f && v[3] == 1.0f && !(px & 12u))
            leaves |= uint8_t(1u << b);
    }
    if (key.modulate == 0xFFFFFFFFu)
        leaves |= 0x10;
    if (key.childModulate == 0xFFFFFFFFu)
        leaves |= 0x20;
    m_keys.push_back(key);
    m_keyLeaves.push_back(leaves);
}

void tMLAnim::Evaluate(const tMLBaseControl* control, tMLDrawFrame& frame, int32_t time, uint32_t mask) const
{
    (void)control;
    if (!m_keys.empty()) {
        if (mask == 0)
            mask = m_flags;
        const tMLAnimKey* keys = m_keys.data();
        const size_t n = m_keys.size();
        size_t i = 0;
        while (i < n && keys[i].time <= time)
            ++i;
        const tMLAnimKey* before = i > 0 ? keys + i - 1 : nullptr;
        const tMLAnimKey* after = i < n ? keys + i : nullptr;
        // A missing key, like a key that leaves a box or colour as it is,
        // stands for the frame as it came in.
        const uint32_t leftB = before ? m_keyLeaves[i - 1] : 0x3Fu;
        const uint32_t leftA = after ? m_keyLeaves[i] : 0x3Fu;
        const int32_t t0 = before ? before->time : 0, t1 = after ? after->time : 255;
        const float f = t1 == t0 ? 0.0f : float(time - t0) / float(t1 - t0);
        for (uint32_t boxes = mask & 15u & ~(leftB & leftA); boxes; boxes &= boxes - 1) {
            const int box = __builtin_ctz(boxes);
            float* io = frame.box[box];
            const tMLAnimBox in{io[0], io[1], io[2], io[3]};
            const tMLAnimBox a = (leftB >> box) & 1u ? in : MLAnimApplyKeyBox(*before, in, box);
            const tMLAnimBox b = (leftA >> box) & 1u ? in : MLAnimApplyKeyBox(*after, in, box);
            io[0] = a.l + (b.l - a.l) * f;
            io[1] = a.t + (b.t - a.t) * f;
            io[2] = a.r + (b.r - a.r) * f;
            io[3] = a.b + (b.b - a.b) * f;
        }
        if (!(leftB & leftA & 0x10u))
            frame.modulate = MLAnimBlendColour(frame.modulate, leftB & 0x10u ? nullptr : before,
                                               leftA & 0x10u ? nullptr : after, &tMLAnimKey::modulate, f);
        if (!(leftB & leftA & 0x20u))
            frame.childModulate = MLAnimBlendColour(frame.childModulate, leftB & 0x20u ? nullptr : before,
                                                    leftA & 0x20u ? nullptr : after, &tMLAnimKey::childModulate, f);
    }
    if (m_flags & kClipBox)
        frame.clipBox = 1;
    if (m_flags & kClipChildren)
        frame.clipChildren = 1;
}

int32_t MLMenu_AdvanceTicks(int32_t ms)
{
    const int32_t total = std::max(0, ms) + g_mlAnimRemainder;
    int32_t n = int32_t(int64_t(total) * 60 / 1000);
    if (n > 50) {
        n = 50;
        g_mlAnimRemainder = 0;
    } else {
        // Whole milliseconds: 17 ms leave 0.33, kept as 0.
        g_mlAnimRemainder = int32_t(float(total) - float(n) * 1000.0f / 60.0f);
    }
    g_mlAnimTicks = n;
    return n;
}

int32_t MLMenu_GetTicks()
{
    return g_mlAnimTicks;
}

void MLMenu_ResetTicks()
{
    g_mlAnimTicks = 0;
    g_mlAnimRemainder = 0;
}

uint8_t MLAnim_StepHighlight(uint8_t time, int32_t step, bool highlighted, uint8_t loop)
{
    if (!highlighted)
        return uint8_t(std::max(0, int32_t(time) - step));
    int32_t s = int32_t(time) + step;
    if (s > 255)
        s = loop + (s - 255);
    if (s > 255)
        s = loop;
    return uint8_t(s);
}

int32_t MLAnim_StepChecked(uint8_t* time, int32_t step, bool checked, uint8_t loop)
{
    const int32_t t = *time;
    if (checked) {
        if (t + step >= 255) {
            *time = loop;
            return t < 255 ? -4 : 0;
        }
        *time = uint8_t(t + step);
        return 0;
    }
    if (t - step <= 0) {
        *time = 0;
        return t > 0 ? -3 : 0;
    }
    *time = uint8_t(t - step);
    return 0;
}

// ---------------------------------------------------------------------------

tMLAnimInstance::tMLAnimInstance()
{
    m_next = g_mlAnimHead;
    if (m_next)
        m_next->m_prev = this;
    g_mlAnimHead = this;
}

tMLAnimInstance::~tMLAnimInstance()
{
    if (g_mlAnimHead == this)
        g_mlAnimHead = m_next;
    if (m_prev)
        m_prev->m_next = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
}

tMLAnimInstance* MLAnim_GetInstances()
{
    return g_mlAnimHead;
}

void MLAnim_UpdateInstances(tMLAnimInstance* head, float dt)
{
    for (tMLAnimInstance* i = head; i;) {
        tMLAnimInstance* next = i->GetNext();
        i->Update(dt);
        i = next;
    }
}

void MLAnim_DeleteInstances(const tMLBaseControl* control)
{
    for (tMLAnimInstance* i = g_mlAnimHead; i;) {
        tMLAnimInstance* next = i->GetNext();
        const auto* v = dynamic_cast<tMLAnim2DVec*>(i);
        if (!control || (v && v->m_control == control))
            delete i;
        i = next;
    }
}

void MLAnim_MoveAxis(float dt, float a, float target, float* p, float* v)
{
    if (*p == target && *v == 0.0f)
        return;
    // Without an acceleration the motion cannot brake: it arrives at once.
    if (!(a > 0.0f)) {
        *p = target;
        *v = 0.0f;
        return;
    }
    const float d = target - *p;
    const float f = d < 0.0f ? -a : a;
    const float g = std::sqrt(std::max(0.0f, (2.0f * f * d + *v * *v) / (2.0f * f * f)));
    const float l = g - *v / f;
    if (l > 0.0f) {
        const float s = std::min(dt, l);
        *p += s * (*v + f * s / 2.0f);
        *v += f * s;
        dt -= s;
    }
    if (dt > 0.0f) {
        if (dt >= *v / f) {
            *p = target;
            *v = 0.0f;
        } else {
            *p += dt * (*v - f * dt / 2.0f);
            *v -= f * dt;
        }
    }
}

namespace {
int16_t* MLAnimField(tMLBaseControl* c, int32_t kind, int axis)
{
    switch (kind) {
    case 0:
        return axis ? &c->m_scroll : &c->m_hScroll;
    case 1:
        return axis ? &c->m_posY : &c->m_posX;
    case 2:
        return axis ? &c->m_height : &c->m_width;
    default:
        return axis ? &c->m_initialHeight : &c->m_initialWidth;
    }
}
}  // namespace

tMLAnim2DVec::tMLAnim2DVec(int32_t kind, tMLBaseControl* control) : m_kind(std::clamp(kind, 0, 3)), m_control(control)
{
    for (int axis = 0; axis < 2; ++axis)
        m_position[axis] = control ? float(*MLAnimField(control, m_kind, axis)) : 0.0f;
}

int32_t tMLAnim2DVec::Update(float dt)
{
    for (int axis = 0; axis < 2; ++axis) {
        MLAnim_MoveAxis(dt, m_acceleration, m_target[axis], &m_position[axis], &m_velocity[axis]);
        m_velocity[axis] = std::min(m_velocity[axis], m_limit);
        if (m_control)
            *MLAnimField(m_control, m_kind, axis) = MLAnimClamp16(m_position[axis]);
    }
    if (m_velocity[0] == 0.0f && m_velocity[1] == 0.0f) {
        delete this;
        return 1;
    }
    return 2;
}

tMLAnimInstance* tMLAnim2DVec::Clone(tMLBaseControl* control, tMLAnimInstance* next)
{
    auto* c = new tMLAnim2DVec(m_kind, control);
    (void)next;
    c->m_velocity[0] = m_velocity[0];
    c->m_velocity[1] = m_velocity[1];
    c->m_position[0] = m_position[0];
    c->m_position[1] = m_position[1];
    c->m_target[0] = m_target[0];
    c->m_target[1] = m_target[1];
    c->m_acceleration = m_acceleration;
    c->m_limit = m_limit;
    return c;
}

tMLAnim2DVec* MLAnim2DVec_Get(int32_t kind, tMLBaseControl* control, bool create)
{
    for (tMLAnimInstance* i = g_mlAnimHead; i; i = i->GetNext())
        if (auto* v = dynamic_cast<tMLAnim2DVec*>(i))
            if (v->m_kind == kind && v->m_control == control)
                return v;
    return create ? new tMLAnim2DVec(kind, control) : nullptr;
}
