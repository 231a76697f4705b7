#include "Game/FrontEnd/TWScreenSettings.h"

#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/Input/TWInput.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/settings/TWVisualSettings.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXIni.h"
#include "PXScreen.h"
#include "PXScreenModes.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kSetAccept = 0x10u;
constexpr uint32_t kSetDefaults = 0x40u;
constexpr uint32_t kSetPage = 0x80u;
constexpr uint32_t kSetBack = 0x800000u;
constexpr uint32_t kSetHeldLeft = 1u;
constexpr uint32_t kSetHeldRight = 2u;

void SettingsRefresh(const char* path)
{
    if (tMLScreen* screen = MenuLib_FindScreen(path))
        screen->AddRefreshFlags(10);
}

void SettingsClearSlot(int32_t slot, bool held, bool pressed)
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    if (held)
        menus->SetSlotHeld(slot, 0);
    if (pressed)
        menus->SetSlotPressed(slot, 0);
}

bool SettingsSlotIsPad()
{
    return TWInput_IsGamePad(tMLMenuManager::Get()->GetSlotPad(0));
}

void SettingsBindAction(const char* path, tMLActionFunc::tUserFn fn)
{
    if (tMLActionFunc* f = MenuLib_BindAction(path, fn))
        f->DropRef();
}

tMLActionFunc* SettingsBindOwner(const char* path, tMLActionFunc::tUserFn fn)
{
    tMLActionFunc* owner = MenuLib_BindAction(path, fn);
    if (owner)
        owner->DropRef();
    return owner;
}

void SettingsCloseWhenFlat(tMLScreen* screen)
{
    if (screen && ScreenController_Is3DMenuTreeDisabled())
        tMLMenuManager::Get()->CloseScreen(screen);
}

void* SettingsEnterTree(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_EnterMenuTree(screen);
    return nullptr;
}
void* SettingsLeaveTree(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_LeaveMenuTree(screen);
    return nullptr;
}

// ---- Audio ---------------------------------------------------------------------------

constexpr const char* kAudioScreen = "//MenuLib/Main/Audio_menu";
constexpr const char* kAudioHudScreen = "//MenuLib/Main/hud_audio";
constexpr const char* kAudioNames[tScreenAudioMenu::kRows] = {"sound_effects_volume", "music_volume", "commentary",
                                                              "ambience_volume"};
constexpr const char* kAudioTestCues[tScreenAudioMenu::kRows] = {"CLUB_SWING_%", "UI_MUSIC_TEST_1", "HOLE1_TEE#",
                                                                 "AMBIENCE_BIRDS#"};
constexpr const char* kAudioStoppedCues[] = {"CLUBS_SWING_2", "UI_MUSIC_TEST_1", "HOLE1_TEE#", "AMBIENCE_BIRDS#"};

struct tAudioMenuState {
    tMLDS* ds = nullptr;
    tMLDS* rowDS = nullptr;
    int32_t selected = 0;
    uint8_t inGame = 0;
    uint8_t changed = 0;
    uint8_t savedPauseAllowed = 1;
    tTWSoundSettings working;
    tTWSoundSettings saved;
    tTWSoundCue* commentaryCue = nullptr;
    char levelText[tScreenAudioMenu::kRows][8] = {};
};
tAudioMenuState g_audio;

void AudioRefreshTarget()
{
    SettingsRefresh(g_audio.inGame ? kAudioHudScreen : kAudioScreen);
}

void AudioPush()
{
    if (tTWSoundManagerEntity* sound = tTWSoundManagerEntity::Find())
        sound->SetChannelVolumes(g_audio.working.Packed());
}

void AudioReleaseCommentary()
{
    if (g_audio.commentaryCue) {
        g_audio.commentaryCue->Stop();
        g_audio.commentaryCue->Release();
        g_audio.commentaryCue = nullptr;
    }
}

void AudioFillRow(int32_t row)
{
    if (!g_audio.rowDS)
        return;
    tPXVars& vars = g_audio.rowDS->Vars();
    const bool known = row >= 0 && row < tScreenAudioMenu::kRows;
    const int32_t level = known ? g_audio.working.levels[row] : 5;
    // The arrows are disabled where the level cannot move that way.
    vars.SetInt(13, level >= 10 ? 1 : 0);
    vars.SetInt(14, level <= 0 ? 1 : 0);
    vars.SetString(10, known ? FrontEnd_Text(kAudioNames[row], false) : "");
    vars.SetString(11, known ? g_audio.levelText[row] : "");
    vars.SetInt(15, 10);
    vars.SetInt(16, row == g_audio.selected ? 1 : 0);
}

void* AudioGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenAudioMenu::OnGainFocus(screen, false);
    return nullptr;
}
void* AudioHudGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenAudioMenu::OnGainFocus(screen, true);
    return nullptr;
}
void* AudioLoseFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenAudioMenu::OnLoseFocus(screen, false);
    return nullptr;
}
void* AudioHudLoseFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenAudioMenu::OnLoseFocus(screen, true);
    return nullptr;
}
void* AudioCloseEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenAudioMenu::OnClose();
    ScreenController_LeaveMenuTree(screen);
    return nullptr;
}
void* AudioInputEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenAudioMenu::HandleInput();
    return nullptr;
}
void AudioIncAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    tScreenAudioMenu::ChangeLevel(g_audio.selected, 1);
    SettingsClearSlot(slot, true, true);
}
void AudioDecAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    tScreenAudioMenu::ChangeLevel(g_audio.selected, -1);
    SettingsClearSlot(slot, true, true);
}
void AudioSelectAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind == 0 || kind == 5) {
        const int32_t row = control ? control->GetRowIndex() : g_audio.selected;
        if (row != g_audio.selected) {
            tScreenAudioMenu::SelectRow(row);
            SettingsClearSlot(slot, true, false);
        }
    } else if (kind == 16) {
        const uint32_t held = tMLMenuManager::Get()->GetSlotHeld(slot);
        const int32_t row = g_audio.selected;
        if (held & kSetHeldRight) {
            tScreenAudioMenu::ChangeLevel(row, 1);
            SettingsClearSlot(slot, true, false);
        } else if (held & kSetHeldLeft) {
            tScreenAudioMenu::ChangeLevel(row, -1);
            SettingsClearSlot(slot, true, false);
        }
        AudioRefreshTarget();
    }
}
void AudioConfirmAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    tScreenAudioMenu::StopTestSounds();
    if (g_audio.changed) {
        tScreenAudioMenu::Confirm();
        SettingsClearSlot(slot, true, true);
    }
}
void AudioDefaultsAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenAudioMenu::SetDefaults();
}

// ---- Visuals -------------------------------------------------------------------------

constexpr const char* kVisualsScreen = "//MenuLib/Main/visuals_menu";
constexpr const char* kVisualsHudScreen = "//MenuLib/Main/hud_visuals";
constexpr int32_t kVisualsPageRows = 6;

struct tVisualsSettingInfo {
    const char* name;
    int32_t count;
};
constexpr tVisualsSettingInfo kVisualsSettings[tScreenVisualsMenu::kRows] = {
    {"crowd_detail", 2}, {"grass", 2}, {"resolution", 10}, {"full_screen", 2},
    {"water", 2},        {"tree_detail", 3}, {"bloom", 2},
};
constexpr const char* kVisualsResolutionTexts[10] = {
    "resolution_640_480",   "resolution_800_600",   "resolution_1024_768",  "resolution_1152_864",
    "resolution_1280_1024", "resolution_1280_720",  "resolution_1600_900",  "resolution_1600_1200",
    "resolution_1920_1200", "resolution_unsupported",
};
constexpr const char* kVisualsTreeTexts[3] = {"option_low", "option_medium", "option_high"};

struct tVisualsMenuState {
    tMLDS* ds = nullptr;
    tMLDS* rowDS = nullptr;
    int32_t selected = 0;
    int32_t page = 0;
    uint8_t inGame = 0;
    uint8_t changed = 0;
    uint8_t modeChanged = 0;
    uint8_t confirmed = 0;
    uint8_t skipReload = 0;
    tTWVisualSettingsRecord working;
    tTWVisualSettingsRecord saved;
    tMLActionFunc* modeOwner = nullptr;
};
tVisualsMenuState g_visuals;

void VisualsRefreshTarget()
{
    SettingsRefresh(g_visuals.inGame ? kVisualsHudScreen : kVisualsScreen);
}

uint8_t* VisualsSwitch(int32_t setting)
{
    tTWVisualSettingsRecord& w = g_visuals.working;
    switch (setting) {
    case 0:
        return &w.crowd;
    case 1:
        return &w.grass;
    case 3:
        return &w.fullscreen;
    case 4:
        return &w.reflections;
    case 6:
        return &w.bloom;
    default:
        return nullptr;
    }
}

