// Sliders: parts drawn as segments along a bar, fixed or bound to
// data-source variables.

#include "MenuLib/MLSlider.h"

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLRectRender.h"
#include "MenuLib/MLStyle.h"
#include "MenuLib/MLTable.h"
#include "PX2D.h"
#include "PXBitmap.h"
#include "PXVars.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The word of a variable, or of element `index` of an integer array; null
// outside the block or the array.
const uint32_t* MLSliderWord(tPXVars* vars, const tPXVars::tEntry* e, int32_t index)
{
    uint32_t* values = vars->Values();
    const int32_t words = vars->TotalWords();
    // The offset is checked before the word is read, since for an array that word is itself the
    // element count.
    if (!values || e->offset < 0 || e->offset >= words)
        return nullptr;
    // A variable that is not an array has one value, so the index is ignored.
    if (e->Type() != tPXVars::kVarSize12)
        return values + e->offset;
    // An array stores its count first and its elements after it: at offset 10, element 2 is word
    // 13. The index is checked against both the count and the end of the block.
    const int32_t count = int32_t(values[e->offset]);
    if (index < 0 || index >= count || e->offset + 1 + index >= words)
        return nullptr;
    return values + e->offset + 1 + index;
}

float MLSliderFloat(uint32_t word)
{
    float f;
    // Copies the bits rather than converting the number; memcpy avoids the undefined behaviour of
    // reading through a cast pointer.
    std::memcpy(&f, &word, sizeof f);
    return f;
}

}  // namespace

tMLSlider::tMLSlider(const char* name, tMLStyle* style) : tMLBaseControl(name, style, kKind)
{
    // A slider starts with one part, and the clamp in SetPartCount keeps it from falling to none.
    SetPartCount(1);
}

tMLSlider::~tMLSlider()
{
    for (tPart& p : m_parts)
        DropPicture(p);
}

tMLBaseControl* tMLSlider::CreateInstance(const char* name)
{
    return MLControl_New(name, kKind, nullptr);
}

void tMLSlider::DropPicture(tPart& p)
{
    // Rect renders stay in the asset tree, which keeps them (styles share
    // them the same way); a part only points at one.
    p.picture = nullptr;
    p.madeOnDemand = false;
}

// Limits the count to 1 to 64. Parts kept from before also get their level spread anew, unless it
// was given or is bound to a variable.
bool tMLSlider::SetPartCount(int32_t n)
{
    n = std::clamp(n, 1, 64);
    const int32_t old = int32_t(m_parts.size());
    for (int32_t k = n; k < old; ++k)
        DropPicture(m_parts[size_t(k)]);
    m_parts.resize(size_t(n));
    // Levels not given divide the range evenly among the parts.
    for (int32_t k = 0; k < n; ++k) {
        tPart& p = m_parts[size_t(k)];
        // With a range of 0 to 100 and three parts the levels become 25, 50 and 75; dividing by n
        // + 1 leaves a stretch free after the last part.
        if (!p.levelGiven && p.binding[kLevel].empty())
            p.level = m_minValue + (m_maxValue - m_minValue) * float(k + 1) / float(n + 1);
        // New parts start with the shared bitmap-less render. This must follow the resize, since
        // SetPartPicture rejects a part number beyond the list.
        if (k >= old)
            SetPartPicture(k, "");
    }
    return true;
}

// Uses an existing rect render if the path names one, otherwise asks MLRectRender_Get, which
// builds one or falls back to the shared bitmap-less render. A null path counts as empty. Returns
// null for a bad part number.
tMLRectRender* tMLSlider::SetPartPicture(int32_t part, const char* path)
{
    if (part < 0 || part >= GetPartCount())
        return nullptr;
    tPart& p = m_parts[size_t(part)];
    tMLRectRender::Type();
    const char* wanted = path ? path : "";
    tMLRectRender* rr =
        *wanted ? static_cast<tMLRectRender*>(PXAssetPool_GetAsset(wanted, kMLRectRenderCode, false)) : nullptr;
    const bool onDemand = rr == nullptr;
    if (!rr)
        rr = MLRectRender_Get(wanted, 1, 0.0f);
    // When the picture is the same as before, madeOnDemand keeps its earlier value.
    if (rr != p.picture) {
        DropPicture(p);
        p.picture = rr;
        p.madeOnDemand = onDemand;
    }
    return rr;
}

