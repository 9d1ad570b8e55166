// Preloaded into the program: makes every environment write after a second
// thread has started fail the run. getenv holds no lock, so a write while
// another thread reads (fontconfig and expat do, at start) can crash it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

int threads()
{
    char buffer[4096];
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t length = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (length <= 0)
        return -1;
    buffer[length] = '\0';
    const char *line = strstr(buffer, "\nThreads:");
    return line ? atoi(line + 9) : -1;
}

void check(const char *call, const char *name)
{
    const int count = threads();
    if (count == 1)
        return;
    char message[512];
    int length = snprintf(message, sizeof message, "envwrites: %s(%s) while %d threads run\n", call,
        name ? name : "", count);
    if (length > 0)
        write(STDERR_FILENO, message, std::min(size_t(length), sizeof message - 1));
    _exit(86);
}

template<typename Function> Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int setenv(const char *name, const char *value, int overwrite) noexcept
{
    check("setenv", name);
    return real<int (*)(const char *, const char *, int)>("setenv")(name, value, overwrite);
}

int unsetenv(const char *name) noexcept
{
    check("unsetenv", name);
    return real<int (*)(const char *)>("unsetenv")(name);
}

int putenv(char *string) noexcept
{
    check("putenv", string);
    return real<int (*)(char *)>("putenv")(string);
}

int clearenv() noexcept
{
    check("clearenv", nullptr);
    return real<int (*)()>("clearenv")();
}

} // extern "C"
