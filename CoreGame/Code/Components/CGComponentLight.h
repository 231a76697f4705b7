#pragma once
// Light assets that move with their entity. Every frame the component takes
// the entity's world matrix; before a view is drawn each enabled component
// places its lights and adds them to the view's active lights.

#include "CoreGame/Code/CGAlloc.h"
#include "CoreGame/Code/CGEntity.h"

#include "pmatrix.h"

#include <vector>

class tCGComponentPosition;
class tPXAssetGroup;
class tPXLight;

class tCGComponentLight : public tCGComponentFamily<tCGComponentLight> {
public:
    struct tLightRenderItem {
        msmatrix* localMatrix;  // owned, identity when added
        tPXLight* light;        // one reference held
    };
    using tLightList = std::vector<tLightRenderItem, tCGComponentAlloc<tLightRenderItem>>;

    // Applies the transform; starts disabled, so it adds no light until
    // SetEnabled(true).
    explicit tCGComponentLight(tCGEntity* owner);
    ~tCGComponentLight() override;

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tCGComponentLight");
        return id;
    }

    // Drops every light and frees the local matrices, in order.
    void Release() override;
    // Line n: the n-th light's name.
    void DebugText(unsigned line, char* buffer, size_t size) const override;

    // Takes over one reference of the light from the caller; null is ignored.
    void AddLight(tPXLight* light);
    // Every light directly in the group (no sub-groups), in iteration order,
    // each with a reference of its own.
    void AddLightsFromGroup(tPXAssetGroup* group);
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    void SetApplyTransform(bool apply) { m_applyTransform = apply; }
    bool IsEnabled() const { return m_enabled; }

    // The entity's world matrix, identity without a position component.
    void UpdateTransform();
    // When enabled: each light's world matrix becomes its local matrix then
    // the component's transform (unless the transform is not applied), and
    // the light joins the active lights.
    void SubmitLights();

    const tLightList& GetLights() const { return m_lights; }
    const msmatrix& GetTransform() const { return m_transform; }

private:
    void FreeLights();

    tCGComponentPosition* const m_position;
    msmatrix m_transform;
    bool m_applyTransform = true;
    bool m_enabled = false;
    tLightList m_lights;
};

// The per-frame transform step and the submission before a view, over every
// light component whose owner is live, in family order.
void CGComponentLight_UpdateAll();
void CGComponentLight_AddActiveAll();