// The setting's value text; a value read outside the listed range shows as
// the nearest listed one.
const char* VisualsValueText(int32_t setting)
{
    auto clampIndex = [](int32_t v, int32_t n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
    switch (setting) {
    case 2:
        return FrontEnd_Text(kVisualsResolutionTexts[clampIndex(g_visuals.working.resolution, 10)], true);
    case 3:
        return FrontEnd_Text(g_visuals.working.fullscreen ? "answer_yes" : "answer_no", false);
    case 5:
        return FrontEnd_Text(kVisualsTreeTexts[clampIndex(g_visuals.working.treeDetail, 3)], true);
    default:
        if (const uint8_t* flag = VisualsSwitch(setting))
            return FrontEnd_Text(*flag ? "on" : "off", false);
        return "";
    }
}

void VisualsFillRow(int32_t row)
{
    if (!g_visuals.rowDS)
        return;
    tPXVars& vars = g_visuals.rowDS->Vars();
    const int32_t setting = row + kVisualsPageRows * g_visuals.page;
    // Page 0 lists the first six settings, page 1 the last.
    const bool shown = setting >= 0 && setting < tScreenVisualsMenu::kRows && (g_visuals.page != 0 || row < kVisualsPageRows);
    vars.SetInt(19, shown ? 1 : 0);
    if (!shown) {
        vars.SetString(10, "");
        vars.SetString(11, "");
        return;
    }
    const int32_t count = kVisualsSettings[setting].count;
    vars.SetString(11, VisualsValueText(setting));
    if (setting == 2) {
        int32_t up = g_visuals.working.resolution;
        int32_t down = g_visuals.working.resolution;
        vars.SetInt(14, TWVisual_StepMode(&up, true) ? 0 : 1);
        vars.SetInt(15, TWVisual_StepMode(&down, false) ? 0 : 1);
    } else {
        const int32_t value = tScreenVisualsMenu::GetValue(setting);
        vars.SetInt(14, value >= count - 1 ? 1 : 0);
        vars.SetInt(15, value <= 0 ? 1 : 0);
    }
    vars.SetString(10, FrontEnd_Text(kVisualsSettings[setting].name, true));
    vars.SetInt(13, count);
    vars.SetInt(16, row == g_visuals.selected ? 1 : 0);
}

int32_t VisualsIniInt(tPXIni::tSection* section, const char* name, int32_t fallback)
{
    const tPXIni::tVariable* v = section->FindVariable(name);
    return v ? v->GetInt() : fallback;
}

void VisualsIniSet(tPXIni::tSection* section, const char* name, int32_t value)
{
    if (tPXIni::tVariable* v = section->FindVariable(name))
        v->SetInt(value);
}

void* VisualsGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenVisualsMenu::OnGainFocus(screen, false);
    return nullptr;
}
void* VisualsHudGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenVisualsMenu::OnGainFocus(screen, true);
    return nullptr;
}
void* VisualsLoseFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    SettingsCloseWhenFlat(screen);
    return nullptr;
}
void* VisualsInputEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenVisualsMenu::HandleInput();
    return nullptr;
}
void VisualsIncAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    tScreenVisualsMenu::ChangeValue(g_visuals.selected, 1);
    SettingsClearSlot(slot, true, true);
}
void VisualsDecAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    tScreenVisualsMenu::ChangeValue(g_visuals.selected, -1);
    SettingsClearSlot(slot, true, true);
}
void VisualsSelectAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind == 0 || kind == 5) {
        const int32_t row = control ? control->GetRowIndex() : g_visuals.selected;
        if (row != g_visuals.selected) {
            tScreenVisualsMenu::SelectRow(row);
            SettingsClearSlot(slot, true, false);
        }
    } else if (kind == 16) {
        const uint32_t held = tMLMenuManager::Get()->GetSlotHeld(slot);
        if (held & kSetHeldRight) {
            tScreenVisualsMenu::ChangeValue(g_visuals.selected, 1);
            SettingsClearSlot(slot, true, false);
        } else if (held & kSetHeldLeft) {
            tScreenVisualsMenu::ChangeValue(g_visuals.selected, -1);
            SettingsClearSlot(slot, true, false);
        }
    }
}
void VisualsConfirmAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenVisualsMenu::Confirm();
}
void VisualsDefaultsAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenVisualsMenu::SetDefaults();
}
void VisualsCancelAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind != 0)
        return;
    VisualsRefreshTarget();
    ScreenController_BackOneScreen(true);
}
void VisualsPageAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenVisualsMenu::TogglePage();
}
void VisualsModeAnswer(tMLBaseControl* control, tMLBaseControl*, int32_t, int32_t, void*)
{
    tScreenVisualsMenu::OnScreenModeAnswer(control ? control->GetRowIndex() : 2);
}

}  // namespace

class tScreenAudioMenu::tAudioSettingsDS : public tMLDS {
public:
    using tMLDS::tMLDS;
    void FillRow(int32_t row, tMLBaseControl*) override { AudioFillRow(row); }
    int32_t GetRowCount(int32_t) override { return tScreenAudioMenu::kRows; }
};

