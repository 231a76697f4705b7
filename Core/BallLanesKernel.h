/*
 * Steps many ball launches at once through drag, lift and weight. Fly loads the launches into G
 * vectors of W lanes, repeats a fixed step until no lane is above the ground or the time limit has
 * passed, then writes positions and velocities back. Each condition that depends on a lane is a
 * select on a mask, so a lane that has landed or has no lift does not disturb its neighbours. Sqrt
 * and Gather use processor instructions where the width matches and plain loops elsewhere.
 */
#pragma once
// The side-by-side flight kernel, for lanes of W floats in G groups.
// Included by BallLanes.cpp (the base instruction set) and BallLanesWide.cpp
// (512-bit vectors) only; everything here has internal linkage, so the two
// builds of it never meet at link time.

#include "Core/BallLanes.h"

#include <cmath>
#if defined(__SSE__)
#include <immintrin.h>
#endif

namespace {
namespace balllanes {

template <int W>
struct tLanes {
    typedef float F __attribute__((vector_size(4 * W)));
    typedef int32_t I __attribute__((vector_size(4 * W)));
};

template <int W>
inline typename tLanes<W>::F Sqrt(typename tLanes<W>::F x)
{
#if defined(__AVX512F__)
    // The else branches chain across the preprocessor blocks, so the loop at the end serves any
    // width that no instruction matched.
    if constexpr (W == 16)
        return typename tLanes<W>::F(_mm512_mask_sqrt_ps(__m512(x), __mmask16(0xFFFF), __m512(x)));
    else
#endif
#if defined(__SSE__)
        if constexpr (W == 4)
        return typename tLanes<W>::F(_mm_sqrt_ps(__m128(x)));
    else
#endif
    {
        typename tLanes<W>::F r;
        for (int k = 0; k < W; ++k)
            r[k] = std::sqrt(x[k]);
        return r;
    }
}

template <int W>
inline bool Any(typename tLanes<W>::I m)
{
    int32_t a = 0;
    for (int k = 0; k < W; ++k)
        a |= m[k];
    return a != 0;
}

// table[lane][row] for each lane k of group g.
template <int W>
inline typename tLanes<W>::F Gather(const float (*table)[kBallLaneRows], int g, typename tLanes<W>::I row)
{
#if defined(__AVX512F__)
    if constexpr (W == 16) {
        // Offsets count floats from the group's first lane, 100 per lane. In group 1, k = 2 and
        // row 45 give 245, which is row 45 of lane 18.
        const __m512i lane = _mm512_mullo_epi32(_mm512_set1_epi32(kBallLaneRows),
                                                _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
        const __m512i index = _mm512_add_epi32(lane, __m512i(row));
        return typename tLanes<W>::F(
            _mm512_mask_i32gather_ps(_mm512_setzero_ps(), __mmask16(0xFFFF), index, &table[g * W][0], 4));
    } else
#endif
    {
        typename tLanes<W>::F r;
        for (int k = 0; k < W; ++k)
            r[k] = table[g * W + k][row[k]];
        return r;
    }
}

template <int W, int G>
void Fly(tBallLaneFlight* f)
{
    static_assert(W * G == kBallLanes);
    using F = typename tLanes<W>::F;
    using I = typename tLanes<W>::I;
    F px[G], py[G], pz[G], vx[G], vy[G], vz[G], ax[G], ay[G], az[G];
    const F zero = F{} * 0.0f;
    // Rounds up to whole groups: 17 launches make 2 groups of 16 or 5 groups of 4. The last group
    // is loaded, flown and written back whole. A count of 0 gives no groups and the loop ends at
    // once.
    const int groups = (f->count + W - 1) / W;
    for (int g = 0; g < groups; ++g) {
        px[g] = py[g] = pz[g] = zero;
        for (int k = 0; k < W; ++k) {
            vx[g][k] = f->vx[g * W + k];
            vy[g][k] = f->vy[g * W + k];
            vz[g][k] = f->vz[g * W + k];
            ax[g][k] = f->ax[g * W + k];
            ay[g][k] = f->ay[g * W + k];
            az[g][k] = f->az[g * W + k];
        }
    }
    const float area = f->area, density = f->density, weight = f->weight, accel = f->accel, h = f->h;
    const float scale = f->speedScale;
    const float lastRow = float(kBallLaneRows - 1);
    float elapsed = 0.0f;
    while (elapsed <= 10000.0f) {
        I live[G];
        bool any = false;
        for (int g = 0; g < groups; ++g) {
            // Height 0 still counts as flying, otherwise launches from the origin would end before
            // their first step.
            live[g] = pz[g] >= 0.0f;
            any = any || Any<W>(live[g]);
        }
        if (!any)
            break;
        for (int g = 0; g < groups; ++g) {
            // The air's velocity relative to the ball, so drag along it enters the force with a
            // plus sign.
            const F rx = f->windX - vx[g], ry = f->windY - vy[g], rz = f->windZ - vz[g];
            const F airspeed = Sqrt<W>(rx * rx + ry * ry + rz * rz);
            const I moving = airspeed > 0.0f;
            // Still air around the ball makes this infinite; the selects on the next line replace
            // the result with zero.
            const F inv = 1.0f / airspeed;
            const F dx = moving ? rx * inv : zero, dy = moving ? ry * inv : zero, dz = moving ? rz * inv : zero;
            const F pressure = airspeed * airspeed * area * density * 0.5f;
            // The airspeed's table row; NaN or negative reads the first.
            const F rowF = airspeed * scale;
            // Rows too high become zero before the conversion, because a float outside the integer
            // range has no defined result; the next line then puts them on the last row. 45.7
            // reads row 45, 120 reads row 99.
            const I cut = __builtin_convertvector(rowF < lastRow ? rowF : zero, I);
            const I row = rowF >= 0.0f ? (rowF < lastRow ? cut : cut * 0 + (kBallLaneRows - 1)) : cut * 0;
            const F pd = pressure * Gather<W>(f->drag, g, row);
            F fx = 0.0f + dx * pd, fy = 0.0f + dy * pd, fz = weight + dz * pd;
            // Lift acts along the cross product of airflow and spin axis. When they are parallel
            // its length is 0 and the divisions give NaN, which the lifting mask discards.
            F lx = dy * az[g] - dz * ay[g], ly = dz * ax[g] - dx * az[g], lz = dx * ay[g] - dy * ax[g];
            const F lsq = lx * lx + ly * ly + lz * lz;
            const I lifting = lsq > 0.0f;
            const F len = Sqrt<W>(lsq);
            lx = lx / len;
            ly = ly / len;
            lz = lz / len;
            const F pl = pressure * Gather<W>(f->lift, g, row);
            fx = lifting ? fx + lx * pl : fx;
            fy = lifting ? fy + ly * pl : fy;
            fz = lifting ? fz + lz * pl : fz;
            // Velocity is advanced first and the position uses the new velocity; swapping the two
            // would change the landing point.
            const F nvx = vx[g] + fx * accel, nvy = vy[g] + fy * accel, nvz = vz[g] + fz * accel;
            const F npx = px[g] + nvx * h, npy = py[g] + nvy * h, npz = pz[g] + nvz * h;
            // A lane that has landed keeps its first position below the ground and the velocity it
            // had there, while the others fly on.
            vx[g] = live[g] ? nvx : vx[g];
            vy[g] = live[g] ? nvy : vy[g];
            vz[g] = live[g] ? nvz : vz[g];
            px[g] = live[g] ? npx : px[g];
            py[g] = live[g] ? npy : py[g];
            pz[g] = live[g] ? npz : pz[g];
        }
        elapsed += f->dtMs;
    }
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < W; ++k) {
            f->px[g * W + k] = px[g][k];
            f->py[g * W + k] = py[g][k];
            f->pz[g * W + k] = pz[g][k];
            f->ox[g * W + k] = vx[g][k];
            f->oy[g * W + k] = vy[g][k];
            f->oz[g * W + k] = vz[g][k];
        }
}

}  // namespace balllanes
}  // namespace
