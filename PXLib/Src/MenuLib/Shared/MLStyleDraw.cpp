// Styles drawing their main image: state colours and the over fade.

#include "MenuLib/MLRectRender.h"
#include "MenuLib/MLStyle.h"

#include <algorithm>

namespace {

// Each 8-bit channel multiplied, divided by 255 and truncated.
uint32_t MLStyleDrawMultiply(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu)) / 255u) << shift;
    return out;
}

uint32_t MLStyleDrawLerp(uint32_t from, uint32_t to, float t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = float((from >> shift) & 0xFFu), b = float((to >> shift) & 0xFFu);
        out |= uint32_t(std::clamp(a + (b - a) * t, 0.0f, 255.0f)) << shift;
    }
    return out;
}

// Over and over-checked fade from normal and normal-checked.
bool MLStyleDrawIsOver(int32_t state)
{
    return state == 1 || state == 5;
}

tMLRectRender* MLStyleDrawMainImage(const tMLStyle& style, int32_t set)
{
    const tMLStyle::tSet::tImage* image = &style.GetSet(set).images[0];
    if (!image->given)
        image = &style.GetSet(0).images[0];
    return MLRectRender_Get(image->name.c_str(), image->frames, float(image->fps));
}

}  // namespace

uint32_t tMLStyle::GetStateColour(int32_t state, int32_t set, float blend, uint32_t modulate, bool sameBitmap) const
{
    state &= 7;
    uint32_t colour = GetSet(set).states[state].background;
    if (MLStyleDrawIsOver(state) && blend != 0.0f) {
        if (sameBitmap) {
            colour = MLStyleDrawLerp(GetSet(set).states[state - 1].background, colour, blend);
        } else {
            const uint32_t alpha = uint32_t(float(colour >> 24) * std::clamp(blend, 0.0f, 1.0f));
            colour = (colour & 0x00FFFFFFu) | (alpha << 24);
        }
    }
    return modulate == 0xFFFFFFFFu ? colour : MLStyleDrawMultiply(colour, modulate);
}

void tMLStyle::DrawFrame(float x, float y, float width, float height, int32_t state, int32_t set, float blend,
                         uint32_t modulate)
{
    set = std::clamp(set, 0, GetSetCount() - 1);
    state &= 7;
    tMLRectRender* rr = MLStyleDrawMainImage(*this, set);
    if (!rr)
        return;
    int32_t t = state;
    bool same = false;
    const bool fading = blend != 0.0f && blend != 1.0f;
    if (fading) {
        if (MLStyleDrawIsOver(t))
            t -= 1;
        if ((t == 0 || t == 4) && rr->GetStateBitmap(t) == rr->GetStateBitmap(t + 1)) {
            t += 1;
            same = true;
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        rr->DrawRect(x, y, x + width, y + height, t, GetStateColour(t, set, blend, modulate, same));
        if (!fading || same || pass == 1 || (t != 0 && t != 4))
            break;
        t += 1;
    }
    rr->DropRef();
}
