// The panel base and the panels' data sources.

#include "Game/HUD/TWHUDComponent.h"

#include "Game/HUD/TWHUDPanels.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLScreen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Ties a panel to its menu screen: the reference taken here is held for the panel's life, lets
// Refresh reach the screen and is given back by the destructor, while the free functions below
// tolerate a missing data source.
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
    if (vars)
        vars->SetIntElement(vars->FindById(id), index, value);
}

// Without variables the result is 0, which cannot be told from a stored 0.
int32_t TWHUD_GetIntElement(tPXVars* vars, uint32_t id, int32_t index)
{
    return vars ? vars->GetIntElement(vars->FindById(id), index) : 0;
}

// 2.4 gives 2 and 2.5 gives 3. Negative values lean toward zero: -2.7 becomes -2.2 and then -2.
int32_t TWHUD_Round(float value)
{
    return int32_t(std::trunc(value + 0.5f));
}