// Text that names a data-source variable becomes a binding, whose value is read in Refresh; other
// text is taken as a literal value. Bad numbers or null text change nothing.
void tMLSlider::SetPartProperty(int32_t property, const char* text, int32_t part)
{
    if (part < 0 || part >= GetPartCount() || property < 0 || property >= kPropertyCount || !text)
        return;
    tPart& p = m_parts[size_t(part)];
    tPXVars* vars = nullptr;
    if (MenuLib_FindDSVariable(text, &vars)) {
        p.binding[property] = text;
        return;
    }
    // A literal ends an earlier binding; otherwise the next Refresh would overwrite the new value.
    p.binding[property].clear();
    float f = 0.0f;
    unsigned int x = 0;
    switch (property) {
    case kLevel:
        if (std::sscanf(text, "%f", &f) == 1) {
            p.level = f;
            // Keeps SetPartCount from spreading this level again. Text that does not parse leaves
            // both the level and this mark alone.
            p.levelGiven = true;
        }
        break;
    case kColour:
        // Read as alpha, blue, green, red: red and blue change places.
        if (std::sscanf(text, "%x", &x) == 1)
            p.colour = (x & 0xFF00FF00u) | ((x & 0xFFu) << 16) | ((x >> 16) & 0xFFu);
        break;
    case kPicture:
        SetPartPicture(part, text);
        break;
    case kRepeat:
        if (std::sscanf(text, "%f", &f) == 1)
            p.repeat = f;
        break;
    }
}

// Pictures that came from a binding go back to the bitmap-less render, and a later Refresh that
// reads the bindings sets them again. Pictures given by path stay.
void tMLSlider::ReleaseResources()
{
    for (int32_t k = 0; k < GetPartCount(); ++k)
        if (!m_parts[size_t(k)].binding[kPicture].empty())
            SetPartPicture(k, "");
    tMLBaseControl::ReleaseResources();
}

// The base part is copied from any control; the slider's own fields only when the other is a
// slider too. The parts bring their bindings along, so the copy follows the same variables.
void tMLSlider::CopyFrom(const tMLBaseControl& other)
{
    tMLBaseControl::CopyFrom(other);
    const auto* s = dynamic_cast<const tMLSlider*>(&other);
    if (!s || s == this)
        return;
    for (tPart& p : m_parts)
        DropPicture(p);
    m_parts = s->m_parts;
    m_backStyle = s->m_backStyle;
    m_sliderFlags = s->m_sliderFlags;
    m_minValue = s->m_minValue;
    m_maxValue = s->m_maxValue;
}

void tMLSlider::Refresh(bool force)
{
    // Bindings are read again only when the control is stale, forced or due a text update;
    // otherwise the values from the last read stand.
    if ((m_flags & kStale) || force || (m_flags & kTextUpdate)) {
        // For a variable that is an integer array, the row index picks the element, so sliders in
        // different rows can share one binding.
        const int32_t index = GetRowIndex();
        for (int32_t k = 0; k < GetPartCount(); ++k) {
            tPart& p = m_parts[size_t(k)];
            for (int32_t prop = 0; prop < kPropertyCount; ++prop) {
                if (p.binding[prop].empty())
                    continue;
                tPXVars* vars = nullptr;
                const tPXVars::tEntry* e = MenuLib_FindDSVariable(p.binding[prop].c_str(), &vars);
                // A variable that cannot be found, or a word out of bounds further down, leaves
                // the part's last value in place.
                if (!e || !vars)
                    continue;
                const uint32_t type = e->Type();
                // Pictures take string variables only, as the text is used as a path.
                if (prop == kPicture) {
                    if (tPXVars::IsString(type))
                        SetPartPicture(k, vars->GetString(e->id));
                    continue;
                }
                const uint32_t* w = MLSliderWord(vars, e, index);
                if (!w)
                    continue;
                // The word is used as it is, without the red and blue swap that SetPartProperty
                // applies to text.
                if (prop == kColour) {
                    if (type == tPXVars::kInt || type == tPXVars::kVarSize12)
                        p.colour = *w;
                } else {
                    // Integers are read as signed and converted, fractions by their bits. A level
                    // also accepts an array element; a repeat count does not.
                    float* out = prop == kLevel ? &p.level : &p.repeat;
                    if (type == tPXVars::kInt || (prop == kLevel && type == tPXVars::kVarSize12))
                        *out = float(int32_t(*w));
                    else if (type == tPXVars::kFrac)
                        *out = MLSliderFloat(*w);
                }
            }
        }
    }
    tMLBaseControl::Refresh(force);
}

