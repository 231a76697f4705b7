// Defaults the sanitizer runtimes read at start-up in every test program.

#if defined(__SANITIZE_THREAD__)
// Mesa's software rasteriser runs its own worker threads with
// synchronisation the race detector cannot see (the driver is not
// instrumented). Matched by module: a "called_from_lib" rule would abort
// the run when the windowed driver unloads the library.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n"
           "mutex:swrast_dri.so\n";
}
#endif
