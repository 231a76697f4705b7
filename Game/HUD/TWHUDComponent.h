#pragma once
// The HUD's panels: each is a component of "HUD_ENTITY" that drives part of
// a menu screen. A panel never draws; it writes the variables of its data
// source, which the screen's controls are bound to, and asks its screen to
// read them again on its next update.

#include "CoreGame/Code/CGEntity.h"
#include "PXVars.h"

#include <cstdint>

class tMLDS;
class tMLScreen;

class tTWHUDComponent {
public:
    // Finds the screen at `path` without creating it (null when no such
    // screen is loaded; the panel then never asks for a refresh).
    explicit tTWHUDComponent(const char* path);
    virtual ~tTWHUDComponent();
    tTWHUDComponent(const tTWHUDComponent&) = delete;
    tTWHUDComponent& operator=(const tTWHUDComponent&) = delete;

    tMLScreen* GetScreen() const { return m_screen; }
    const char* GetPath() const { return m_path; }
    // One-shot data refresh and relayout of the panel's screen.
    void Refresh();

protected:
    tMLScreen* m_screen = nullptr;
    uint8_t m_shown = 0;
    char m_path[256] = {};
};

// A panel class T: a HUD component and a framework component of the family
// named after the class.
template <class T>
class tTWHUDPanel : public tTWHUDComponent, public tCGComponentFamily<T> {
public:
    tTWHUDPanel(const char* path, tCGEntity* owner) : tTWHUDComponent(path), tCGComponentFamily<T>(owner) {}
    // The panel of "HUD_ENTITY", or null.
    static T* Find() { return tCGComponentFamily<T>::FindByEntityName(tCGHash("HUD_ENTITY")); }
};

// Makes the data source at `path` (joined to the asset tree) with the
// variables of `table`; null when it cannot be made.
tMLDS* TWHUD_MakeDataSource(const char* path, const tPXVars::tDesc* table);
// The variables of a data source made by TWHUD_MakeDataSource, or null.
tPXVars* TWHUD_Vars(tMLDS* ds);
// Element `index` of an integer array variable; nothing outside it.
void TWHUD_SetIntElement(tPXVars* vars, uint32_t id, int32_t index, int32_t value);
int32_t TWHUD_GetIntElement(tPXVars* vars, uint32_t id, int32_t index);
// Rounds as the HUD's numbers do: (value + 0.5) truncated toward zero.
int32_t TWHUD_Round(float value);