class tScreenVisualsMenu::tVisualSettingsDS : public tMLDS {
public:
    using tMLDS::tMLDS;
    void FillRow(int32_t row, tMLBaseControl*) override { VisualsFillRow(row); }
    int32_t GetRowCount(int32_t) override { return tScreenVisualsMenu::kRows; }
};

bool SettingsScreens_CreateDataSources()
{
    tScreenAudioMenu::Init();
    tScreenVisualsMenu::Init();
    return g_audio.ds && g_audio.rowDS && g_visuals.ds && g_visuals.rowDS;
}

void SettingsScreens_Bind()
{
    tScreenAudioMenu::BindScreens();
    tScreenVisualsMenu::BindScreens();
}

// ---- tScreenAudioMenu ----------------------------------------------------------------

void tScreenAudioMenu::Init()
{
    if (!g_audio.ds) {
        static const tPXVars::tDesc kVars[] = {
            {tPXVars::kInt, "SelectedOptionRow", 1, 0, 0},  {tPXVars::kStringRef, "EffectsVolStr", 2, 0, 0},
            {tPXVars::kInt, "EffectsVol", 3, 0, 0},         {tPXVars::kStringRef, "MusicVolStr", 4, 0, 0},
            {tPXVars::kInt, "MusicVol", 5, 0, 0},           {tPXVars::kStringRef, "VoiceVolStr", 6, 0, 0},
            {tPXVars::kInt, "VoiceVol", 7, 0, 0},           {tPXVars::kStringRef, "AmbientVolStr", 8, 0, 0},
            {tPXVars::kInt, "AmbientVol", 9, 0, 0},         {tPXVars::kInt, "SettingsChanged", kSettingsChanged, 0, 0},
            {0, nullptr, 0, 0, 0}};
        g_audio.ds = new tMLDS("//MenuLib/Main/audio_menu/ds", true);
        g_audio.ds->Vars().InitFromTableEx(kVars);
    }
    if (!g_audio.rowDS) {
        static const tPXVars::tDesc kVars[] = {
            {tPXVars::kStringRef, "OptionName", 10, 1, 0}, {tPXVars::kStringRef, "OptionValue", 11, 1, 0},
            {tPXVars::kInt, "OptionIndex", 12, 1, 0},      {tPXVars::kInt, "IncDisabled", 13, 1, 0},
            {tPXVars::kInt, "HeadingVis", 16, 1, 0},       {tPXVars::kInt, "DecDisabled", 14, 1, 0},
            {tPXVars::kInt, "NumOptions", 15, 1, 0},       {0, nullptr, 0, 0, 0}};
        g_audio.rowDS = new tAudioSettingsDS("//Menulib/Main/audio_menu/settingsds", true);
        g_audio.rowDS->Vars().InitFromTableEx(kVars);
    }
}

void tScreenAudioMenu::BindScreens()
{
    SettingsBindAction("//Menulib/Main/audio_menu/incvolume", &AudioIncAction);
    SettingsBindAction("//Menulib/Main/audio_menu/decvolume", &AudioDecAction);
    SettingsBindAction("//Menulib/Main/audio_menu/seloptionrow", &AudioSelectAction);
    SettingsBindAction("//Menulib/Main/audio_menu/confirmchanges", &AudioConfirmAction);
    SettingsBindAction("//Menulib/Main/audio_menu/defaults", &AudioDefaultsAction);
    if (tMLScreen* screen = MenuLib_FindScreen(kAudioScreen)) {
        screen->SetEventHandler(kMLEventOpenScreen, &SettingsEnterTree);
        screen->SetEventHandler(kMLEventCloseScreen, &AudioCloseEvent);
        screen->SetEventHandler(kMLEventGainFocus, &AudioGainFocusEvent);
        screen->SetEventHandler(kMLEventLoseFocus, &AudioLoseFocusEvent);
        screen->SetEventHandler(kMLEventPostReadInput, &AudioInputEvent);
    }
    if (tMLScreen* screen = MenuLib_FindScreen(kAudioHudScreen)) {
        screen->SetEventHandler(kMLEventGainFocus, &AudioHudGainFocusEvent);
        screen->SetEventHandler(kMLEventLoseFocus, &AudioHudLoseFocusEvent);
        screen->SetEventHandler(kMLEventPostReadInput, &AudioInputEvent);
    }
}

void tScreenAudioMenu::StopTestSounds()
{
    tTWSoundManagerEntity* sound = tTWSoundManagerEntity::Find();
    if (!sound)
        return;
    for (const char* name : kAudioStoppedCues)
        sound->StopCuesOfEffect(name, false);
}

