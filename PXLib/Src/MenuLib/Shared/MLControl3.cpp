// The 3D model control: its models and nodes, the scale set-up, triggers
// and the drawing of its separate plot.

#include "MenuLib/MLControl3.h"

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLAnimControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PXAnimList.h"
#include "PXAnimTree.h"
#include "PXAssetGroup.h"
#include "PX2D.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "PXParticle.h"
#include "PXRandom.h"
#include "PXWorldNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {
int32_t g_mlControl3Copies = 0;
// The sort bins separate plots draw from: the game's own bins may hold items
// of its scene still to be drawn while the menus draw.
tPXBinSort g_mlControl3PlotBins;

tPXWorldNode_List* MLControl3NewNode(const char* name)
{
    auto* node = new tPXWorldNode_List(name);
    node->SetProcessAPI(nullptr, false);
    node->SetFlags(PXWORLDNODE_LOCAL);
    return node;
}

// "a,b,c" item n (from 1); false when there is no such item.
bool MLControl3ListItem(const char* list, int32_t n, std::string* out)
{
    if (!list || n <= 0)
        return false;
    const char* p = list;
    for (int32_t i = 1; i < n; ++i) {
        p = std::strchr(p, ',');
        if (!p)
            return false;
        ++p;
    }
    const char* end = std::strchr(p, ',');
    out->assign(p, end ? size_t(end - p) : std::strlen(p));
    return true;
}
// A world point in the frame whose inverse matrix is `local`.
void MLControl3ToFrame(const msmatrix& local, const float* p, float* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = p[0] * local.m[0][i] + p[1] * local.m[1][i] + p[2] * local.m[2][i] + local.m[3][i];
}
}  // namespace

void MLControl3_InitSortBins()
{
    g_mlControl3PlotBins.Init(8, 256, 64);
}

bool MLControl3_ReplaceName(const char* name, const char* list, std::string* out)
{
    const char* bang = name ? std::strchr(name, '!') : nullptr;
    if (!bang || !list)
        return false;
    char* end = nullptr;
    const long n = std::strtol(bang + 1, &end, 10);
    if (end == bang + 1 || n <= 0 || n > 255)
        return false;
    std::string item;
    if (!MLControl3ListItem(list, int32_t(n), &item) || item.empty())
        return false;
    const bool star = item[0] == '*';
    const std::string body = star ? item.substr(1) : item;
    const bool asset = body.size() >= 2 && (body[0] == '/' || body[0] == '\\') && (body[1] == '/' || body[1] == '\\');
    if (asset)
        *out = body;
    else
        *out = std::string(name, size_t(bang - name)) + body;
    if (star)
        *out = "*" + *out;
    return true;
}

tMLControl3::tMLControl3(const char* name, tMLStyle* style) : tMLBaseControl(name, style, kKind)
{
    m_flags2 = (m_flags2 & 0x0FFFFFFFu) | (uint32_t(kKind) << kKindShift);
    m_mainController = MLAnimControl_Create();
    m_modelController = MLAnimControl_Create();
    m_mainNode = MLControl3NewNode(name);
    std::string anim = std::string("Anim_") + name;
    m_modelNode = MLControl3NewNode(anim.c_str());
    m_mainNode->AddChild(m_modelNode);
    SetupScale();
}

tMLControl3::~tMLControl3()
{
    delete m_mainController;
    delete m_modelController;
    m_mainController = m_modelController = nullptr;
    UnloadModels();
    Detach();
    for (tTrigger& t : m_triggers)
        ReleaseTrigger(t);
    delete m_modelNode;
    delete m_mainNode;
    delete[] m_held;
}

tMLBaseControl* tMLControl3::CreateInstance(const char* name)
{
    return MLControl_New(name, kKind, GetStyle());
}

void tMLControl3::CopyFrom(const tMLBaseControl& other)
{
    tMLBaseControl::CopyFrom(other);
    const auto* s = dynamic_cast<const tMLControl3*>(&other);
    if (!s)
        return;
    m_renderFn = s->m_renderFn;
    m_scaleX = s->m_scaleX;
    m_scaleY = s->m_scaleY;
    m_scaleZ = s->m_scaleZ;
    m_depth = s->m_depth;
    m_z = s->m_z;
    m_includeLights = s->m_includeLights;
    m_screenSpace = s->m_screenSpace;
    m_resizeToFullScreen = s->m_resizeToFullScreen;
    m_separatePlot = s->m_separatePlot;
    m_node = s->m_node;
    std::copy(s->m_bindings, s->m_bindings + kPropCount, m_bindings);
    m_origin = s->m_origin;
    std::copy(s->m_uvs, s->m_uvs + 4, m_uvs);
    m_uvsApplied = s->m_uvsApplied;
    m_mainNode->SetLocalMatrix(s->m_mainNode->GetLocalMatrix());
    m_modelNode->SetLocalMatrix(s->m_modelNode->GetLocalMatrix());
    for (tTrigger& t : m_triggers)
        ReleaseTrigger(t);
    std::copy(s->m_triggers, s->m_triggers + kMaxTriggers, m_triggers);
    m_triggerCount = s->m_triggerCount;
    for (tTrigger& t : m_triggers)
        if (t.InUse() && t.tree)
            t.tree->AddRef();
    m_replaceTexture = s->m_replaceTexture;
    SetModels(s->m_models.c_str(), true);
}

