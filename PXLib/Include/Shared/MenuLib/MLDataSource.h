#pragma once
// Data sources: named assets carrying a block of variables that controls
// bind to ("dspath/name"), with the row protocol tables use; and the menu
// library's global data source "//Orvane/MLGlobalDS" (title, message, tool
// tip, progress, platform flags).

#include "PXVars.h"

#include <cstdint>
#include <string>

class tMLBaseControl;

class tMLDS : public tPXAssetEx {
public:
    // With addToTree the data source joins the group the path names (from
    // the current group, "//" the root; missing groups are made) holding
    // one reference; otherwise it stays outside the asset tree.
    tMLDS(const char* path, bool addToTree);
    ~tMLDS() override;

    // Writes row `row`'s values into the variables before the row's
    // controls read them.
    virtual void FillRow(int32_t row, tMLBaseControl* rowControl);
    // Every value to zero; the definitions stay.
    virtual void Reset();
    virtual int32_t GetRowCount(int32_t parentRow);
    virtual void SetParentRow(int32_t parentRow);
};

class tMLGlobalDS : public tMLDS {
public:
    tMLGlobalDS(const char* path, bool addToTree);

    void FillRow(int32_t row, tMLBaseControl* rowControl) override;
    int32_t GetRowCount(int32_t parentRow) override;
    void SetParentRow(int32_t parentRow) override;

    void SetNextPrev(bool next, bool prev);
    // The texts are copied; the variables refer to the copies.
    void SetToolTip(const char* text);
    const char* GetToolTip();
    void SetTitle(const char* text);
    const char* GetTitle();
    void SetMessage(const char* text);
    const char* GetMessage();
    void SetCapsLock(int32_t value);
    void SetPlatform(int32_t value);
    int32_t GetPlatform();
    void SetShortCuts(int32_t value);
    void SetDispTitle(int32_t value);
    int32_t GetDispTitle();
    void SetDispProgressBar(int32_t value);
    int32_t GetDispProgressBar();
    void SetProgress(int32_t value);
    int32_t GetProgress();
    int32_t GetHighlighted();
    // "BuildDate" written again from the program's build date and time.
    void RewriteBuildDate();
    const char* GetBuildDate();

private:
    int32_t m_rowMultiplier = 2;
    char m_buildDate[76] = {};
    float m_matrix[16] = {};
    std::string m_toolTip, m_title, m_message;
};

// The always-show-shortcuts setting (on from start-up).
void MenuLib_SetAlwaysShowShortCuts(bool on);
bool MenuLib_GetAlwaysShowShortCuts();
// The global data source the menu start-up made (null before).
tMLGlobalDS* MenuLib_GetGlobalDS();
// The menu library's start-up: the global data source and the slots'
// suppress masks (buttons held now stay unseen until released).
void MenuLib_Init();
