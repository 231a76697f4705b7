// Defaults every test program, and the game in a sanitizer build, sets up
// before main.

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
namespace {
// Under the sanitizers, Mesa draws on the calling thread and keeps no shader
// cache on disk: its rasteriser and cache-writer threads are not
// instrumented, and the leak checker's stop-the-world pass can fault on a
// thread that is ending while the program exits.
const bool g_driverWithoutThreads = [] {
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    return true;
}();
}  // namespace
#endif

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's record of the thread-local blocks that libraries loaded at
// run time allocate (the GL driver's shader compiler) can hold ranges that
// are no longer, or never were, such blocks with this C library, and the leak
// checker then faults scanning them at exit, after the tests have passed.
// The program's own thread-locals are static and are scanned as before.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

// What those libraries keep until the program ends is theirs: the message
// bus client the window layer loads under a real display holds its buffers
// that way, and so does the GL driver, whose thread-local blocks the checker
// does not scan (above).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:swrast_dri.so\n"
           "leak:libEGL_mesa.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
// The first race ends the program with a report: a run that raced never
// passes, whatever the test itself checked afterwards.
extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1";
}

// Whatever still runs inside the uninstrumented drivers is matched by module
// (a "called_from_lib" rule would abort the run when the windowed driver
// unloads the library).
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n"
           "mutex:swrast_dri.so\n"
           // The audio library's own threads and the sound-server client it
           // loads, also uninstrumented. None of the program's memory is
           // among what they touch: samples reach the library only through
           // the sound layer's own buffers, copied in and out by its
           // instrumented code under its lock, so a race of ours on them
           // still shows on our side.
           "race:libopenal.so\n"
           "race:libpulse\n"
           "mutex:libpulse\n";
}
#endif
