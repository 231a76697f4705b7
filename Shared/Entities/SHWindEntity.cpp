/*
 * Holds one wind state in g_wind and derives each gust from it. Choosing a kind fixes the speed
 * range and draws a base heading, and every gust is then drawn from those two until the next
 * choice. Storing a gust replaces only the velocity, so the range and heading survive it.
 */
#include "Shared/Entities/SHWindEntity.h"

#include "CoreGame/Code/Components/CGComponentRender.h"
#include "PXRandom.h"
#include "Shared/Utilities/SHUtilities.h"

#include <cmath>

namespace {

struct tSHWindState {
    float minSpeed = 0.0f;
    float maxSpeed = 0.0f;
    float baseHeading = 0.0f;
    pvector velocity;
};

tSHWindState g_wind;

constexpr float kWindSpeeds[4][2] = {
    {0.0f, 0.0f},
    {223.5205f, 536.44916f},
    {581.15326f, 894.082f},
    {938.7861f, 1251.7147f},
};

}  // namespace

void SHWind_SetKind(int32_t kind)
{
    // This guards the table index; a kind such as 4 still gets a new heading and gust below.
    if (kind >= 0 && kind < 4) {
        g_wind.minSpeed = kWindSpeeds[kind][0];
        g_wind.maxSpeed = kWindSpeeds[kind][1];
    }
    g_wind.baseHeading = PXRandom_Float(6.2831855f);
    SHWind_NewGust();
}

void SHWind_NewGust() { g_wind.velocity = SHWind_MakeVelocity(); }

pvector SHWind_MakeVelocity()
{
    // Separate statements fix the order of the two draws, since C++ leaves the order of call
    // arguments open.
    const float turn = PXRandom_Float(0.5235988f);
    const float speed = PXRandom_Float(1.0f);
    return SHWind_GustOf(SHWind_GetRange(), turn, speed);
}

tSHWindRange SHWind_GetRange()
{
    tSHWindRange r;
    r.minSpeed = g_wind.minSpeed;
    r.maxSpeed = g_wind.maxSpeed;
    r.baseHeading = g_wind.baseHeading;
    return r;
}

pvector SHWind_GustOf(const tSHWindRange& range, float turnDraw, float speedDraw)
{
    // Subtracting half the turn span centres it: a draw of 0 gives the heading minus 15 degrees,
    // 0.2617994 the heading itself.
    const float angle = turnDraw + range.baseHeading - 0.2617994f;
    const float speed = SH_Lerp(range.minSpeed, range.maxSpeed, speedDraw);
    return pvector(std::cos(angle) * speed, std::sin(angle) * speed, 0.0f);
}

void SHWind_SetVelocity(const pvector& velocity) { g_wind.velocity = velocity; }

const pvector& SHWind_GetVelocity() { return g_wind.velocity; }

void SHWind_GetDirection(pvector* out)
{
    const pvector& v = g_wind.velocity;
    const float len = v.Length();
    *out = len > 0.0f ? v * (1.0f / len) : pvector();
}

void SHWind_Update() {}

float SHWind_GetMinSpeed() { return g_wind.minSpeed; }
float SHWind_GetMaxSpeed() { return g_wind.maxSpeed; }
float SHWind_GetBaseHeading() { return g_wind.baseHeading; }

tSHWindEntity::tSHWindEntity(tCGHash name) : tCGEntity(name)
{
    AddComponent(new tCGComponentRender(this));
}
