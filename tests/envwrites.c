// Preloaded into the program: makes every environment write after a second
// thread has started fail the run. getenv holds no lock, so a write while
// another thread reads (fontconfig and expat do, at start) can crash it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int threads(void)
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

static void check(const char *call, const char *name)
{
    const int count = threads();
    if (count == 1)
        return;
    char message[512];
    int length = snprintf(message, sizeof message,
        "envwrites: %s(%s) while %d threads run\n", call, name ? name : "", count);
    if (length > 0)
        write(STDERR_FILENO, message, (size_t)length < sizeof message ? (size_t)length : sizeof message - 1);
    _exit(86);
}

int setenv(const char *name, const char *value, int overwrite)
{
    check("setenv", name);
    int (*real)(const char *, const char *, int) = dlsym(RTLD_NEXT, "setenv");
    return real(name, value, overwrite);
}

int unsetenv(const char *name)
{
    check("unsetenv", name);
    int (*real)(const char *) = dlsym(RTLD_NEXT, "unsetenv");
    return real(name);
}

int putenv(char *string)
{
    check("putenv", string);
    int (*real)(char *) = dlsym(RTLD_NEXT, "putenv");
    return real(string);
}

int clearenv(void)
{
    check("clearenv", NULL);
    int (*real)(void) = dlsym(RTLD_NEXT, "clearenv");
    return real();
}
