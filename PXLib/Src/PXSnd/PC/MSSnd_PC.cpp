#include "PXLib/Src/PXSnd/PC/MSSnd.h"

#include "PXSysServices.h"
#include "Platform/Sound/PlatCueEngine.h"
#include "Platform/Sound/PlatSound.h"

namespace {
tMSSnd_PC* g_platform = nullptr;
tMSSnd_XACT* g_xact = nullptr;
tMSSnd_Vorbis* g_vorbis = nullptr;
tPXThread* g_thread = nullptr;
std::atomic<bool> g_stop{false};
tMSSndMode g_mode = tMSSndMode::Device;
bool g_modeSet = false;
bool (*g_headless)() = nullptr;
bool g_paced = false;
uint32_t g_lastPaced = 0;
uint32_t g_pacedRemainder = 0;

// Renders the mix as far as the engine clock has advanced (headless game).
void Pace()
{
    const uint32_t now = PXSys_GetTime();
    const uint64_t ms = std::min<uint32_t>(PXSys_TimeDiff(g_lastPaced, now), 1000);
    g_lastPaced = now;
    const uint64_t scaled = ms * plat::kSoundOutputRate + g_pacedRemainder;
    g_pacedRemainder = uint32_t(scaled % 1000);
    if (scaled >= 1000)
        plat::SoundRender(nullptr, uint32_t(scaled / 1000));
}

uint32_t ServiceThread(void*)
{
    while (!g_stop.load()) {
        MSSnd_ServicePass();
        if (g_paced)
            Pace();
        PXThread_Sleep(10);
    }
    return 0;
}
}  // namespace

tPXMutex& MSSnd_XACTLock()
{
    static tPXMutex lock("XACT Engine Access Lock");
    return lock;
}

tPXMutex& MSSnd_OggLock()
{
    static tPXMutex lock("HANDLEOGGMUTEX");
    return lock;
}

bool MSSnd_StopRequested()
{
    return g_stop.load();
}

tMSSnd_PC* MSSnd_GetPlatform() { return g_platform; }
tMSSnd_XACT* MSSnd_GetXACT() { return g_xact; }
tMSSnd_Vorbis* MSSnd_GetVorbis() { return g_vorbis; }

void MSSnd_SetMode(tMSSndMode mode)
{
    g_mode = mode;
    g_modeSet = true;
}

void PXSnd_SetHeadlessQuery(bool (*headless)())
{
    g_headless = headless;
}

void MSSnd_Render(int16_t* out, uint32_t frames)
{
    plat::SoundRender(out, frames);
}

void MSSnd_ServicePass()
{
    if (g_xact && MSSnd_XACTLock().Lock(0)) {
        g_xact->Service();
        MSSnd_XACTLock().Unlock();
    }
    if (g_vorbis)
        g_vorbis->BufferPass();
}

void MSSnd_VorbisServicePass()
{
    if (g_vorbis)
        g_vorbis->SetupPass();
}

tPXSnd_Platform* PXSnd_CreatePlatform(tPXSndI* system)
{
    if (!g_platform) {
        tMSSndMode mode = g_mode;
        if (!g_modeSet && g_headless && g_headless())
            mode = tMSSndMode::Paced;
        if (!plat::SoundOpen(mode != tMSSndMode::Device))
            return nullptr;
        g_platform = new tMSSnd_PC;
        g_stop = false;
        g_xact = new tMSSnd_XACT;
        g_vorbis = new tMSSnd_Vorbis;
        g_paced = mode != tMSSndMode::Manual && plat::SoundIsLoopback();
        g_lastPaced = PXSys_GetTime();
        g_pacedRemainder = 0;
        if (mode != tMSSndMode::Manual) {
            g_vorbis->StartThread();
            g_thread = PXThread_Create(&ServiceThread, g_platform, 61440, "MSSnd_PC", -1);
        }
    }
    if (g_xact)
        system->RegisterModule(g_xact);
    if (g_vorbis)
        system->RegisterModule(g_vorbis);
    return g_platform;
}

void tMSSnd_PC::Shutdown()
{
    MSSnd_XACTLock().Lock(1);
    g_stop = true;
    if (g_thread)
        g_thread->WaitAndFree();
    g_thread = nullptr;
    MSSnd_XACTLock().Unlock();
    if (g_xact) {
        g_xact->ShutdownEngine();
        delete g_xact;
        g_xact = nullptr;
    }
    // The stream module sees the stop flag too; its thread ends and the
    // module goes with the platform.
    if (g_vorbis) {
        g_vorbis->StopThread();
        delete g_vorbis;
        g_vorbis = nullptr;
    }
    plat::SoundClose();
    g_platform = nullptr;
}

void tMSSnd_PC::SetGlobalVariable(const char* name, float value)
{
    tPXMutexLock lock(MSSnd_XACTLock());
    if (!g_xact || !g_xact->Engine() || !name)
        return;
    const uint16_t index = g_xact->Engine()->GetGlobalVariableIndex(name);
    if (index != plat::kCueInvalidIndex)
        g_xact->Engine()->SetGlobalVariable(index, value);
}