void tScreenAudioMenu::ChangeLevel(int32_t row, int32_t delta)
{
    StopTestSounds();
    if (row < 0 || row >= kRows)
        return;
    const int32_t v = g_audio.working.levels[row] + delta;
    if (v > 10 || v < 0)
        return;
    g_audio.working.levels[row] = uint8_t(v);
    g_audio.changed = 1;
    AudioPush();
    if (tTWSoundManagerEntity* sound = tTWSoundManagerEntity::Find()) {
        if (row == 2) {
            // One commentary cue at a time: the previous one ends first.
            AudioReleaseCommentary();
            g_audio.commentaryCue = sound->PlayCue(kAudioTestCues[row], false, true);
        } else {
            sound->PlayCue(kAudioTestCues[row], false, false);
        }
    }
    RefreshRow(row);
    AudioRefreshTarget();
}

void tScreenAudioMenu::RefreshRow(int32_t row)
{
    if (g_audio.ds) {
        tPXVars& vars = g_audio.ds->Vars();
        vars.SetInt(1, g_audio.selected);
        vars.SetInt(kSettingsChanged, g_audio.changed);
        for (int32_t i = 0; i < kRows; ++i) {
            std::snprintf(g_audio.levelText[i], sizeof g_audio.levelText[i], "%d", int(g_audio.working.levels[i]));
            vars.SetInt(uint32_t(3 + 2 * i), g_audio.working.levels[i]);
            vars.SetString(uint32_t(2 + 2 * i), g_audio.levelText[i]);
        }
    }
    AudioFillRow(row);
}

void tScreenAudioMenu::Confirm()
{
    tTWSettingsEntity::SetSoundSettings(g_audio.working.levels);
    g_audio.saved = g_audio.working;
    g_audio.changed = 0;
    tVelstraSaveSystem::Get()->RequestSave(0);
    RefreshRow(0);
    AudioRefreshTarget();
}

void tScreenAudioMenu::SetDefaults()
{
    StopTestSounds();
    g_audio.working.SetMenuDefaults();
    for (int32_t row = 0; row < kRows; ++row)
        RefreshRow(row);
    AudioRefreshTarget();
    AudioPush();
    g_audio.changed = 1;
    RefreshRow(g_audio.selected);
}

void tScreenAudioMenu::SelectRow(int32_t row)
{
    g_audio.selected = row;
    RefreshRow(row);
    AudioRefreshTarget();
}

void tScreenAudioMenu::OnGainFocus(tMLScreen* screen, bool inGame)
{
    if (screen) {
        if (!inGame)
            ScreenController_MoveToScreen(screen, false);
        ScreenController_SetCurrentScreen(14);
    }
    if (inGame) {
        g_audio.savedPauseAllowed = ScreenController_IsPauseAllowed() ? 1 : 0;
        ScreenController_SetPauseAllowed(false);
    }
    g_audio.inGame = inGame ? 1 : 0;
    g_audio.working = tTWSettingsEntity::GetSoundSettings();
    g_audio.saved = g_audio.working;
    g_audio.changed = 0;
    for (int32_t row = 0; row < kRows; ++row)
        RefreshRow(row);
    AudioRefreshTarget();
}

void tScreenAudioMenu::OnLoseFocus(tMLScreen* screen, bool inGame)
{
    if (!inGame)
        SettingsCloseWhenFlat(screen);
    StopTestSounds();
    if (g_audio.changed) {
        g_audio.changed = 0;
        g_audio.working = g_audio.saved;
        tTWSettingsEntity::SetSoundSettings(g_audio.saved.levels);
    }
    if (inGame)
        ScreenController_SetPauseAllowed(g_audio.savedPauseAllowed != 0);
}

void tScreenAudioMenu::OnClose()
{
    AudioReleaseCommentary();
}

void tScreenAudioMenu::HandleInput()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    const uint32_t pressed = menus->GetSlotPressed(0);
    bool acted = true;
    if (SettingsSlotIsPad()) {
        if ((pressed & kSetAccept) && g_audio.changed) {
            Confirm();
        } else if (pressed & kSetDefaults) {
            SetDefaults();
        } else if (pressed & kSetBack) {
            if (g_audio.inGame)
                MLHistory_Back(true, 1, false);
            else
                ScreenController_BackOneScreen(true);
        } else {
            acted = false;
        }
    } else if (pressed & kSetAccept) {
        // The keyboard's accept keeps the levels every time.
        Confirm();
    } else {
        acted = false;
    }
    if (acted)
        menus->SetSlotPressed(0, 0);
}

tMLDS* tScreenAudioMenu::GetDS()
{
    return g_audio.ds;
}
tMLDS* tScreenAudioMenu::GetRowDS()
{
    return g_audio.rowDS;
}
const tTWSoundSettings& tScreenAudioMenu::GetWorking()
{
    return g_audio.working;
}
bool tScreenAudioMenu::IsChanged()
{
    return g_audio.changed != 0;
}
tTWSoundCue* tScreenAudioMenu::GetHeldCommentaryCue()
{
    return g_audio.commentaryCue;
}

