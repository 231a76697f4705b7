// Defaults the sanitizer runtimes read at start-up in every test program.

#if defined(__SANITIZE_THREAD__)
// Mesa's software rasteriser runs its own worker threads with
// synchronisation the race detector cannot see (the driver is not
// instrumented).
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:swrast_dri.so\n"
           "race:swrast_dri.so\n";
}
#endif