// Turns the part levels into stretches between start and end. With a range of 0 to 100, a bar from
// 0 to 200 and levels 25 and 75, the scale is 2: part 0 covers 0 to 50, part 1 covers 50 to 150,
// and the rest stays bare.
std::vector<tMLSlider::tSegment> tMLSlider::Segments(float start, float end) const
{
    std::vector<tSegment> out;
    const int32_t n = GetPartCount();
    // A slider without a range has no scale and draws no segment.
    if (n == 0 || !(m_maxValue != m_minValue))
        return out;
    const float scale = (end - start) / (m_maxValue - m_minValue);
    auto emit = [&](int32_t part, float from, float to) {
        // Cuts a segment at the bar's end and drops it if nothing is left.
        to = std::min(to, end);
        if (to > from)
            out.push_back({part, from, to});
    };
    if (!(m_sliderFlags & kFlipped)) {
        float from = start;
        for (int32_t k = 0; k < n; ++k) {
            const float to = start + scale * (m_parts[size_t(k)].level - m_minValue);
            emit(k, from, to);
            // The start only moves forward, so a part whose level lies below an earlier one gets
            // no segment instead of overlapping it.
            from = std::max(from, std::min(to, end));
        }
    } else {
        // Flipped, distances count from the maximum and the parts run last to first. The same
        // example gives part 1 from 50 to 150 and part 0 from 150 to 200, a mirror image with the
        // bare stretch at the start. The max with zero keeps a level above the maximum from giving
        // a negative distance.
        float from = start + scale * std::max(0.0f, m_maxValue - m_parts[size_t(n - 1)].level);
        for (int32_t k = n - 1; k >= 0; --k) {
            const float to =
                k > 0 ? start + scale * std::max(0.0f, m_maxValue - m_parts[size_t(k - 1)].level) : end;
            emit(k, from, to);
            from = std::max(from, std::min(to, end));
        }
    }
    return out;
}

void tMLSlider::DrawBackground(const float box[4], int32_t renderState, float alpha, uint32_t colour)
{
    const tMLStyle* style = GetStyle();
    const uint32_t c = style ? style->GetStateColour(renderState, m_stateSet, alpha, colour, false) : colour;
    // The back style is drawn first, so the segments lie on top of it.
    if (m_backStyle)
        m_backStyle->DrawFrame(box[0], box[1], box[2] - box[0], box[3] - box[1], renderState, m_stateSet, alpha,
                               colour);
    const bool vertical = (m_sliderFlags & kVertical) != 0;
    const float start = vertical ? box[1] : box[0], end = vertical ? box[3] : box[2];
    for (const tSegment& s : Segments(start, end)) {
        const tPart& p = m_parts[size_t(s.part)];
        const uint32_t segColour = MLColour_Modulate(p.colour, c);
        // Tiling needs a repeat count and a picture for state 0; otherwise the part is drawn
        // through DrawRect below.
        tPXBitmap* tile = p.repeat != 0.0f && p.picture ? p.picture->GetStateBitmap(0) : nullptr;
        // The texture sizes serve as divisors further down, so a zero size must not get past here.
        if (tile && tile->GetTextureWidth() > 0 && tile->GetTextureHeight() > 0) {
            tPXBitmap* b = p.picture->GetStateBitmap(renderState);
            if (!b)
                b = tile;
            // The picture repeats `repeat` times over the whole bar; each
            // segment shows its share.
            const float uEnd = p.repeat * float(b->GetImageWidth()) / float(b->GetTextureWidth());
            const float vEnd = float(b->GetImageHeight()) / float(b->GetTextureHeight());
            const float length = end - start;
            // Going by position on the whole bar makes the pattern run on unbroken across
            // segments. With uEnd 3, a segment from 50 to 150 on a bar from 0 to 200 spans 0.75 to
            // 2.25.
            const float u0 = (s.start - start) / length * uEnd, u1 = (s.end - start) / length * uEnd;
            tPX2DTexVertex v[4];
            // On a vertical bar u runs downwards and v from left to right, so the picture's width
            // lies along the bar.
            if (vertical) {
                v[0] = {box[0], s.start, segColour, u0, 0.0f};
                v[1] = {box[2], s.start, segColour, u0, vEnd};
                v[2] = {box[0], s.end, segColour, u1, 0.0f};
                v[3] = {box[2], s.end, segColour, u1, vEnd};
            } else {
                v[0] = {s.start, box[1], segColour, u0, 0.0f};
                v[1] = {s.end, box[1], segColour, u1, 0.0f};
                v[2] = {s.start, box[3], segColour, u0, vEnd};
                v[3] = {s.end, box[3], segColour, u1, vEnd};
            }
            PX2D_DrawTexturedPolygon(b, v, 4, 2);
        } else if (p.picture) {
            // Without tiling, the picture is fitted to each segment on its own, and a render
            // without a bitmap gives a flat quad in the segment's colour.
            if (vertical)
                p.picture->DrawRect(box[0], s.start, box[2], s.end, renderState, segColour);
            else
                p.picture->DrawRect(s.start, box[1], s.end, box[3], renderState, segColour);
        }
    }
}