void tMLControl3::Hold(tPXAsset* asset, bool copy)
{
    if (m_heldCount == m_heldCapacity) {
        const int32_t capacity = std::max(8, m_heldCapacity * 2);
        auto* grown = new tHeld[size_t(capacity)];
        std::copy(m_held, m_held + m_heldCount, grown);
        delete[] m_held;
        m_held = grown;
        m_heldCapacity = capacity;
    }
    m_held[m_heldCount++] = tHeld{asset, copy};
}

void tMLControl3::UnloadModels()
{
    // The containers of the models, lights and emitters.
    while (tPXWorldNode_Base* child = m_modelNode ? m_modelNode->FirstChild() : nullptr) {
        m_modelNode->RemoveChild(child);
        delete child;
    }
    for (int32_t i = m_heldCount - 1; i >= 0; --i) {
        if (m_held[i].copy)
            m_held[i].asset->Release();
        else
            m_held[i].asset->DropRef();
    }
    m_heldCount = 0;
    m_recordedCount = 0;
    m_models.clear();
    if (m_modelController)
        m_modelController->Reset();
}

void tMLControl3::SetModels(const char* path, bool force)
{
    const char* p = path ? path : "";
    if (!force && m_models == p)
        return;
    UnloadModels();
    if (!*p)
        return;
    ++m_loads;
    m_models.assign(p, std::min<size_t>(std::strlen(p), 255));
    const size_t slash = m_models.find_last_of('/');
    const std::string groupPath = slash == std::string::npos ? std::string() : m_models.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? m_models : m_models.substr(slash + 1);
    tPXAssetGroup* base = GetGroup() ? GetGroup() : PXAssetPool_GetCurrentGroup();
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    PXAssetPool_SetCurrentGroup(base);
    tPXAssetGroup* group = groupPath.empty() ? base : PXAssetPool_FindGroup(groupPath.c_str());
    if (!group) {
        PXAssetPool_SetCurrentGroup(saved);
        return;
    }
    // The matches first: copies made below join the group.
    std::vector<tPXModel*> found;
    tPXAssetIterator it(group, kPXModel_Code, false);
    while (tPXAsset* a = it.Next()) {
        auto* model = static_cast<tPXModel*>(a);
        if (strncasecmp(a->GetName(), prefix.c_str(), prefix.size()) == 0 && !model->GetSource())
            found.push_back(model);
    }
    PXAssetPool_SetCurrentGroup(group);
    for (tPXModel* model : found) {
        tPXModel* shown = model;
        const bool share = model->GetRefCount() <= 1 && m_replaceTexture.empty();
        if (share) {
            model->AddRef();
            Hold(model, false);
        } else {
            char name[48];
            std::snprintf(name, sizeof name, "%s_Ref%02d", model->GetName(), g_mlControl3Copies++);
            const bool priv = std::strstr(GetName(), "]gallery") || !m_replaceTexture.empty();
            const uint32_t parameter = (priv ? 0x04u : 0x00u) | (model->GetInstanceCount() > 0 ? 0x02u : 0x00u) | 0x01u;
            shown = static_cast<tPXModel*>(PXAssetPool_CloneAsset(name, kPXModel_Code, model, parameter));
            if (!shown)
                continue;
            // The list puts materials on the copy's meshes, not the source's.
            if (!m_replaceTexture.empty())
                shown->UseOwnMeshes(0);
            Hold(shown, true);
        }
        if (m_recordedCount < kMaxRecorded)
            m_recorded[m_recordedCount++] = shown;
        auto* node = new tPXWorldNode_List(shown->GetName());
        node->SetProcessAPI(shown, true);
        node->SetFlags(PXWORLDNODE_LOCAL);
        m_modelNode->AddChild(node);
    }
    // Lights (when asked) and emitters of the prefix, each under a node of
    // its own placed by the object's transform; emitters wait for an
    // "EmitStart" key.
    static const uint32_t kExtras[] = {PXAsset_Code("LGHT"), kPXPointEmitter_Code, kPXSpriteEmitter_Code,
                                       kPXModelEmitter_Code};
    for (uint32_t code : kExtras) {
        if (code == kExtras[0] && !m_includeLights)
            continue;
        tPXAssetIterator extras(group, code, false);
        while (tPXAsset* a = extras.Next()) {
            if (strncasecmp(a->GetName(), prefix.c_str(), prefix.size()) != 0)
                continue;
            auto* api = static_cast<tPXWorldProcessAPI*>(a->GetWorldNode());
            if (!api)
                continue;
            a->AddRef();
            Hold(a, false);
            auto* node = new tPXWorldNode_List(a->GetName());
            node->SetProcessAPI(api, true);
            node->SetFlags(PXWORLDNODE_LOCAL);
            if (PXEmitter_IsEmitter(a)) {
                node->m_flags |= PXWORLDNODE_ON_SCREEN;
                static_cast<tPXEmitter*>(a)->stopped = 1;
            }
            m_modelNode->AddChild(node);
        }
    }
    PXAssetPool_SetCurrentGroup(saved);
    // The model controller follows the first "Models" trigger's animation.
    if (m_modelController)
        for (const tTrigger& t : m_triggers)
            if (t.InUse() && t.list && (t.flags & tTrigger::kModels)) {
                if (const tPXAnim* anim = t.list->GetAnimation(t.current))
                    m_modelController->Bind(anim, m_modelNode, false);
                break;
            }
    if (!m_replaceTexture.empty())
        ApplyReplaceTexture(group);
}