// ---- tScreenVisualsMenu --------------------------------------------------------------

void tScreenVisualsMenu::Init()
{
    if (!g_visuals.ds) {
        static const tPXVars::tDesc kVars[] = {
            {tPXVars::kInt, "SelectedOptionRow", 1, 0, 0}, {tPXVars::kStringRef, "GrassStr", 3, 0, 0},
            {tPXVars::kStringRef, "CrowdDetailStr", 2, 0, 0}, {tPXVars::kStringRef, "ResolutionStr", 4, 0, 0},
            {tPXVars::kStringRef, "FullScreenStr", 5, 0, 0}, {tPXVars::kStringRef, "ReflectionsStr", 6, 0, 0},
            {tPXVars::kStringRef, "TreeDetailStr", 7, 0, 0}, {tPXVars::kStringRef, "BloomStr", 8, 0, 0},
            {tPXVars::kInt, "SettingsChanged", 9, 0, 0},     {tPXVars::kInt, "PageNo", 17, 0, 0},
            {0, nullptr, 0, 0, 0}};
        g_visuals.ds = new tMLDS("//MenuLib/Main/visuals_menu/ds", true);
        g_visuals.ds->Vars().InitFromTableEx(kVars);
    }
    if (!g_visuals.rowDS) {
        static const tPXVars::tDesc kVars[] = {
            {tPXVars::kStringRef, "OptionName", 10, 0, 0}, {tPXVars::kStringRef, "OptionValue", 11, 0, 0},
            {tPXVars::kInt, "HeadingVis", 16, 0, 0},       {tPXVars::kInt, "OptionIndex", 12, 0, 0},
            {tPXVars::kInt, "IncDisabled", 14, 0, 0},      {tPXVars::kInt, "DecDisabled", 15, 0, 0},
            {tPXVars::kInt, "NumOptions", 13, 0, 0},       {tPXVars::kInt, "SettingVis", 19, 0, 0},
            {tPXVars::kInt, "SettingPageNo", 18, 0, 0},    {0, nullptr, 0, 0, 0}};
        g_visuals.rowDS = new tVisualSettingsDS("//Menulib/Main/visuals_menu/settingsds", true);
        g_visuals.rowDS->Vars().InitFromTableEx(kVars);
    }
}

void tScreenVisualsMenu::BindScreens()
{
    SettingsBindAction("//Menulib/Main/visuals_menu/incoptionval", &VisualsIncAction);
    SettingsBindAction("//Menulib/Main/visuals_menu/decoptionval", &VisualsDecAction);
    SettingsBindAction("//Menulib/Main/visuals_menu/seloptionrow", &VisualsSelectAction);
    SettingsBindAction("//Menulib/Main/visuals_menu/confirmchanges", &VisualsConfirmAction);
    SettingsBindAction("//Menulib/Main/visuals_menu/defaults", &VisualsDefaultsAction);
    SettingsBindAction("//Menulib/Main/visuals_menu/cancelchanges", &VisualsCancelAction);
    SettingsBindAction("//Menulib/Main/visuals_menu/togglepage", &VisualsPageAction);
    g_visuals.modeOwner = SettingsBindOwner("//func/DlgCallbackResChng", &VisualsModeAnswer);
    if (tMLScreen* screen = MenuLib_FindScreen(kVisualsScreen)) {
        screen->SetEventHandler(kMLEventOpenScreen, &SettingsEnterTree);
        screen->SetEventHandler(kMLEventCloseScreen, &SettingsLeaveTree);
        screen->SetEventHandler(kMLEventGainFocus, &VisualsGainFocusEvent);
        screen->SetEventHandler(kMLEventLoseFocus, &VisualsLoseFocusEvent);
        screen->SetEventHandler(kMLEventPostReadInput, &VisualsInputEvent);
    }
    if (tMLScreen* screen = MenuLib_FindScreen(kVisualsHudScreen)) {
        screen->SetEventHandler(kMLEventGainFocus, &VisualsHudGainFocusEvent);
        screen->SetEventHandler(kMLEventPostReadInput, &VisualsInputEvent);
    }
}

void tScreenVisualsMenu::SetDefaultSettings(tTWVisualSettingsRecord* record)
{
    *record = tTWVisualSettingsRecord{};
}

int32_t tScreenVisualsMenu::GetValue(int32_t setting)
{
    if (setting == 2)
        return g_visuals.working.resolution;
    if (setting == 5)
        return g_visuals.working.treeDetail;
    const uint8_t* flag = VisualsSwitch(setting);
    return flag ? *flag : 0;
}

