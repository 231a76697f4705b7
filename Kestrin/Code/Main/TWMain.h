#pragma once
// The game main: the game's platform callbacks, the memory check, the first
// entities and services, the start-up stages behind the start-up screens,
// the frame loop and its end; and the small shared states the game's
// modules read and drive (menu-input mode, loading flag, course-load
// request, screen fade, turn timer, button prompts, version text).

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

void TWMain_PreStart();
int32_t TWMain_Run();
bool TWMain_CheckMemory();
void TWMain_GameMain();
void TWMain_UpdateMenus();
void TWMain_UpdateGameStates();
void TWMain_ShowAutosaveIcon();
void TWMain_LoadCourse();
void TWMain_EndGameStep();
void TWMain_RunStartupStages();

int32_t TWMain_MountArchives(void* argument, void* userData);
int32_t TWMain_OnQuit(void* argument, void* userData);
int32_t TWMain_OnActivate(void* argument, void* userData);

tCGEntity* TWMain_CreateSkyEntity(tCGHash name, const char* skyType);
tCGEntity* TWMain_CreateSessionEntity(const char* name);
tCGEntity* TWMain_CreateSoundManager(const char* name);

void TWMain_SetQuit(uint8_t flag);
uint8_t TWMain_GetQuit();
void TWMain_RequestCourseLoad(uint8_t argument);
void TWMain_RequestEndGame();

// --- Shared states ----------------------------------------------------------
void TWMain_EnterMenuMode(uint8_t withController);
uint8_t TWMain_LeaveMenuMode();
void TWMain_ResetMenuMode();
int32_t TWMain_GetMenuModeCount();
bool TWApp_IsMenuInputActive();
void TWMain_SetLoading(uint8_t flag);
uint8_t TWMain_IsLoading();
uint8_t TWMain_IsCourseLoadRequested();
float TWMain_StepScreenFade(float target);
float TWMain_GetScreenFadeLevel();
void TWMain_SetScreenFadeLevel(float level);
int32_t TWMain_TurnTimer();
int32_t TWMain_EndGame();
// Switches the computer golfers' worker off and waits (up to 10 s) until it
// has flushed, before a game's golfers die.
void TWMain_FlushGolferAI();
void TWMain_SelectButtonTextures(uint8_t keyboard);
// Prompt files loaded by TWMain_SelectButtonTextures.
uint32_t TWMain_GetButtonTextureLoads();
const char* TWMain_GetVersionText();
// Reads "gui/buttons_textures.ast" and "gui/buttons_pad_textures.ast" into
// memory (start-up); a missing file leaves its name empty.
void TWMain_ReadButtonFiles();
// The memory-file name of the keyboard or pad prompt file read at start-up.
const char* TWMain_ButtonFileName(uint8_t keyboard);
bool TWMain_IsSuspended();
void TWMain_SetMenuHistoryFlag(uint8_t flag);
uint8_t TWMain_GetMenuHistoryFlag();
bool TWMain_IsWidescreen();

// --- Test and tool hooks ----------------------------------------------------
// Ends the frame loop after `frames` frames (0: only when asked to quit);
// with a path, the last of them is written to that .bmp first. Without a
// window the loop ends after one frame unless a count is given.
void TWMain_SetFrameLimit(uint32_t frames, const char* screenshotPath);
// Every frame steps the game by this many milliseconds (0: the clock's
// elapsed time, at most a tenth of a second).
void TWMain_SetFixedFrameTime(uint32_t milliseconds);
// A course to load as soon as the game has started ("-course <name>"); the
// environment of the same name. Empty: none.
void TWMain_SetRunCourse(const char* name);
const char* TWMain_GetRunCourse();
// A camera entity on the hole's first tee looking at its first aim point
// (the pin without one), made current; null when the course lacks the hole.
tCGEntity* TWMain_CreateTeeCamera(class tSHCourseEntity* course, int hole);
// Called with the name of each step of the frame loop as it starts, and with
// "LoadCourse" and "CourseLoaded" at the start and end of a course load.
using tTWMainStepObserver = void (*)(const char* step);
void TWMain_SetStepObserver(tTWMainStepObserver observer);
// Frames run by the last frame loop.
uint32_t TWMain_GetLoopFrames();
// The last frame's step in seconds.
float TWMain_GetLastDt();