namespace {

// The layer-0 transform of a copy: the UV rectangle (uMin, vMin, uMax, vMax)
// in the image's part of the texture.
void SetLayerRectangle(tPXMaterial* material, const float* uvs)
{
    const float rx = material->m_textureRatio[0], ry = material->m_textureRatio[1];
    material->SetLayerTransform(rx * uvs[0], ry * uvs[1], rx * (uvs[2] - uvs[0]), ry * (uvs[3] - uvs[1]));
}

bool NamesAnAsset(const std::string& name)
{
    return name.size() >= 2 && (name[0] == '/' || name[0] == '\\') && (name[1] == '/' || name[1] == '\\');
}

}  // namespace

void tMLControl3::ApplyReplaceTexture(tPXAssetGroup* models)
{
    tPXAssetGroup* home = GetGroup() ? GetGroup() : PXAssetPool_GetCurrentGroup();
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    const char* list = m_replaceTexture.c_str();
    for (int32_t r = 0; r < m_recordedCount; ++r) {
        tPXModel* model = m_recorded[r];
        for (int32_t m = 0; m < model->GetMeshCount(0); ++m) {
            tPXMaterial* material = model->GetMeshMaterial(0, m);
            if (!material)
                continue;
            std::string replaced;
            const bool takes = MLControl3_ReplaceName(material->GetName(), list, &replaced);
            const bool asset = takes && NamesAnAsset(replaced);
            if (!takes)
                replaced = material->GetName();
            // The textures whose names take an item, with their replacements.
            struct tSwap {
                uint32_t effect;
                int stage;
                tPXBitmap* bitmap;
            };
            std::vector<tSwap> swaps;
            tPXBitmap* first = nullptr;
            PXAssetPool_SetCurrentGroup(models);
            for (uint32_t e = 0; e < material->GetEffectCount(); ++e) {
                tPXMaterial::tEffect* effect = material->GetEffect(e);
                for (uint32_t t = 0; effect && t < effect->m_textureCount && t < kPXMaterial_MaxTextures; ++t) {
                    tPXBitmap* bitmap = effect->GetTexture(int(t));
                    std::string name;
                    if (bitmap && !first)
                        first = bitmap;
                    if (!bitmap || !MLControl3_ReplaceName(bitmap->GetName(), list, &name))
                        continue;
                    if (auto* other = static_cast<tPXBitmap*>(PXAssetPool_GetAsset(name.c_str(), kPXBitmap_Code,
                                                                                   false)))
                        swaps.push_back({e, int(t), other});
                }
            }
            PXAssetPool_SetCurrentGroup(saved);
            if (!takes && !m_uvsApplied && swaps.empty())
                continue;
            tPXBitmap* known = swaps.empty() ? first : swaps.front().bitmap;
            const bool padded = known && (known->GetImageWidth() != known->GetTextureWidth() ||
                                          known->GetImageHeight() != known->GetTextureHeight());
            const bool transformed = !asset && ((m_uvsApplied && replaced[0] != '*') || padded);
            std::string wanted = asset ? std::string(material->GetName()) : replaced;
            if (transformed)
                wanted += "_tfrm";
            // Unique among the group's materials; the copy is made there.
            PXAssetPool_SetCurrentGroup(home);
            tPXIndex index;
            index.Set(wanted.c_str());
            char unique[64];
            const char* name = PXAssetPool_MakeUniqueName(index, kPXMaterial_Code, unique, sizeof unique);
            auto* copy = static_cast<tPXMaterial*>(PXAssetPool_CloneAsset(name, kPXMaterial_Code, material, 0));
            PXAssetPool_SetCurrentGroup(saved);
            if (!copy)
                continue;
            Hold(copy, true);
            for (const tSwap& s : swaps)
                copy->SetTexture(s.effect, s.stage, s.bitmap);
            if (transformed && known && known->GetTextureWidth() > 0 && known->GetTextureHeight() > 0) {
                copy->m_textureRatio[0] = float(known->GetImageWidth()) / float(known->GetTextureWidth());
                copy->m_textureRatio[1] = float(known->GetImageHeight()) / float(known->GetTextureHeight());
                copy->SetTextureTransform(true);
                SetLayerRectangle(copy, m_uvs);
            }
            model->SetMeshMaterial(0, m, copy);
        }
    }
}

void tMLControl3::SetUVs(const float* uvs)
{
    std::copy(uvs, uvs + 4, m_uvs);
    if (!m_uvsApplied) {
        const std::string list = m_replaceTexture;
        SetReplaceTexture(list.c_str(), m_uvs);
        return;
    }
    // In force already: the copies made for them take the new rectangle.
    for (int32_t r = 0; r < m_recordedCount; ++r)
        for (int32_t m = 0; m < m_recorded[r]->GetMeshCount(0); ++m)
            if (tPXMaterial* material = m_recorded[r]->GetMeshMaterial(0, m); material && material->GetTextureTransform())
                SetLayerRectangle(material, m_uvs);
}

void tMLControl3::SetReplaceTexture(const char* list, const float* uvs)
{
    const std::string next = list ? list : "";
    const bool uvsApplied = uvs != nullptr;
    if (next == m_replaceTexture && uvsApplied == m_uvsApplied)
        return;
    m_replaceTexture = next;
    m_uvsApplied = uvsApplied;
    if (uvs)
        std::copy(uvs, uvs + 4, m_uvs);
    const std::string models = m_models;
    SetModels(models.c_str(), true);
}

