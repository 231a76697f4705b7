#include "Kestrin/Code/Main/KSWinMain.h"

#include "Kestrin/Code/Main/TWMain.h"
#include "MSSys.h"
#include "PXEngine.h"
#include "PXConfig.h"
#include "PXInput.h"
#include "PXFile.h"
#include "PXSavedG.h"
#include "PXScreen.h"
#include "PXSys.h"
#include "PXVars.h"
#include "PXSysServices.h"
#include "PXThread.h"
#include "Platform/Kernel/PlatInstance.h"
#include "Platform/Kernel/PlatMessageBox.h"
#include "Platform/Kernel/PlatThread.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

// The process record: written by the entry thread before the main thread
// starts and after it has signalled, and by the main thread in between.
struct tProcessRecord {
    tPXInstance instance = nullptr;
    tPXInstance previousInstance = nullptr;
    const char* commandLine = "";
    int32_t showCommand = 0;
    plat::Thread* mainThread = nullptr;
    tPXEvent* mainThreadEvent = nullptr;
    int32_t exitCode = 0;
    uint8_t exceptionRecorded = 0;
    plat::FaultRecord exception;
    char startDirectory[1024] = {};
    char commandLineCopy[512] = {};
};

tProcessRecord g_process;
tPXSysMainBody g_mainBody = nullptr;

// A C++ exception that escapes the main body ends it like a fault, under the
// code the system uses for C++ exceptions.
constexpr uint32_t kExceptionCpp = 0xE06D7363u;

struct tBodyCall {
    const char* commandLine;
    tPXInstance instance;
    plat::FaultRecord* fault;
    bool threw;
};

int CallBody(void* p)
{
    tBodyCall* call = static_cast<tBodyCall*>(p);
    const tPXSysMainBody body = g_mainBody ? g_mainBody : &PXSys_RunMain;
    try {
        return body(call->commandLine, call->instance);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main: unhandled exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "main: unhandled exception\n");
    }
    call->threw = true;
    call->fault->code = kExceptionCpp;
    return -1;
}

}  // namespace

int32_t WinMain(tPXInstance instance, tPXInstance previousInstance, const char* commandLine, int32_t showCommand)
{
    // Held for the life of the process.
    static plat::InstanceGuard instanceGuard;
    if (instanceGuard.Acquire("WrenfieldApp") == plat::InstanceResult::AlreadyExists) {
        plat::MessageBox("An instance of this program is already running.", "Error");
        // The run was refused: whoever started it learns so from the code.
        return 1;
    }

    PXAssetEx_RegisterTypes();
    g_process.instance = instance;
    g_process.previousInstance = previousInstance;
    g_process.commandLine = commandLine ? commandLine : "";
    g_process.showCommand = showCommand;

    // The event exists before the main thread can finish, so its signal is
    // never lost.
    g_process.mainThreadEvent = new tPXEvent("HX_MainThreadEvent");
    if (!g_process.mainThreadEvent->HasHandle()) {
        delete g_process.mainThreadEvent;
        g_process.mainThreadEvent = nullptr;
        return -1;
    }
    g_process.mainThread = plat::Thread::Create(&PXSys_MainThread, nullptr, "Main");
    if (!g_process.mainThread) {
        delete g_process.mainThreadEvent;
        g_process.mainThreadEvent = nullptr;
        return -1;
    }

    g_process.mainThreadEvent->Wait();

    g_process.mainThread->Join();
    delete g_process.mainThread;
    g_process.mainThread = nullptr;
    delete g_process.mainThreadEvent;
    g_process.mainThreadEvent = nullptr;

    PXSys_RunExitCallbacks();
    return g_process.exitCode;
}

uint32_t PXSys_MainThread(void* /*ignored*/)
{
    PXThread_RecordMainThread();
    std::snprintf(PXThread_GetData()->name, sizeof PXThread_GetData()->name, "%s", "Main");

    plat::FaultRecord fault;
    tBodyCall call{g_process.commandLine, g_process.instance, &fault, false};
    int result = 0;
    if (plat::RunGuarded(&CallBody, &call, &result, &fault) && !call.threw) {
        g_process.exitCode = result;
    } else {
        PXSys_ExceptionFilter(&fault);
        g_process.exitCode = -1;
    }

    if (g_process.exceptionRecorded) {
        const plat::FaultRecord& e = g_process.exception;
        using ull = unsigned long long;
        PXSys_Print("ERR: Unhandled Exception %08x, Flags=%08x, Address=%08llx\n", e.code, e.flags, ull(e.address));
        PXSys_Print("ERR: Ebp=%08llx, Eip=%08llx, SegCs=%08llx, EFlags=%08llx, Esp=%08llx, SegSs=%08llx\n",
                    ull(e.rbp), ull(e.rip), ull(e.cs), ull(e.eflags), ull(e.rsp), ull(e.ss));
        PXSys_Print("ERR: Edi=%08llx, Esi=%08llx, Ebx=%08llx, Edx=%08llx, Ecx=%08llx, Eax=%08llx\n", ull(e.rdi),
                    ull(e.rsi), ull(e.rbx), ull(e.rdx), ull(e.rcx), ull(e.rax));
    }

    if (g_process.mainThreadEvent)
        g_process.mainThreadEvent->Set();
    return 0;
}

