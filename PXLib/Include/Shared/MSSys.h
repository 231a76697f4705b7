#pragma once
// The PC system layer: the window-message handler chain, the product guard,
// system versions, the machine's memory figures, the engine texts and the
// StickyKeys guard. The engine's start-up and shutdown are in PXEngine.h.

#include <cstdint>

#include "Platform/Kernel/PlatSystem.h"
#include "Platform/Window/PlatWindow.h"


// Failure codes of the system queries.
constexpr int32_t kPXSys_Fail = int32_t(0x80004005u);
constexpr int32_t kPXSys_InvalidArgument = int32_t(0x80070057u);
constexpr int32_t kPXSys_OutOfMemory = int32_t(0x8007000Eu);

// True when the running system is at least the given version of its family
// (9x: major.minor; NT: major.minor and service pack).
bool PXSys_IsWindowsVersion(uint32_t major9x, uint32_t majorNT, uint32_t minor9x, uint32_t minorNT,
                            uint32_t servicePackNT);
// The same test against a given version record.
bool PXSys_IsVersionAtLeast(const plat::OsVersion& version, uint32_t major9x, uint32_t majorNT, uint32_t minor9x,
                            uint32_t minorNT, uint32_t servicePackNT);

// A file's version: most significant word in out[0], least in out[1]. Here
// a library carries its version in its file name ("libname.so.1.2.3"),
// looked up through symbolic links: out[0] = 1 << 16 | 2, out[1] = 3 << 16.
// 0, or kPXSys_InvalidArgument / kPXSys_Fail.
int32_t PXSys_GetFileVersion(const char* path, uint32_t out[2]);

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
// The window procedure: the window's messages enter here and go to the
// procedure in place (the engine procedure unless replaced).
int32_t PXSys_WindowProcedure(const plat::WindowEvent& event);
void PXSys_ResetWindowHandlers();
// Replaces the procedure the window's messages go to; null puts the engine
// procedure (PXSys_RunWindowHandlers) back. Returns the previous one.
tPXSysWindowHandler PXSys_SetWindowProcedure(tPXSysWindowHandler procedure);
// The engine procedure: runs the handler chain from its head.
int32_t PXSys_RunWindowHandlers(const plat::WindowEvent& event);
// Sets the window's menu from a menu resource. Windows here have no menu
// bar and the program no menu resources, so there is nothing to set.
void PXSys_SetMenu(const char* menuName);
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

// The StickyKeys guard: switched off while the game is active, restored
// while it is not and at exit. It only ever restores what it switched off,
// and it switches off only what a deactivation restored, so the user's
// setting is never changed (nor readable on Linux at all).
int32_t PXSys_OnActivateKeys(void* argument, void* userData);
void PXSys_RestoreStickyKeys();
// Registers the guard on the activation and exit lists (once).
void PXSys_InstallStickyKeysGuard();
bool PXSys_StickyKeysChanged();

// The processor speed read at start-up, in megahertz.
float PXSys_GetCPUSpeed();
// Measures the processor speed PXSys_GetCPUSpeed answers with (0 when it
// cannot be read); the engine start-up calls it.
void PXSys_DetectCPUSpeed();