void tMLControl3::SetScale(float x, float y, float z)
{
    m_scaleX = x;
    m_scaleY = y;
    m_scaleZ = z;
    SetupScale();
}

void tMLControl3::SetIncludeLights(bool on)
{
    if (on == m_includeLights)
        return;
    m_includeLights = on;
    const std::string models = m_models;
    SetModels(models.c_str(), true);
}

tMLControl3* tMLControl3::FindEnclosing() const
{
    for (tMLBaseControl* p = GetParent(); p; p = p->GetParent())
        if (auto* c = dynamic_cast<tMLControl3*>(p))
            return c;
    return nullptr;
}

void tMLControl3::SetupScale()
{
    const float w = float(m_width), h = float(m_height);
    // A control of no size has nothing to scale to.
    if (w == 0.0f || h == 0.0f)
        return;
    float kx = 1, ky = 1, kz = 1, ex = w, ey = h, ez;
    if (m_scaleX != 0) {
        kx = w / m_scaleX;
        ex = m_scaleX;
    }
    if (m_scaleY != 0) {
        ky = h / m_scaleY;
        ey = m_scaleY;
        if (m_scaleX == 0) {
            kx = ky;
            ex = w / ky;
        }
    } else {
        ky = kx;
        ey = h / kx;
    }
    ez = m_depth != 0 ? m_depth : std::min(w, h);
    if (m_scaleZ != 0) {
        kz = ez / m_scaleZ;
        if (m_scaleX == 0 && m_scaleY == 0) {
            kx = ky = kz;
            ex = w / kz;
            ey = h / kz;
        }
        ez = m_scaleZ;
    }
    const float s = FindEnclosing() ? 1.0f : -1.0f;
    m_scaleOut[0] = kx;
    m_scaleOut[1] = ky * s;
    m_scaleOut[2] = kz * s;
    const float box[6] = {-ex / 2, -ey / 2, -ez / 2, ex / 2, ey / 2, ez / 2};
    std::copy(box, box + 6, m_boxOut);
    UpdateNodeMatrix();
}

void tMLControl3::GetPlace(const tMLBaseControl* stop, float* x, float* y) const
{
    // Up to `stop` (or the canvas), each container adds its own place and
    // content offset less its scrolls, as the 2D drawing does.
    float px = float(m_posX), py = float(m_posY);
    for (const tMLBaseControl* p = GetParent(); p && p != stop; p = p->GetParent()) {
        const tMLStyle* style = p->GetStyle();
        px += float(p->m_posX + (style ? style->m_contentX : 0) - p->m_hScroll);
        py += float(p->m_posY + (style ? style->m_contentY : 0) - p->m_scroll);
    }
    *x = px;
    *y = py;
}

void tMLControl3::UpdatePosition()
{
    float x, y;
    const float w = float(m_width), h = float(m_height);
    tMLControl3* enclosing = FindEnclosing();
    GetPlace(enclosing, &x, &y);
    if (enclosing) {
        x -= float(enclosing->m_width) / 2;
        y = float(enclosing->m_height) / 2 - y - h;
    }
    m_posCache[0] = x + w / 2;
    m_posCache[1] = y + h / 2;
    UpdateNodeMatrix();
}

void tMLControl3::SetRotation(int32_t x, int32_t y, int32_t z)
{
    m_rotate[0] = x;
    m_rotate[1] = y;
    m_rotate[2] = z;
    UpdateNodeMatrix();
}

void tMLControl3::UpdateNodeMatrix()
{
    msmatrix m;
    PXMatrix_ScaleRotationTranslation(&m, m_rotate[0], m_rotate[1], m_rotate[2], m_scaleOut[0], m_scaleOut[1],
                                      m_scaleOut[2], m_posCache[0], m_posCache[1], m_z);
    m_mainNode->SetLocalMatrix(m);
}

bool tMLControl3::ArrangeChildren()
{
    const bool changed = tMLBaseControl::ArrangeChildren();
    if (m_bindings[kPropMatrix].empty()) {
        UpdatePosition();
        SetupScale();
    } else {
        // The bound matrix places the models: the node stands at the
        // origin, y and z flipped, its box the control's size and one deep.
        m_posCache[0] = m_posCache[1] = 0.0f;
        m_z = 0.0f;
        m_scaleOut[0] = 1.0f;
        m_scaleOut[1] = m_scaleOut[2] = -1.0f;
        const float box[6] = {-float(m_width) / 2, -float(m_height) / 2, -0.5f,
                              float(m_width) / 2,  float(m_height) / 2,  0.5f};
        std::copy(box, box + 6, m_boxOut);
        UpdateNodeMatrix();
    }
    m_positioned = true;
    return changed;
}

int32_t tMLControl3::GetContentWidth()
{
    if (m_resizeToFullScreen) {
        int32_t layout[4];
        MenuLib_GetLayout(layout);
        return layout[2] - layout[0];
    }
    return tMLBaseControl::GetContentWidth();
}

int32_t tMLControl3::GetContentHeight(int32_t width)
{
    if (m_resizeToFullScreen) {
        int32_t layout[4];
        MenuLib_GetLayout(layout);
        return layout[3] - layout[1];
    }
    return tMLBaseControl::GetContentHeight(width);
}

