/*
 * Ties a list of light assets to an entity, owning one reference and one local matrix per light.
 * CGComponentLight_UpdateAll copies each live entity's world matrix into its component;
 * CGComponentLight_AddActiveAll later combines that copy with the local matrices and submits the
 * lights. The update must therefore run first, or the lights are placed with the previous
 * transform.
 */
#include "CoreGame/Code/Components/CGComponentLight.h"

#include "CoreGame/Code/Components/CGComponentPosition.h"

#include "PXAssetGroup.h"
#include "PXLight.h"
#include "VRMem.h"

#include <cstdio>

namespace {

template <class F>
void ForEachLive(F&& fn)
{
    for (auto* entry : tCGComponentLight::GetFamilyList())
        if (!entry->GetEntity()->IsDead())
            fn(*tCGComponentLight::Member(entry));
}

}  // namespace

tCGComponentLight::tCGComponentLight(tCGEntity* owner)
    : tCGComponentFamily<tCGComponentLight>(owner),
      m_position(owner->GetComponent<tCGComponentPosition>()),
      m_transform(*PXMatrix_GetIdentity())
{
}

tCGComponentLight::~tCGComponentLight()
{
    // Normally emptied by Release when the entity was killed; a component
    // replaced on a living entity still gives its lights back.
    FreeLights();
}

void tCGComponentLight::Release()
{
    FreeLights();
}

void tCGComponentLight::FreeLights()
{
    for (tLightRenderItem& item : m_lights) {
        item.light->DropRef();
        VRMem_Free(item.localMatrix);
    }
    // With the list emptied, a second call does nothing; this happens when the destructor follows
    // Release.
    m_lights.clear();
}

void tCGComponentLight::DebugText(unsigned line, char* buffer, size_t size) const
{
    // A line past the last light leaves the buffer as it was.
    if (line < m_lights.size())
        std::snprintf(buffer, size, "%s", m_lights[line].light->GetName());
}

void tCGComponentLight::AddLight(tPXLight* light)
{
    if (!light)
        return;
    void* memory = VRMem_NewArrayTracked(sizeof(msmatrix), CGComponent_GetHeapFlags() | VRMem_AlignFlags(4),
                                         __LINE__, __FILE__);
    if (!memory) {
        // The caller's reference was already handed over, so it is dropped here when no entry can
        // be made to own it.
        light->DropRef();
        return;
    }
    auto* local = ::new (memory) msmatrix(*PXMatrix_GetIdentity());
    m_lights.push_back({local, light});
}

void tCGComponentLight::AddLightsFromGroup(tPXAssetGroup* group)
{
    if (!group)
        return;
    // The loading thread may change the tree while it is walked.
    PXAssetPool_Lock();
    tPXAssetIterator it(group, kPXLight_Code, false);
    while (tPXAsset* asset = it.Next()) {
        // AddLight uses up one reference whether it succeeds or fails, so each light gets one for
        // it to take.
        asset->AddRef();
        AddLight(static_cast<tPXLight*>(asset));
    }
    PXAssetPool_Unlock();
}

void tCGComponentLight::UpdateTransform()
{
    if (m_position)
        m_position->GetWorldMatrix(m_transform);
    else
        m_transform = *PXMatrix_GetIdentity();
}

void tCGComponentLight::SubmitLights()
{
    if (!m_enabled)
        return;
    for (tLightRenderItem& item : m_lights) {
        // With an unturned entity at x = 10 and a local matrix at x = 2, the light ends up at x =
        // 12. When the transform is not applied, the light is still submitted, with the matrices
        // it already has.
        if (m_applyTransform)  // local first, then the entity's transform
            PXMatrix_Multiply(item.light->GetMatrices(), &m_transform, item.localMatrix);
        item.light->AddActive();
    }
}

void CGComponentLight_UpdateAll()
{
    ForEachLive([](tCGComponentLight& c) { c.UpdateTransform(); });
}

void CGComponentLight_AddActiveAll()
{
    ForEachLive([](tCGComponentLight& c) { c.SubmitLights(); });
}
