// The video control: streams shared by path, the frame copy of the menu
// update, the aspect modes and the drawing.

#include "MenuLib/MLVideo.h"

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLRectRender.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXDebug.h"
#include "PXFMV.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

// The movie texture of a stream's frames (the device layer makes it).
tPXBitmap* MLVideo_CreateMovieTexture(const char* name, int32_t width, int32_t height);

namespace {
// Controls with a stream, newest first.
std::vector<tMLVideo*> g_mlVideos;

// A control goes in at the front, so newer users of a stream come first and Stop picks its heir in
// that order. A control already listed keeps its place, which stops UpdateAll from updating it
// twice in one pass.
void MLVideoListAdd(tMLVideo* v)
{
    if (std::find(g_mlVideos.begin(), g_mlVideos.end(), v) == g_mlVideos.end())
        g_mlVideos.insert(g_mlVideos.begin(), v);
}

void MLVideoListRemove(tMLVideo* v)
{
    g_mlVideos.erase(std::remove(g_mlVideos.begin(), g_mlVideos.end(), v), g_mlVideos.end());
}

tPXBitmap* MLVideoFindBitmap(tPXAsset* owner, const char* name)
{
    if (!name || !*name)
        return nullptr;
    // The name is looked up in the owner's own group where it has one. The current group is state
    // of the whole pool, so it is put back before the function returns.
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    if (owner->GetGroup())
        PXAssetPool_SetCurrentGroup(owner->GetGroup());
    tPXAsset* a = PXAssetPool_GetAsset(name, kPXBitmap_Code, false);
    PXAssetPool_SetCurrentGroup(saved);
    return static_cast<tPXBitmap*>(a);  // one reference, for the caller
}
}  // namespace

