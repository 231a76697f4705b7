/*
 * Builds two nested debug lists and a text panel from the live registry. The entity list passes
 * each entity as the untyped argument of its row, the row's callback casts it back and runs a
 * component list, and that list's rows hand their component to the panel drawer in the same way.
 * Rows hold plain pointers and take no reference on the entity. Each list lives on the engine heap
 * only for the length of its run.
 */
#include "CoreGame/Code/CGEntityDebug.h"

#include "CoreGame/Code/CGEntity.h"
#include "PX2D.h"
#include "PXAssetDebug.h"
#include "PXAssetDebugList.h"
#include "PXFont.h"
#include "VRMem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kListHeapFlags = 0x80000000u;
constexpr uint32_t kPanelColour = 0xFFFFFFFFu;
constexpr uint32_t kPanelShadow = 0x80000000u;
constexpr float kPanelTop = 10.0f;        // below the viewport's top
constexpr float kPanelHashGap = 10.0f;    // after the "Hash" line
constexpr size_t kDebugLineSize = 256;

// Placement new on tracked heap memory, so RunAndDelete can end the list with plain delete; null
// when the heap has no room.
tPXAssetDebugList* NewList()
{
    void* memory = VRMem_NewTracked(sizeof(tPXAssetDebugList), kListHeapFlags, __LINE__, __FILE__);
    return memory ? ::new (memory) tPXAssetDebugList : nullptr;
}

int RunAndDelete(tPXAssetDebugList* list)
{
    // The result is kept in a local because the list is gone by the time it is returned.
    const int result = list->Run();
    delete list;
    return result;
}

int ShowComponentsOf(void* entity)
{
    // The cast must name the pointer type that was given to AddItem, since void* carries no type
    // to check.
    return CGEntityDebug_ShowComponents(static_cast<tCGEntity*>(entity));
}

void DrawComponentOf(void* component)
{
    CGEntityDebug_DrawComponent(static_cast<tCGComponent*>(component));
}

// A type's label is the text after "Component" when something follows it.
const char* ComponentLabel(const char* typeName)
{
    const char* at = std::strstr(typeName, "Component");
    // "Component" has 9 characters, so "tCGComponentScript" gives "Script", while "tCGComponent"
    // has nothing after it and is kept whole.
    if (at && at[9])
        return at + 9;
    return typeName;
}

// Draws one line of the panel at y; returns the y below it (at least one
// unit lower, so a panel always moves on).
float PanelLine(tPXTextStyle& style, const tPX2DRect& view, float y, const char* text)
{
    const tPXTextRect* r = PXFont_RenderText(&style, view.x1 - view.x0, view.x0, y, text, true, nullptr, 0);
    // From y 30, a text ending at 44 gives 44; a null result or an end at 30.5 gives 31.
    return std::max(r ? r->y1 : y, y + 1.0f);
}

int ShowEntitiesEntry(void*)
{
    return CGEntityDebug_ShowEntities();
}

} // namespace

void CGEntityDebug_Register()
{
    PXAssetDebug_AddMenuEntry(nullptr, ShowEntitiesEntry, nullptr, nullptr, "Entity Debug");
}

int CGEntityDebug_ShowEntities()
{
    tPXAssetDebugList* list = NewList();
    if (!list)
        return tPXAssetDebugList::kResultOpen;
    // The longest text is "Ref: -2147483648", 16 characters, so every column fits with its
    // terminator.
    char text[32];
    for (tCGEntity* entity : CGEntity_GetList()) {
        tPXAssetDebugList::tItem* item =
            list->AddItem(nullptr, ShowComponentsOf, entity, nullptr, entity->GetName().GetName());
        std::snprintf(text, sizeof text, "%08x", entity->GetName().GetValue());
        list->SetText(item, 1, text);
        std::snprintf(text, sizeof text, "Ref: %d", entity->GetRefCount());
        list->SetText(item, 2, text);
        std::snprintf(text, sizeof text, "Delete: %s", entity->IsDead() ? "Yes" : "No");
        list->SetText(item, 3, text);
    }
    return RunAndDelete(list);
}

int CGEntityDebug_ShowComponents(tCGEntity* entity)
{
    tPXAssetDebugList* list = NewList();
    if (!list)
        return tPXAssetDebugList::kResultOpen;
    char text[32];
    // A null entity still runs a list, just one without rows.
    if (entity) {
        for (const auto& [familyId, component] : entity->GetComponents()) {
            tCGHash type;
            // Asks the component instead of using the map key: a class derived from a family's
            // class is filed under the family id but reports its own.
            component->GetFamilyId(type);
            tPXAssetDebugList::tItem* item =
                list->AddItem(DrawComponentOf, nullptr, component, nullptr, ComponentLabel(type.GetName()));
            std::snprintf(text, sizeof text, "%08x", type.GetValue());
            list->SetText(item, 1, text);
        }
    }
    return RunAndDelete(list);
}

void CGEntityDebug_DrawComponent(tCGComponent* component)
{
    if (!component)
        return;
    const tPX2DRect view = PX2D_GetViewport();
    tPXTextStyle style;
    style.colour = kPanelColour;
    style.shadowColour = kPanelShadow;
    style.flags = 0;

    tCGHash type;
    component->GetFamilyId(type);
    char line[kDebugLineSize];
    float y = view.y0 + kPanelTop;
    std::snprintf(line, sizeof line, "Type: %s", type.GetName());
    y = PanelLine(style, view, y, line);
    std::snprintf(line, sizeof line, "Hash: %08x", type.GetValue());
    y = PanelLine(style, view, y, line) + kPanelHashGap;
    // A component that always has another line would keep the panel going
    // forever: lines below the viewport end it.
    for (unsigned n = 0; y < view.y1; ++n) {
        // DebugText leaves the buffer untouched when it has no line n, so without this reset the
        // previous line would be drawn again and the loop would miss the end.
        line[0] = '\0';
        component->DebugText(n, line, sizeof line);
        // An override that fills the whole buffer without a terminator would otherwise let the
        // text run past its end.
        line[sizeof line - 1] = '\0';
        if (!line[0])
            break;
        y = PanelLine(style, view, y, line);
    }
}