void tMLControl3::AttachToScreen(tMLScreen* screen)
{
    tMLControl3* outer = FindEnclosing();
    tPXWorldNode_List* parent =
        outer ? (outer->m_node == 2 ? outer->m_modelNode : outer->m_mainNode) : (screen ? screen->GetWorldList() : nullptr);
    if (!parent || m_mainNode->GetParent() == parent)
        return;
    if (m_mainNode->GetParent())
        static_cast<tPXWorldNode_List*>(m_mainNode->GetParent())->RemoveChild(m_mainNode);
    // The separate plot draws the node itself, after its 2D content.
    if (!m_separatePlot)
        parent->AddChild(m_mainNode);
    m_screen = screen;
}

void tMLControl3::Detach()
{
    if (m_mainNode && m_mainNode->GetParent())
        static_cast<tPXWorldNode_List*>(m_mainNode->GetParent())->RemoveChild(m_mainNode);
    m_screen = nullptr;
}

void tMLControl3::OnShownChanged(bool shown, bool reset)
{
    tMLBaseControl::OnShownChanged(shown, reset);
    if (m_modelNode->GetParent())
        m_modelNode->SetHidden(!shown);
}

msmatrix tMLControl3::NodeWorld(tPXWorldNode_List* node) const
{
    // In the world pass the node stands under its parent; a separate plot
    // stands the main node straight in its screen's frame.
    if (m_mainNode->GetParent() || !m_screen)
        return *node->UpdateWorldMatrix();
    msmatrix world;
    PXMatrix_Multiply(&world, m_screen->GetWorldList()->UpdateWorldMatrix(), &m_mainNode->GetLocalMatrix());
    if (node == m_modelNode) {
        const msmatrix main = world;
        PXMatrix_Multiply(&world, &main, &m_modelNode->GetLocalMatrix());
    }
    return world;
}

void tMLControl3::GetChildOffset(tMLPointer* pointer)
{
    msmatrix plane, local;
    if (!GetPlaneMatrix(&plane))
        return;
    PXMatrix_Inverse(&local, &plane);
    const float end[3] = {pointer->start[0] + pointer->direction[0], pointer->start[1] + pointer->direction[1],
                          pointer->start[2] + pointer->direction[2]};
    float a[3], b[3];
    MLControl3ToFrame(local, pointer->start, a);
    MLControl3ToFrame(local, end, b);
    if (std::fabs(b[2] - a[2]) < 1e-12f)
        return;
    const float t = -a[2] / (b[2] - a[2]);
    const float u = a[0] + t * (b[0] - a[0]), v = a[1] + t * (b[1] - a[1]);
    if (m_screenSpace) {
        pointer->x = int32_t(std::floor(u));
        pointer->y = int32_t(std::floor(v));
        return;
    }
    // The plane's origin is the control's centre.
    pointer->x = int32_t(std::floor(u + float(GetLeftIn(nullptr)) + float(m_width) / 2));
    pointer->y = int32_t(std::floor(v + float(GetTopIn(nullptr)) + float(m_height) / 2));
}

int32_t tMLControl3::HitTest(const tMLPointer& pointer)
{
    // Nothing to pick until the node has been drawn where the pointer's
    // ray is taken (the screen's place in front of the camera).
    if (!m_mainNode || !m_drawn)
        return 0;
    msmatrix local;
    PXMatrix_Inverse(&local, &m_drawnWorld);
    // The segment in the node's frame, where the box stands about the origin.
    const float end[3] = {pointer.start[0] + 10.0f * pointer.direction[0],
                          pointer.start[1] + 10.0f * pointer.direction[1],
                          pointer.start[2] + 10.0f * pointer.direction[2]};
    float a[3], b[3];
    MLControl3ToFrame(local, pointer.start, a);
    MLControl3ToFrame(local, end, b);
    float t0 = 0.0f, t1 = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float lo = m_boxOut[i], hi = m_boxOut[i + 3], d = b[i] - a[i];
        if (lo >= hi)
            return 0;
        if (std::fabs(d) < 1e-12f) {
            if (a[i] < lo || a[i] > hi)
                return 0;
            continue;
        }
        float u = (lo - a[i]) / d, v = (hi - a[i]) / d;
        if (u > v)
            std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1)
            return 0;
    }
    return 2;
}

void tMLControl3::ReleaseTrigger(tTrigger& t)
{
    if (t.tree)
        t.tree->DropRef();
    t.tree = nullptr;
    t.list = nullptr;
    t.listSize = 0;
}

void tMLControl3::ClearTriggers()
{
    for (int32_t i = 0; i < m_triggerCount; ++i) {
        ReleaseTrigger(m_triggers[i]);
        m_triggers[i].animRef.clear();
    }
}

void tMLControl3::FindTriggerList(tTrigger& t)
{
    if (t.list || t.animRef.empty())
        return;
    const char* anim = t.animRef.c_str();
    const char* colon = std::strchr(anim, ':');
    // Tree paths and list names are bounded at 255 characters.
    if (!colon || colon - anim > 255)
        return;
    const std::string treePath(anim, size_t(colon - anim));
    const std::string listName = std::string(colon + 1).substr(0, 255);
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    if (GetGroup())
        PXAssetPool_SetCurrentGroup(GetGroup());
    tPXAsset* a = PXAssetPool_GetAsset(treePath.c_str(), kPXAnimTree_Code, false);
    PXAssetPool_SetCurrentGroup(saved);
    auto* tree = static_cast<tPXAnimTree*>(a);
    tPXAnimGroup* list = tree ? tree->FindAnimation(listName.c_str()) : nullptr;
    if (list && list->GetCount() > 0) {
        t.tree = tree;
        t.list = list;
        t.listSize = list->GetCount();
        t.current = int32_t(PXRandom_Int(uint32_t(t.listSize)));
    } else if (a) {
        a->DropRef();
    }
}