void tScreenVisualsMenu::OnGainFocus(tMLScreen* screen, bool inGame)
{
    if (screen) {
        if (!inGame)
            ScreenController_MoveToScreen(screen, false);
        ScreenController_SetCurrentScreen(15);
    }
    g_visuals.inGame = inGame ? 1 : 0;
    Reload();
}

void tScreenVisualsMenu::Reload()
{
    if (!g_visuals.skipReload) {
        g_visuals.page = 0;
        g_visuals.changed = 0;
        g_visuals.confirmed = 0;
        tTWVisualSettingsRecord& w = g_visuals.working;
        tPXIni* ini = PXIni_GetConfig();
        if (tPXIni::tSection* section = ini ? ini->FindSection("Config") : nullptr) {
            w.crowd = VisualsIniInt(section, "Crowd", w.crowd) > 0 ? 1 : 0;
            w.bloom = VisualsIniInt(section, "Bloom", w.bloom) > 0 ? 1 : 0;
            w.grass = VisualsIniInt(section, "Grass", w.grass) > 0 ? 1 : 0;
            w.reflections = VisualsIniInt(section, "Reflections", w.reflections) > 0 ? 1 : 0;
            w.treeDetail = VisualsIniInt(section, "Tree Detail", w.treeDetail);
            w.fullscreen = PXScreen_GetWindowed() ? 0 : 1;
            w.width = PXScreen_GetWidth();
            w.height = PXScreen_GetHeight();
        }
        int32_t index = TWVisual_GetModeIndex(PXScreen_GetWidth(), PXScreen_GetHeight());
        if (!TWVisual_IsModeAvailable(index) && !TWVisual_StepMode(&index, false)) {
            int32_t up = kUnsupportedMode;
            if (TWVisual_StepMode(&up, true))
                index = up;
        }
        w.resolution = index;
        g_visuals.saved = w;
        RefreshRow(0);
        VisualsRefreshTarget();
    }
    g_visuals.skipReload = 0;
}

void tScreenVisualsMenu::ChangeValue(int32_t row, int32_t delta)
{
    const int32_t setting = row + kVisualsPageRows * g_visuals.page;
    tTWVisualSettingsRecord& w = g_visuals.working;
    if (uint8_t* flag = VisualsSwitch(setting)) {
        const uint8_t before = *flag;
        if (delta == 1 && !*flag)
            *flag = 1;
        else if (delta == -1 && *flag)
            *flag = 0;
        if (*flag != before) {
            g_visuals.changed = 1;
            if (setting == 3) {
                g_visuals.confirmed = 0;
                // Only set here, never cleared by a change back.
                if (*flag == (PXScreen_GetWindowed() ? 1 : 0))
                    g_visuals.modeChanged = 1;
            }
        }
    } else if (setting == 2) {
        int32_t index = w.resolution;
        if (index + delta >= 0 && index + delta <= 8 && TWVisual_StepMode(&index, delta > 0)) {
            w.resolution = index;
            g_visuals.changed = 1;
            g_visuals.modeChanged = 1;
            g_visuals.confirmed = 0;
        }
    } else if (setting == 5) {
        const int32_t v = w.treeDetail + delta;
        if (v >= 0 && v <= 2) {
            w.treeDetail = v;
            g_visuals.changed = 1;
        }
    }
    RefreshRow(row);
    VisualsRefreshTarget();
}

void tScreenVisualsMenu::RefreshRow(int32_t row)
{
    if (!MenuLib_FindScreen(kVisualsScreen))
        return;
    if (g_visuals.ds) {
        tPXVars& vars = g_visuals.ds->Vars();
        vars.SetInt(1, g_visuals.selected);
        vars.SetInt(9, g_visuals.changed);
        vars.SetInt(17, g_visuals.page);
    }
    VisualsFillRow(row);
}