// Swaps the lowest byte with the third one and leaves the other two alone: 0xFF112233 becomes
// 0xFF332211. A second call restores the first value.
uint32_t MLVideo_DocumentColour(uint32_t v)
{
    return (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
}

// Works out which part of the image goes to which part of the box. The subset holds fractions of
// the image, so 0,0,1,1 is the whole picture. When the result is false, out is left as it was.
bool MLVideo_ComputeRects(int32_t aspect, const float box[4], float imageW, float imageH, const float subset[4],
                          float aspectOverride, float pixelScale, tMLVideoRects* out)
{
    const float F = box[2] - box[0], L = box[3] - box[1];
    float s[4] = {subset[0] * imageW, subset[1] * imageH, subset[2] * imageW, subset[3] * imageH};
    const float sw = s[2] - s[0], sh = s[3] - s[1];
    // A source or a box of no size has nothing to show.
    if (!(sw > 0) || !(sh > 0) || !(F > 0) || !(L > 0))
        return false;
    const float A = sw / sh;
    // k turns the source's own aspect into the wanted one and is 1 without an override. A 200 by
    // 100 source with override 1 has A = 2 and k = 0.5, so E = 1 and it is laid out as if square.
    const float k = aspectOverride != 0.0f ? aspectOverride / A : 1.0f;
    const float E = A * k, D = F / L;
    float d[4] = {box[0], box[1], box[2], box[3]};
    switch (aspect) {
    case tMLVideo::kCrop:
        // Cropping fills the box and trims the source around its centre. A 200 by 100 source in a
        // 100 by 100 box has D = 1 and E = 2, so w = 100 and columns 50 to 150 remain. In a 400 by
        // 100 box D = 4, so h = 50 and rows 25 to 75 remain.
        if (D < E) {
            const float w = sh * D / k, cx = (s[0] + s[2]) / 2;
            s[0] = cx - w / 2;
            s[2] = cx + w / 2;
        } else {
            const float h = sw * k / D, cy = (s[1] + s[3]) / 2;
            s[1] = cy - h / 2;
            s[3] = cy + h / 2;
        }
        break;
    case tMLVideo::kFit:
        // Fitting keeps the whole source and shrinks the destination. The 200 by 100 source in a
        // 100 by 100 box gets h = 50 and covers 25 to 75 of the height.
        if (D < E) {
            const float h = F / E, cy = (box[1] + box[3]) / 2;
            d[1] = cy - h / 2;
            d[3] = cy + h / 2;
        } else {
            // The width that keeps the effective aspect at the box's height.
            const float w = E * L, cx = (box[0] + box[2]) / 2;
            d[0] = cx - w / 2;
            d[2] = cx + w / 2;
        }
        break;
    case tMLVideo::kSquash:
        break;
    case tMLVideo::kDontScale: {
        const float p = pixelScale > 0 ? pixelScale : 1.0f;
        const float ext[2] = {sw * p, sh * p}, room[2] = {F, L};
        // The axes are settled separately, so one may be centred while the other is cut. With p =
        // 2 and a box 300 wide, a 100 wide source is drawn from 50 to 250; a 200 wide one would
        // need 400, so 150 of it, from 25 to 175, fills the box. The aspect override plays no part
        // here.
        for (int axis = 0; axis < 2; ++axis) {
            const float c = (box[axis] + box[axis + 2]) / 2;
            if (room[axis] >= ext[axis]) {
                d[axis] = c - ext[axis] / 2;
                d[axis + 2] = c + ext[axis] / 2;
            } else {
                const float cut = room[axis] / p, sc = (s[axis] + s[axis + 2]) / 2;
                s[axis] = sc - cut / 2;
                s[axis + 2] = sc + cut / 2;
            }
        }
        break;
    }
    default:
        return false;
    }
    std::copy(s, s + 4, out->src);
    std::copy(d, d + 4, out->dst);
    return true;
}

void MLVideo_UpdateAll()
{
    // A control may leave the list while it is updated.
    const std::vector<tMLVideo*> controls = g_mlVideos;
    // The copy may hold a control that an earlier update removed, so membership in the live list
    // is tested before the pointer is used.
    for (tMLVideo* v : controls)
        if (std::find(g_mlVideos.begin(), g_mlVideos.end(), v) != g_mlVideos.end())
            v->UpdateFrame();
}

int32_t MLVideo_GetListCount()
{
    return int32_t(g_mlVideos.size());
}

tMLVideo::tMLVideo(const char* name, tMLStyle* style) : tMLBaseControl(name, style, kKind)
{
    m_flags2 = (m_flags2 & 0x0FFFFFFFu) | (uint32_t(kKind) << kKindShift);
}

tMLVideo::~tMLVideo()
{
    // Either branch ends the stream while m_path still holds its name, and hands it on if other
    // controls use it. SetPath returns early for a path that is already empty, but Start opens
    // nothing without a path.
    if (!m_bindings[kPropPath].empty())
        SetPath(nullptr);
    else
        Stop();
    SetCurrent(nullptr);
    if (m_alphaBitmap)
        m_alphaBitmap->DropRef();
}

tMLBaseControl* tMLVideo::CreateInstance(const char* name)
{
    return MLControl_New(name, kKind, nullptr);
}

void tMLVideo::CopyFrom(const tMLBaseControl& other)
{
    tMLBaseControl::CopyFrom(other);
    const auto* v = dynamic_cast<const tMLVideo*>(&other);
    if (!v)
        return;
    m_colour = v->m_colour;
    std::copy(v->m_subset, v->m_subset + 4, m_subset);
    m_override = v->m_override;
    m_aspect = v->m_aspect;
    for (int32_t i = 0; i < kPropCount; ++i)
        m_bindings[i] = v->m_bindings[i];
    // This comes through SetPath and not as a plain copy, so on a changed path this control stops
    // its own stream and looks up its own bitmap. The other control's stream and texture pointers
    // are not taken over.
    SetPath(v->m_path);
}

void tMLVideo::SetCurrent(tPXBitmap* bitmap)
{
    if (bitmap == m_current)
        return;
    // The new bitmap is referenced before the old one is let go, so m_current holds a counted
    // reference at each step.
    if (bitmap)
        bitmap->AddRef();
    if (m_current)
        m_current->DropRef();
    m_current = bitmap;
}

void tMLVideo::SetPath(const char* name)
{
    const char* n = name ? name : "";
    if (strcasecmp(n, m_path) == 0)
        return;
    // Stop has to run before m_path changes, because it belongs to the stream of the old path.
    // Clearing m_finished afterwards lets the new path start even if the old one had failed.
    Stop();
    std::snprintf(m_path, sizeof m_path, "%s", n);
    m_finished = false;
    tPXBitmap* bitmap = MLVideoFindBitmap(this, m_path);
    SetCurrent(bitmap);
    if (bitmap)
        bitmap->DropRef();
}

void tMLVideo::SetAlpha(const char* name)
{
    const char* n = name ? name : "";
    if (strcasecmp(n, m_alpha) == 0)
        return;
    if (m_alphaBitmap)
        m_alphaBitmap->DropRef();
    std::snprintf(m_alpha, sizeof m_alpha, "%s", n);
    // The reference returned by the lookup is kept as this control's own, so unlike in SetPath
    // nothing is dropped here. It is given up on the next change of name or in the destructor.
    m_alphaBitmap = MLVideoFindBitmap(this, m_alpha);
}

void tMLVideo::Start()
{
    if (std::strstr(m_path, "gallery")) {
        PXDebug_Printf("MLVideo hack: Assuming \"%s\" isn't a video\n", m_path);
        m_finished = true;
    }
    if (!m_path[0] || m_finished || m_stream)
        return;
    // One stream serves every control with the same path, compared without case. A sharer takes
    // the stream as it runs, so its own m_loop has no effect. Adding to the list inside this loop
    // is possible because the function returns right after it.
    for (tMLVideo* other : g_mlVideos)
        if (other != this && other->m_stream && strcasecmp(other->m_path, m_path) == 0) {
            // The stream's owner, never a sharer.
            tMLVideo* master = other->m_master ? other->m_master : other;
            master->m_shared = true;
            m_master = master;
            m_stream = master->m_stream;
            MLVideoListAdd(this);
            PXDebug_Printf("Referencing stream %s\n", m_path);
            return;
        }
    PXDebug_Printf("Starting stream %s\n", m_path);
    m_stream = PXFMV_CreateStream(m_path, m_loop ? tPCFMVStream::kPlayLoop : tPCFMVStream::kPlayOnce, 1, 0);
    if (m_stream)
        MLVideoListAdd(this);
}

void tMLVideo::Stop()
{
    bool handedOver = false;
    if (m_stream) {
        std::vector<tMLVideo*> users;
        for (tMLVideo* v : g_mlVideos)
            if (v != this && v->m_stream == m_stream)
                users.push_back(v);
        if (m_master) {
            // users counts the owner as well as the other sharers. If an owner has two sharers and
            // one stops, two users are left and the stream is still shared; when the second stops,
            // one is left and the flag clears.
            m_master->m_shared = users.size() > 1;
            handedOver = true;
        } else if (!users.empty()) {
            PXDebug_Printf("Reducing reference on stream %s\n", m_path);
            // When the owner stops, the newest remaining user takes over the stream, the movie
            // texture and the current frame. The others are pointed at it, so no m_master keeps
            // naming this control, and m_movieTexture is cleared so that it is not released below.
            tMLVideo* heir = users.front();
            heir->m_master = nullptr;
            heir->SetCurrent(nullptr);
            heir->m_movieTexture = m_movieTexture;
            m_movieTexture = nullptr;
            heir->SetCurrent(m_current);
            for (tMLVideo* v : users)
                if (v != heir)
                    v->m_master = heir;
            heir->m_shared = users.size() > 1;
            handedOver = true;
        }
    }
    MLVideoListRemove(this);
    if (!handedOver) {
        if (m_stream) {
            PXDebug_Printf("Deleting stream %s\n", m_path);
            PXFMV_ReleaseStream(m_stream);
        }
        if (m_movieTexture)
            m_movieTexture->Release();
    }
    SetCurrent(nullptr);
    m_stream = nullptr;
    m_movieTexture = nullptr;
    m_master = nullptr;
    m_shared = false;
    m_restart = 0;
    m_lastStart = 0;
}

void tMLVideo::UpdateFrame()
{
    const int32_t s = m_stream ? m_stream->GetState() : 0;
    // Marking the control finished keeps Refresh and DrawBackground from starting the failed
    // stream again. The failed state is still held in s, so the bound variable receives it further
    // down although Stop has cleared m_stream.
    if (s == tPCFMVStream::kStateFailed) {
        m_finished = true;
        Stop();
    } else if (s != 0 && m_stream) {
        const int32_t t = m_stream->GetStartTime();
        // A start time that goes backwards means the stream began again. With m_lastStart at 500,
        // a reading of 20 sets kRestarted and leaves 500 in place; the bit stays set until Stop.
        if (t < m_lastStart && m_lastStart != 0)
            m_restart |= kRestarted;
        else
            m_lastStart = t;
        if (m_master) {
            SetCurrent(m_master->m_current);
        } else {
            // The size is not known until the stream reports it, so the texture is made on the
            // first update with a width and height. Sharers make none and show the owner's bitmap.
            if (!m_movieTexture && m_stream->width > 0 && m_stream->height > 0)
                m_movieTexture = MLVideo_CreateMovieTexture(GetName(), m_stream->width, m_stream->height);
            if (m_movieTexture && !m_stream->IsFinished()) {
                if (m_current == m_movieTexture)
                    m_stream->SetState34(IsDisabled());
                // Without a new frame the previous one stays current, so the picture does not drop
                // out between frames.
                if (const void* frame = m_stream->GetFrame()) {
                    m_stream->CopyFrame(frame, m_movieTexture);
                    SetCurrent(m_movieTexture);
                }
            }
        }
    }
    if (!m_bindings[kPropState].empty()) {
        const uint32_t v = uint32_t(s) | m_restart;
        if (v != m_lastState) {
            tPXVars* vars = nullptr;
            if (tPXVars::tEntry* e = MenuLib_FindDSVariable(m_bindings[kPropState].c_str(), &vars)) {
                vars->SetInt(e->id, int32_t(v));
                ++m_stateWrites;
            }
            m_lastState = v;
        }
    }
}

void tMLVideo::SetProperty(int32_t index, const char* text)
{
    if (index < 0 || index >= kPropCount || !text)
        return;
    if (MenuLib_NamesDSVariable(text)) {
        m_bindings[index] = text;
        // The state property is written by the control, not read, so a newly bound variable gets
        // the last known state at once. UpdateFrame would otherwise leave it alone until the state
        // changed.
        if (index == kPropState) {
            tPXVars* vars = nullptr;
            tPXVars::tEntry* e = MenuLib_FindDSVariable(text, &vars);
            vars->SetInt(e->id, int32_t(m_lastState));
            ++m_stateWrites;
        }
        return;
    }
    m_bindings[index].clear();
    switch (index) {
    case kPropSubSet: {
        float f[4];
        // The numbers go through a local array, so text with fewer than four of them leaves the
        // old subset whole.
        if (std::sscanf(text, "%f,%f,%f,%f", &f[0], &f[1], &f[2], &f[3]) == 4)
            std::copy(f, f + 4, m_subset);
        break;
    }
    case kPropOverride:
        std::sscanf(text, "%f", &m_override);
        break;
    case kPropPath:
        SetPath(text);
        break;
    case kPropCol: {
        unsigned v = 0;
        if (std::sscanf(text, "%x", &v) == 1)
            m_colour = MLVideo_DocumentColour(v);
        break;
    }
    case kPropAlpha:
        SetAlpha(text);
        break;
    default:
        break;
    }
}

void tMLVideo::ReleaseResources()
{
    // A bound path is cleared so that the next ReadBindings sees a change and sets it up again. A
    // literal path has no variable to come back from, so it stays in m_path for Refresh to use.
    if (!m_bindings[kPropPath].empty())
        SetPath(nullptr);
    else
        Stop();
    tMLBaseControl::ReleaseResources();
}

void tMLVideo::ReadBindings()
{
    tPXVars* vars = nullptr;
    tPXVars::tEntry* e;
    if (!m_bindings[kPropPath].empty() && (e = MenuLib_FindDSVariable(m_bindings[kPropPath].c_str(), &vars)))
        SetPath(vars->GetString(e->id));
    if (!m_bindings[kPropAlpha].empty() && (e = MenuLib_FindDSVariable(m_bindings[kPropAlpha].c_str(), &vars)))
        SetAlpha(vars->GetString(e->id));
    // The variable's value is used as it stands, while a literal colour in SetProperty has its
    // bytes swapped first.
    if (!m_bindings[kPropCol].empty() && (e = MenuLib_FindDSVariable(m_bindings[kPropCol].c_str(), &vars)))
        m_colour = uint32_t(vars->GetInt(e->id));
    if (!m_bindings[kPropSubSet].empty() && (e = MenuLib_FindDSVariable(m_bindings[kPropSubSet].c_str(), &vars)))
        vars->GetVector4(m_subset, e->id);
    if (!m_bindings[kPropOverride].empty() && (e = MenuLib_FindDSVariable(m_bindings[kPropOverride].c_str(), &vars)))
        m_override = vars->GetFloat(e->id);
}

void tMLVideo::Refresh(bool force)
{
    if (force || (m_flags & (kStale | kTextUpdate)))
        ReadBindings();
    tMLBaseControl::Refresh(force);
    // A path that is not a bitmap starts its stream once the screen shows.
    if (!m_current && !m_stream && !m_finished && m_path[0]) {
        tPXBitmap* bitmap = MLVideoFindBitmap(this, m_path);
        SetCurrent(bitmap);
        if (bitmap)
            bitmap->DropRef();
        else
            Start();
    }
}

void tMLVideo::DrawBackground(const float box[4], int32_t renderState, float alpha, uint32_t colour)
{
    (void)renderState;
    // With nothing to show, the bitmap is looked up again on each draw, and the stream is started
    // if there is none. Until UpdateFrame delivers a first frame the control draws nothing.
    if (!m_current) {
        tPXBitmap* bitmap = MLVideoFindBitmap(this, m_path);
        SetCurrent(bitmap);
        if (bitmap)
            bitmap->DropRef();
        if (!m_current) {
            if (!m_stream)
                Start();
            return;
        }
    }
    (void)alpha;
    const uint32_t tint = MLColour_Modulate(colour, m_colour);
    tMLVideoRects r;
    if (!MLVideo_ComputeRects(m_aspect, box, float(m_current->GetImageWidth()), float(m_current->GetImageHeight()),
                              m_subset, m_override, MLRectRender_GetBitmapScale(), &r))
        return;
    // An alpha bitmap cuts the picture through the menus' masked material,
    // laid over the same rectangle.
    tPXMaterial* masked = m_alphaBitmap ? MenuLib_Get2DAlphaMaterial() : nullptr;
    tPXMaterial* previous = nullptr;
    if (masked) {
        // Flushing on both sides of the draw keeps earlier drawing on the old material and gets
        // this picture out before that material returns.
        PX2D_Flush();
        previous = PX2D_SetMaterial(masked);
        PX2D_SetTexture(1, m_alphaBitmap);
    }
    PX2D_DrawBitmapSrcRect(m_current, r.src, r.dst, 3, tint);
    if (masked) {
        PX2D_Flush();
        PX2D_SetMaterial(previous);
    }
}
