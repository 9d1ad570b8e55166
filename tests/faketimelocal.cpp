// Preloaded with libfaketime into the program under test. libfaketime makes
// a named semaphore and shared-memory object per process, to share one clock
// with child processes, and a process that is killed leaves both behind in
// /dev/shm, where a later process with the same ID trips over them. The
// tests share no clock between processes: refused its semaphore, libfaketime
// keeps the clock inside the process, as it does where named semaphores are
// missing, and creates nothing.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>

extern "C" sem_t *sem_open(const char *name, int flags, ...)
{
    static const char prefix[] = "/faketime_sem_";
    if (std::strncmp(name, prefix, sizeof prefix - 1) == 0) {
        errno = ENOSYS;
        return SEM_FAILED;
    }
    using Open = sem_t *(*)(const char *, int, ...);
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "sem_open"));
    if (!(flags & O_CREAT))
        return real(name, flags);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = va_arg(arguments, mode_t);
    const unsigned value = va_arg(arguments, unsigned);
    va_end(arguments);
    return real(name, flags, mode, value);
}