int32_t PXSys_ExceptionFilter(const plat::FaultRecord* fault)
{
    if (fault)
        g_process.exception = *fault;
    g_process.exceptionRecorded = 1;
    return 1;
}

int32_t PXSys_RunMain(const char* commandLine, tPXInstance instance)
{
    if (!getcwd(g_process.startDirectory, sizeof g_process.startDirectory))
        g_process.startDirectory[0] = '\0';
    g_process.instance = instance;
    g_process.commandLineCopy[0] = '\0';
    if (commandLine && std::strlen(commandLine) < sizeof g_process.commandLineCopy)
        std::snprintf(g_process.commandLineCopy, sizeof g_process.commandLineCopy, "%s", commandLine);
    PXSys_SetCommandLine(commandLine);
    // The locality stays unchosen until the language is picked.
    PXSys_SetLocality(-1);

    TWMain_PreStart();
    PXFile_SetupFileSystems();
    if (!PXConfig_Load()) {
        // Started from another folder, or one it cannot read: nothing it
        // needs would be found, so say which file is missing, and where.
        char text[sizeof g_process.startDirectory + 96];
        std::snprintf(text, sizeof text, "Cannot read \"px.reg\" in %s. Start the game from its data folder.",
                      g_process.startDirectory);
        plat::MessageBox(text, "Error");
        return 1;
    }
    KSWinMain_ReadRunOptions();

    if (PXConfig_GetInt("StandAlone", 1) == 0) {
        const int32_t result = TWMain_Run();
        tPXInput::Delete();  // the game's input goes with its run
        return result;
    }

    PXSys_StartPlatform(instance);
    const int32_t result = TWMain_Run();

    PXScreen_ReleaseRenderTargetCopy();
    PXSaveWorker_Stop();
    PXSys_Shutdown();
    PXConfig_ClearBasePath();
    PXSys_ReleaseProductMutex();
    return result;
}

void KSWinMain_ReadRunOptions()
{
    // "-frames N" ends the frame loop after N frames; "-screenshot path"
    // writes the last of them to a .bmp first (tests and tools); "-course
    // name" loads that course at once; "-frametime ms" counts every frame as
    // that long, whatever the clock says (captures that must not depend on
    // the machine's speed).
    uint32_t frames = 0;
    const char* screenshot = nullptr;
    const int32_t count = PXSys_GetArgCount();
    for (int32_t i = 0; i + 1 < count; ++i) {
        const char* arg = PXSys_GetArg(i);
        if (std::strcmp(arg, "-frames") == 0)
            frames = uint32_t(std::strtoul(PXSys_GetArg(i + 1), nullptr, 10));
        else if (std::strcmp(arg, "-screenshot") == 0)
            screenshot = PXSys_GetArg(i + 1);
        else if (std::strcmp(arg, "-course") == 0)
            TWMain_SetRunCourse(PXSys_GetArg(i + 1));
        else if (std::strcmp(arg, "-frametime") == 0)
            TWMain_SetFixedFrameTime(uint32_t(std::strtoul(PXSys_GetArg(i + 1), nullptr, 10)));
    }
    if (screenshot && frames == 0)
        frames = 1;
    TWMain_SetFrameLimit(frames, screenshot);
}

const char* PXSys_GetStartDirectory()
{
    return g_process.startDirectory;
}

const char* PXSys_GetCommandLineCopy()
{
    return g_process.commandLineCopy;
}

tPXInstance PXSys_GetInstance()
{
    return g_process.instance;
}

bool PXSys_ExceptionRecorded()
{
    return g_process.exceptionRecorded != 0;
}

const plat::FaultRecord& PXSys_GetExceptionRecord()
{
    return g_process.exception;
}

void PXSys_SetMainBody(tPXSysMainBody body)
{
    g_mainBody = body;
}