void tScreenVisualsMenu::Confirm()
{
    tTWVisualSettingsRecord& w = g_visuals.working;
    if (g_visuals.modeChanged && !g_visuals.confirmed) {
        g_visuals.skipReload = 1;
        if (TWVisual_SetModeByIndex(w.resolution, w.fullscreen != 0)) {
            ScreenController_ShowDialog(ScreenController_GetDialogMenu(), g_visuals.modeOwner, nullptr,
                                        FrontEnd_Text("confirm_screen_mode_change", true),
                                        FrontEnd_Text("yes", false), FrontEnd_Text("no", false), 10000);
        } else {
            ScreenController_ShowDialog(ScreenController_GetDialogMenu(), g_visuals.modeOwner, nullptr,
                                        FrontEnd_Text("screen_size_or_resolution_not_supported", false), nullptr,
                                        FrontEnd_Text("okay", false), 10000);
            w.resolution = g_visuals.saved.resolution;
        }
        return;
    }
    tPXIni* ini = PXIni_GetConfig();
    if (tPXIni::tSection* section = ini ? ini->FindSection("Config") : nullptr) {
        VisualsIniSet(section, "Crowd", w.crowd);
        VisualsIniSet(section, "Bloom", w.bloom);
        VisualsIniSet(section, "Grass", w.grass);
        VisualsIniSet(section, "Reflections", w.reflections);
        VisualsIniSet(section, "Tree Detail", w.treeDetail);
        VisualsIniSet(section, "Fullscreen", PXScreen_GetWindowed() ? 0 : 1);
        if (tPXIni::tVariable* mode = section->FindVariable("DefaultMode")) {
            tPXDisplayMode m{};
            PXScreen_GetDisplayMode(&m, nullptr);
            char text[96];
            std::snprintf(text, sizeof text, "W%d H%d F%d A%d Z%d D%d R%d", int(m.width), int(m.height),
                          int(m.refresh), int(m.antiAlias), int(m.depthBits), int(m.displayBits), int(m.targetBits));
            mode->SetValue(text);
        }
        ini->Save("config.ini");
    }
    g_visuals.modeChanged = 0;
    g_visuals.changed = 0;
    g_visuals.confirmed = 1;
    g_visuals.saved = w;
    RefreshRow(g_visuals.selected);
    VisualsRefreshTarget();
}

void tScreenVisualsMenu::OnScreenModeAnswer(int32_t answer)
{
    tTWVisualSettingsRecord& w = g_visuals.working;
    const tTWVisualSettingsRecord& s = g_visuals.saved;
    if (answer == 1) {
        g_visuals.confirmed = 1;
        Confirm();
    } else if (answer == 2) {
        g_visuals.confirmed = 1;
        if (w.resolution != s.resolution || w.fullscreen != s.fullscreen)
            TWVisual_SetModeByIndex(s.resolution, s.fullscreen != 0);
        w.resolution = s.resolution;
        w.fullscreen = s.fullscreen;
        RefreshRow(g_visuals.selected);
        VisualsRefreshTarget();
    }
    ScreenController_CloseDialog(nullptr);
}

void tScreenVisualsMenu::SetDefaults()
{
    tTWVisualSettingsRecord record;
    SetDefaultSettings(&record);
    if (!TWVisual_IsModeAvailable(record.resolution))
        record.resolution = TWVisual_GetModeIndex(PXScreen_GetWidth(), PXScreen_GetHeight());
    record.width = g_visuals.working.width;
    record.height = g_visuals.working.height;
    g_visuals.working = record;
    g_visuals.changed = 1;
    if (record.resolution != g_visuals.saved.resolution) {
        g_visuals.modeChanged = 1;
        g_visuals.confirmed = 0;
    }
    RefreshRow(g_visuals.selected);
    VisualsRefreshTarget();
}

void tScreenVisualsMenu::SelectRow(int32_t row)
{
    g_visuals.selected = row;
    RefreshRow(row);
    VisualsRefreshTarget();
}

void tScreenVisualsMenu::TogglePage()
{
    g_visuals.page = (g_visuals.page + 1) % 2;
    if (g_visuals.ds)
        g_visuals.ds->Vars().SetInt(17, g_visuals.page);
    VisualsRefreshTarget();
    tMLMenuManager::Get()->SetSlotPressed(0, 0);
}

void tScreenVisualsMenu::HandleInput()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    const uint32_t pressed = menus->GetSlotPressed(0);
    if (!pressed)
        return;
    if (SettingsSlotIsPad()) {
        if ((pressed & kSetAccept) && g_visuals.changed) {
            Confirm();
        } else if (pressed & kSetDefaults) {
            SetDefaults();
        } else if (pressed & kSetPage) {
            TogglePage();
            RefreshRow(0);
        }
        return;
    }
    if ((pressed & kSetAccept) && g_visuals.changed)
        Confirm();
}

tMLDS* tScreenVisualsMenu::GetDS()
{
    return g_visuals.ds;
}
tMLDS* tScreenVisualsMenu::GetRowDS()
{
    return g_visuals.rowDS;
}
const tTWVisualSettingsRecord& tScreenVisualsMenu::GetWorking()
{
    return g_visuals.working;
}
const tTWVisualSettingsRecord& tScreenVisualsMenu::GetSaved()
{
    return g_visuals.saved;
}
bool tScreenVisualsMenu::IsChanged()
{
    return g_visuals.changed != 0;
}
bool tScreenVisualsMenu::IsModeChanged()
{
    return g_visuals.modeChanged != 0;
}
int32_t tScreenVisualsMenu::GetPage()
{
    return g_visuals.page;
}