bool tMLControl3::AddTrigger(const char* anim, const char* models, const char* var, const char* states,
                             const char* selectParam, const char* blendDuration, const char* blendType,
                             const char* startFrame)
{
    int32_t index = -1;
    for (int32_t i = 0; i < m_triggerCount && index < 0; ++i)
        if (!m_triggers[i].InUse())
            index = i;
    if (index < 0) {
        if (m_triggerCount >= kMaxTriggers)
            return false;
        index = m_triggerCount++;
    }
    tTrigger& t = m_triggers[index];
    ReleaseTrigger(t);
    t = tTrigger{};
    t.flags &= ~tTrigger::kFree;
    if (anim)
        t.animRef.assign(anim, std::min<size_t>(std::strlen(anim), 512));
    FindTriggerList(t);
    if (models && strcasecmp(models, "true") == 0)
        t.flags |= tTrigger::kModels;
    if (var) {
        int32_t length = 0;
        const int32_t op = MenuLib_ParseCondition(var, &length);
        tPXVars* vars = nullptr;
        t.varEntry = MenuLib_FindDSVariable(var + length, &vars);
        t.varSource = reinterpret_cast<tPXAsset*>(vars);
        t.flags = (t.flags & ~tTrigger::kOpMask) | uint32_t(op & 0xF);
    }
    if (states) {
        static const struct {
            const char* name;
            uint32_t bit;
        } kStates[] = {{"Norm", tTrigger::kNorm}, {"Over", tTrigger::kOver}, {"Clic", tTrigger::kClic},
                       {"Disa", tTrigger::kDisa}, {"Chec", tTrigger::kChec}, {"On", tTrigger::kOn}};
        const char* p = states;
        while (*p) {
            const char* end = std::strchr(p, ',');
            const size_t n = std::min<size_t>(end ? size_t(end - p) : std::strlen(p), 255);
            for (const auto& s : kStates)
                if (std::strlen(s.name) == n && strncasecmp(p, s.name, n) == 0)
                    t.flags |= s.bit << tTrigger::kStateShift;
            if (!end)
                break;
            p = end + 1;
        }
    }
    if (selectParam) {
        const bool hex = selectParam[0] && selectParam[1] == 'x';
        unsigned value = 0;
        int signedValue = 0;
        if (hex ? std::sscanf(selectParam, "%x", &value) == 1 : std::sscanf(selectParam, "%d", &signedValue) == 1)
            t.selectParam = hex ? int32_t(value) : signedValue;
        t.flags |= tTrigger::kSelectParam;
    }
    if (blendDuration)
        t.blendDuration = float(int32_t(std::strtod(blendDuration, nullptr)));
    if (blendType) {
        const uint32_t type = uint32_t(std::atoi(blendType)) & tTrigger::kBlendMask;
        t.flags = (t.flags & ~(tTrigger::kBlendMask << tTrigger::kBlendShift)) | (type << tTrigger::kBlendShift);
    }
    t.startFrame = startFrame ? float(std::strtod(startFrame, nullptr)) : 0.0f;
    return true;
}

bool tMLControl3::TriggerApplies(const tTrigger& t)
{
    if (!t.InUse() || !t.list)
        return false;
    if (t.varEntry) {
        const int32_t p = (t.flags & tTrigger::kSelectParam) ? t.selectParam : m_selectFnParam;
        if (!EvaluateCondition(t.varEntry, reinterpret_cast<tPXVars*>(t.varSource), int32_t(t.flags & 0xF), p))
            return false;
    }
    const uint32_t states = t.States();
    if (!(states & tTrigger::kOn) && m_transition != 255)
        return false;
    if ((states & tTrigger::kChec) && !IsChecked())
        return false;
    if ((states & tTrigger::kUnchecked) && IsChecked())
        return false;
    static const uint32_t kBaseBits[4] = {tTrigger::kNorm, tTrigger::kOver, tTrigger::kClic, tTrigger::kDisa};
    return (states & kBaseBits[m_state & 3]) != 0;
}

void tMLControl3::PlayTrigger(int32_t index)
{
    tTrigger& t = m_triggers[index];
    const bool models = (t.flags & tTrigger::kModels) != 0;
    tMLAnimControlBase* controller = models ? m_modelController : m_mainController;
    if (!controller || !t.list)
        return;
    const tPXAnim* anim = t.list->GetAnimation(t.current);
    if (t.listSize > 1 && !(anim && controller->IsQueued(anim))) {
        t.current = int32_t(PXRandom_Int(uint32_t(t.listSize)));
        anim = t.list->GetAnimation(t.current);
    }
    controller->Play(anim, models ? m_modelNode : m_mainNode, !models, t.startFrame, t.BlendType(),
                     int32_t(t.blendDuration), t.listSize, t.list);
    m_lastTrigger = index;
}

void tMLControl3::NotifySelect(int32_t reason, int32_t value, const int32_t* event)
{
    m_notifyValue = value;
    if (event)
        std::copy(event, event + 3, m_notifyEvent);
    if (m_selectAction)
        MLFunc_Call(m_selectAction, this, nullptr, reason, m_lastTrigger);
}

