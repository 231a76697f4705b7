// Defaults every test program, and the game in a sanitizer build, sets up
// before main.

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
namespace {
// Under the sanitizers, Mesa's software rasteriser draws on the calling
// thread: its worker threads are not instrumented, and the leak checker's
// stop-the-world pass can fault on them at exit.
const bool g_singleThreadedRasteriser = [] {
    setenv("LP_NUM_THREADS", "0", 0);
    return true;
}();
}  // namespace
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
           // loads, also uninstrumented.
           "race:libopenal.so\n"
           "race:libpulse\n"
           "mutex:libpulse\n";
}
#endif
