// The panel base and the panels' data sources.

#include "Game/HUD/TWHUDComponent.h"

#include "Game/HUD/TWHUDPanels.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLScreen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

tTWHUDComponent::tTWHUDComponent(const char* path)
{
    std::snprintf(m_path, sizeof m_path, "%s", path ? path : "");
    m_screen = path ? tMLScreen::Find(path, false) : nullptr;
}

tTWHUDComponent::~tTWHUDComponent()
{
    if (m_screen)
        m_screen->Release();
}

void tTWHUDComponent::Refresh()
{
    if (m_screen)
        m_screen->AddRefreshFlags(10);
}

tMLDS* TWHUD_MakeDataSource(const char* path, const tPXVars::tDesc* table)
{
    auto* ds = new tMLDS(path, true);
    ds->Vars().InitFromTableEx(table);
    return ds;
}

tPXVars* TWHUD_Vars(tMLDS* ds)
{
    return ds ? &ds->Vars() : nullptr;
}

void TWHUD_SetIntElement(tPXVars* vars, uint32_t id, int32_t index, int32_t value)
{
    tPXVars::tEntry* e = vars ? vars->FindById(id) : nullptr;
    if (!e || e->Type() != tPXVars::kVarSize12)
        return;
    uint32_t* words = vars->Values() + e->offset;
    if (index < 0 || uint32_t(index) >= words[0])
        return;
    words[1 + index] = uint32_t(value);
}

int32_t TWHUD_GetIntElement(tPXVars* vars, uint32_t id, int32_t index)
{
    tPXVars::tEntry* e = vars ? vars->FindById(id) : nullptr;
    if (!e || e->Type() != tPXVars::kVarSize12)
        return 0;
    const uint32_t* words = vars->Values() + e->offset;
    if (index < 0 || uint32_t(index) >= words[0])
        return 0;
    return int32_t(words[1 + index]);
}

int32_t TWHUD_Round(float value)
{
    return int32_t(std::trunc(value + 0.5f));
}