void tMLControl3::UpdateTriggers(float dt)
{
    // Trees that documents name may arrive later from the loading thread.
    for (int32_t i = 0; i < m_triggerCount; ++i)
        if (m_triggers[i].InUse() && !m_triggers[i].list && !m_triggers[i].animRef.empty())
            FindTriggerList(m_triggers[i]);
    bool mainPlayed = false;
    for (int32_t i = 0; i < m_triggerCount; ++i) {
        tTrigger& t = m_triggers[i];
        if (!TriggerApplies(t))
            continue;
        const bool models = (t.flags & tTrigger::kModels) != 0;
        mainPlayed |= !models;
        if (t.States() & tTrigger::kOn) {
            tMLAnimControlBase* controller = models ? m_modelController : m_mainController;
            if (m_transition < 255)
                m_modelLatch = false;
            if (!m_modelLatch && controller) {
                const tPXAnim* anim = t.list->GetAnimation(t.current);
                if (!controller->IsBound())
                    controller->Bind(anim, models ? m_modelNode : m_mainNode, !models);
                controller->SetFrame(anim, m_transition);
            }
            if (m_transition == 255)
                m_modelLatch = true;
        } else {
            PlayTrigger(i);
        }
    }
    if (!mainPlayed && m_mainController && m_mainController->IsBound())
        m_mainController->PlayIdle(true);
    int32_t finished = 0;
    if (m_mainController) {
        m_mainController->Update(m_mainNode, dt);
        finished |= m_mainController->HasFinished() ? 1 : 0;
    }
    if (m_modelController) {
        m_modelController->Update(m_modelNode, dt);
        finished |= m_modelController->HasFinished() ? 2 : 0;
    }
    if (finished)
        NotifySelect(14, finished, nullptr);
    for (int32_t i = 0; i < m_triggerCount; ++i) {
        tTrigger& t = m_triggers[i];
        if (!t.InUse() || !t.list)
            continue;
        tMLAnimControlBase* controller = (t.flags & tTrigger::kModels) ? m_modelController : m_mainController;
        const tPXAnim* anim = t.list->GetAnimation(t.current);
        if (!controller || !anim || !anim->data)
            continue;
        for (int32_t track = 0; track < anim->data->GetTrackCount(); ++track) {
            const int32_t key = controller->GetEventKey(track);
            if (key < 0)
                continue;
            int32_t record[3] = {i, key, track};
            NotifySelect(15, 0, record);
        }
    }
}

void tMLControl3::SetProperty(int32_t index, const char* text)
{
    if (index < 0 || index >= kPropCount || !text)
        return;
    if (MenuLib_NamesDSVariable(text)) {
        m_bindings[index] = text;
        return;
    }
    m_bindings[index].clear();
    switch (index) {
    case kPropModels:
        SetModels(text, false);
        break;
    case kPropReplaceTexture:
        SetReplaceTexture(text, m_uvsApplied ? m_uvs : nullptr);
        break;
    case kPropUVs: {
        float uv[4];
        if (std::sscanf(text, "%f,%f,%f,%f", &uv[0], &uv[1], &uv[2], &uv[3]) == 4)
            SetUVs(uv);
        break;
    }
    default:
        break;
    }
}

void tMLControl3::RefreshBindings()
{
    tPXVars* vars = nullptr;
    const auto entry = [&](int32_t index) -> tPXVars::tEntry* {
        return m_bindings[index].empty() ? nullptr : MenuLib_FindDSVariable(m_bindings[index].c_str(), &vars);
    };
    if (tPXVars::tEntry* e = entry(kPropModels)) {
        // A string array gives the element of the control's row.
        const char* value = MenuLib_ReadDSString(vars, e, GetRowIndex());
        SetModels(value ? value : "", false);
    }
    if (tPXVars::tEntry* e = entry(kPropReplaceTexture)) {
        const char* value = vars->GetString(e->id);
        SetReplaceTexture(value ? value : "", m_uvsApplied ? m_uvs : nullptr);
    }
    if (tPXVars::tEntry* e = entry(kPropMatrix); e && e->Type() == tPXVars::kMatrix44 &&
                                                 e->offset >= 0 && e->offset + 16 <= vars->TotalWords()) {
        msmatrix m;
        std::memcpy(&m, vars->Values() + e->offset, sizeof m);
        m_modelNode->SetLocalMatrix(m);
    }
    if (tPXVars::tEntry* e = entry(kPropOrigin))
        m_origin = uint8_t(vars->GetInt(e->id));
    if (tPXVars::tEntry* e = entry(kPropUVs)) {
        float uv[4] = {m_uvs[0], m_uvs[1], m_uvs[2], m_uvs[3]};
        vars->GetVector4(uv, e->id);
        if (!std::equal(uv, uv + 4, m_uvs))
            SetUVs(uv);
    }
}

void tMLControl3::ReleaseResources()
{
    if (!m_bindings[kPropReplaceTexture].empty())
        SetReplaceTexture("", m_uvsApplied ? m_uvs : nullptr);
    if (!m_bindings[kPropModels].empty())
        UnloadModels();
    if (!m_bindings[kPropUVs].empty()) {
        const std::string list = m_replaceTexture;
        SetReplaceTexture(list.c_str(), nullptr);
        const float whole[4] = {0, 0, 1, 1};
        std::copy(whole, whole + 4, m_uvs);
    }
    tMLBaseControl::ReleaseResources();
}

