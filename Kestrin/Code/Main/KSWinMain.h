#pragma once
// Process entry and the main thread. The entry thread keeps the program to a
// single instance, starts the main thread, waits for it, runs the exit
// callbacks and returns the exit code; all engine and game work runs on the
// main thread, inside a fault frame.

#include <cstdint>

#include "Platform/Kernel/PlatFault.h"

using tPXInstance = void*;

int32_t WinMain(tPXInstance instance, tPXInstance previousInstance, const char* commandLine, int32_t showCommand);

uint32_t PXSys_MainThread(void* ignored);
// Records a fault of the main body; returns 1 (run the handler: the body is
// abandoned and the exit code becomes -1).
int32_t PXSys_ExceptionFilter(const plat::FaultRecord* fault);
int32_t PXSys_RunMain(const char* commandLine, tPXInstance instance);
// Reads the run options of the command line ("-frames N", "-screenshot
// path") into the game main.
void KSWinMain_ReadRunOptions();

// What the main body recorded at its start.
const char* PXSys_GetStartDirectory();
const char* PXSys_GetCommandLineCopy();
tPXInstance PXSys_GetInstance();
bool PXSys_ExceptionRecorded();
const plat::FaultRecord& PXSys_GetExceptionRecord();

// Replaces the main body (tests drive the entry point with bodies of their
// own); null restores PXSys_RunMain.
using tPXSysMainBody = int32_t (*)(const char* commandLine, tPXInstance instance);
void PXSys_SetMainBody(tPXSysMainBody body);
