#pragma once
// The front end, saves and databases as the game main uses them, until they
// are built: the screen controller's frame and its loading screens, the
// game's top-level flow object, the save system's pump and the databases.

#include <cstdint>

bool ScreenController_IsSkipRender();
void ScreenController_Update();
void ScreenController_ClosePause();
void ScreenController_OpenBackground(const char* path, int32_t layer);
void ScreenController_OpenLoadingScreen(const char* path, int32_t layer);
void ScreenController_CloseLoadingScreen(int32_t flag);
void ScreenController_CloseBackground();
void ScreenController_RegisterMenuEvents();

class tGame {
public:
    static tGame* Get();
    static int32_t GetState(tGame* game);
    void StartupFirst();
    void StartupSecond();
    void SetStarted(uint8_t started) { m_started = started; }
    uint8_t IsStarted() const { return m_started; }
    uint8_t IsLoading() const { return m_loading; }
    int32_t StartupCalls() const { return m_startupCalls; }

private:
    uint8_t m_started = 0;
    uint8_t m_loading = 0;
    int32_t m_startupCalls = 0;
};

class tSaveUtil {
public:
    static void SetFrameCallback(bool on);
    static bool HasFrameCallback();
};

class tVelstraSaveSystem {
public:
    static tVelstraSaveSystem* Get();
    static void Step(tVelstraSaveSystem* saves);
    void SetTitle(const char* title);
    const char* Title() const { return m_title; }
    void RegisterChunk(const char* name);
    int32_t ChunkCount() const { return m_chunks; }
    bool IsBusy() const { return false; }
    bool IsWritingToDevice() const { return false; }
    uint32_t Steps() const { return m_steps; }

private:
    char m_title[64] = "Velstra2010";
    int32_t m_chunks = 0;
    uint32_t m_steps = 0;
};

// Loads the game databases once.
bool TWDB_LoadAll();