void tMLControl3::Refresh(bool force)
{
    RefreshBindings();
    // Models that documents name may arrive later from the loading thread.
    if (!m_models.empty() && m_modelNode && !m_modelNode->FirstChild()) {
        const std::string models = m_models;
        SetModels(models.c_str(), true);
    }
    tMLBaseControl::Refresh(force);
    if (tMLScreen* screen = MLControl_GetRefreshingScreen())
        AttachToScreen(screen);
    const float speed = m_mainController ? m_mainController->GetSpeed() : 1.0f;
    UpdateTriggers(speed * float(MLMenu_GetFrameMilliseconds()));
}

void tMLControl3::DrawContent(uint32_t colour)
{
    if (m_renderFn && !MLFunc_Call(m_renderFn, this, colour))
        return;
    tMLBaseControl::DrawContent(colour);
}

bool tMLControl3::GetPlaneMatrix(msmatrix* out) const
{
    if (m_screenSpace) {
        *out = *tMLMenuManager::Get()->GetScreenMatrix(50.0f);
        return true;
    }
    if (m_node != 1 && m_node != 2)
        return false;
    // The node's frame with y down and z towards the camera, as 2D draws.
    const msmatrix world = NodeWorld(m_node == 2 ? m_modelNode : m_mainNode);
    msmatrix flip = *PXMatrix_GetIdentity();
    flip.m[1][1] = flip.m[2][2] = -1.0f;
    PXMatrix_Multiply(out, &world, &flip);
    return true;
}

int32_t tMLControl3::Draw(tMLBaseControl* activeScroll, int32_t transition, uint32_t colour)
{
    int32_t result = 0;
    if (IsShown()) {
        m_drawnWorld = NodeWorld(m_mainNode);
        m_drawn = true;
    }
    msmatrix plane;
    if (m_node == 0 || !IsShown() || !GetPlaneMatrix(&plane)) {
        result = tMLBaseControl::Draw(activeScroll, transition, colour);
    } else {
        // The 2D content and children on the node's plane, the control's
        // centre at its origin (the screen-space frame keeps canvas places).
        const float w = float(m_width), h = float(m_height);
        if (!m_bindings[kPropMatrix].empty() && !m_bindings[kPropOrigin].empty()) {
            const auto shift = [](int32_t nibble, float size) {
                return nibble == 0 ? size / 2 : nibble == 2 ? -size / 2 : 0.0f;
            };
            msmatrix move = *PXMatrix_GetIdentity();
            move.m[3][0] = shift(m_origin & 0xF, w);
            move.m[3][1] = shift(m_origin >> 4, h);
            const msmatrix unmoved = plane;
            PXMatrix_Multiply(&plane, &unmoved, &move);
        }
        const D3DXMATRIX* savedTransform = PX2D_GetTransform();
        msmatrix saved;
        if (savedTransform)
            std::memcpy(&saved, savedTransform, sizeof saved);
        float originX = 0.0f, originY = 0.0f;
        PX2D_GetOrigin(&originX, &originY);
        PX2D_SetTransform(reinterpret_cast<const D3DXMATRIX*>(&plane));
        PX2D_SetOrigin(0.0f, 0.0f);
        float x = 0.0f, y = 0.0f;
        MLControl_GetDrawOrigin(&x, &y);
        if (!m_screenSpace) {
            x = -float(m_posX) - w / 2;
            y = -float(m_posY) - h / 2;
        }
        MLControl_PushDrawOrigin(x, y);
        result = tMLBaseControl::Draw(activeScroll, transition, colour);
        MLControl_PopDrawOrigin();
        PX2D_SetTransform(savedTransform ? reinterpret_cast<const D3DXMATRIX*>(&saved) : nullptr);
        PX2D_SetOrigin(originX, originY);
    }
    if (m_separatePlot && m_positioned && m_screen && IsShown()) {
        // Drawn over its own 2D, on cleared depth.
        if (m_mainNode->GetParent())
            static_cast<tPXWorldNode_List*>(m_mainNode->GetParent())->RemoveChild(m_mainNode);
        // Its rectangle on the screen, unless wholly off it, gets cleared
        // depth and stencil.
        float x, y;
        GetPlace(nullptr, &x, &y);
        const tPX2DCanvas canvas = PX2D_GetCanvas();
        tPX2DRect rect;
        rect.x0 = canvas.x + x * canvas.scaleX;
        rect.y0 = canvas.y + y * canvas.scaleY;
        rect.x1 = rect.x0 + float(m_width) * canvas.scaleX;
        rect.y1 = rect.y0 + float(m_height) * canvas.scaleY;
        const tPX2DRect screen = PX2D_GetScreenRect();
        const bool onScreen = rect.x1 > screen.x0 && rect.x0 < screen.x1 && rect.y1 > screen.y0 && rect.y0 < screen.y1;
        if (onScreen) {
            PX2D_Flush();
            PX2D_ClearRect(rect, 0, 4 | 8);
            pxcamera* camera = tMLMenuManager::Get()->GetCamera();
            PXScreen_SetCamera(nullptr, camera);
            tPXWorldNode_List plot("SeparatePlot");
            plot.SetProcessAPI(nullptr, false);
            plot.SetLocalMatrix(*m_screen->GetWorldMatrix());
            plot.AddChild(m_mainNode);
            if (g_mlControl3PlotBins.GetRefCount() == 0)
                MLControl3_InitSortBins();
            tPXBinSort* game = PXBinSort_GetCurrent();
            PXBinSort_SetCurrent(&g_mlControl3PlotBins);
            MenuLib_SubmitNode(&plot, camera, 1);
            PXBinSort_Draw(0x1F);
            PXBinSort_SetCurrent(game);
            plot.RemoveChild(m_mainNode);
        }
    }
    return result;
}
