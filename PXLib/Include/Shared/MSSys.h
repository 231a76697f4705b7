#pragma once
// The PC system layer: the stand-alone platform start, the engine start-up
// and shutdown around the window and the 3D device, the window-message
// handler chain, the product guard and the machine's memory figures.

#include <cstdint>

#include "Platform/Window/PlatWindow.h"

class tPXText;

// Platform start for a stand-alone run: affinity, product guard, user
// folders, engine start-up, window title, save worker.
void PXSys_StartPlatform(void* instance);
// Engine start-up in its fixed order; false when the window and device
// could not be made at all (the null device still counts as made).
bool PXSys_Startup(void* instance);
// Engine shutdown; returns 0.
int32_t PXSys_Shutdown();

// The product guard ("ProductName" names it). 0 when taken, 1 otherwise.
int32_t PXSys_CreateProductMutex(const char* name, int32_t global);
void PXSys_ReleaseProductMutex();
bool PXSys_HoldsProductMutex();

// DirectX version as the engine reads it: the device layer is always the
// 9.0c level here.
int32_t PXSys_GetDirectXVersion(uint32_t* version, char* text, int32_t textSize);
bool PXSys_IsDirectX9();

// Window-message handlers, newest first. A handler returns non-zero when it
// answered the message; it forwards with PXSys_CallNextWindowHandler.
using tPXSysWindowHandler = int32_t (*)(const plat::WindowEvent& event);
void PXSys_AddWindowHandler(tPXSysWindowHandler handler);
void PXSys_RemoveWindowHandler(tPXSysWindowHandler handler);
int32_t PXSys_CallNextWindowHandler(const plat::WindowEvent& event);
// The window procedure: runs the chain from its head.
int32_t PXSys_WindowProcedure(const plat::WindowEvent& event);
void PXSys_ResetWindowHandlers();

void PXSys_SetTitle(const char* text);
void PXSys_BringToFront();

// Memory figures (bytes). Tests replace the source of the status.
struct tPXMemoryStatus {
    uint32_t memoryLoad;  // percent in use
    uint64_t totalPhysical;
    uint64_t availablePhysical;
    uint64_t totalPageFile;
    uint64_t availablePageFile;
    uint64_t totalVirtual;
    uint64_t availableVirtual;
};
using tPXMemoryStatusFn = bool (*)(tPXMemoryStatus* out);
bool PXSys_GetMemoryStatus(tPXMemoryStatus* out);
void PXSys_SetMemoryStatusSource(tPXMemoryStatusFn source);  // null: the system's
uint32_t PXSys_GetTotalPhysicalMemory();
uint32_t PXSys_GetProcessMemory();

// Engine message texts ("Orvane/<language>.txt"); never null once started.
const tPXText* PXSys_GetEngineTexts();

// The processor speed read at start-up, in megahertz.
float PXSys_GetCPUSpeed();

// Which platform steps ran (start-up diagnostics and tests).
bool PXSys_PlatformStarted();
