/* Loaded into a test process by thread_census.sh: every thread started in the
 * process is checked for where it came from. A thread started by the graphics
 * driver (its shader compiler, its rasteriser's workers) is not counted; any
 * other (the engine's, the test's own, the window and sound libraries') is,
 * and the first one counted writes one line into $WF_THREAD_CENSUS_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static int driver_frame(const char* path)
{
    static const char* const driver[] = {"dri", "gallium", "LLVM", "libEGL", "libGLX", "libGL.", "libOpenGL",
                                         "libglapi", "mesa", "libvulkan", "libgbm", "libdrm"};
    if (!path)
        return 0;
    for (size_t i = 0; i < sizeof driver / sizeof driver[0]; ++i)
        if (strstr(path, driver[i]))
            return 1;
    return 0;
}

static void note_thread(void)
{
    static int noted;
    void* frames[32];
    int n = backtrace(frames, 32);
    for (int i = 1; i < n; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) && driver_frame(info.dli_fname))
            return;
    }
    if (__atomic_exchange_n(&noted, 1, __ATOMIC_RELAXED))
        return;
    const char* log = getenv("WF_THREAD_CENSUS_LOG");
    if (!log)
        return;
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    const char line[] = "thread\n";
    if (write(fd, line, sizeof line - 1) < 0) {
        /* nothing to do: the census then counts the test as single-threaded */
    }
    close(fd);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    static create_fn real;
    if (!real)
        real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    note_thread();
    return real(thread, attr, start, arg);
}
