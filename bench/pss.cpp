// pss: the memory that one running process holds, counted as bench/run.sh
// counts it (bench/pss.h says how).
//
//   pss PID [--share-with PID]...
//
// Prints "pss_mib=... kernel_pss_mib=... rss_mib=..."; exits 1 when the
// process is gone, 2 on bad usage. --share-with names a process of the
// benchmark's desktop (a compositor, an X server): it and everything under
// it count as the only other users of the program's pages.

#include "pss.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    pid_t program = 0;
    std::vector<pid_t> shareWith;
    for (int i = 1; i < argc; ++i) {
        char *end = nullptr;
        if (std::strcmp(argv[i], "--share-with") == 0 && i + 1 < argc) {
            const long pid = std::strtol(argv[++i], &end, 10);
            if (pid <= 1 || *end)
                program = -1;
            shareWith.push_back(pid_t(pid));
        } else if (program == 0) {
            const long pid = std::strtol(argv[i], &end, 10);
            program = pid > 1 && !*end ? pid_t(pid) : -1;
        } else {
            program = -1;
        }
    }
    if (program <= 0) {
        std::fputs("usage: pss PID [--share-with PID]...\n", stderr);
        return 2;
    }
    const pss::Memory m = pss::readMemory(program, shareWith);
    if (m.rssMiB < 0) {
        std::fprintf(stderr, "pss: no process %d\n", int(program));
        return 1;
    }
    std::printf("pss_mib=%.2f kernel_pss_mib=%.2f rss_mib=%.2f\n", m.pssMiB, m.kernelPssMiB, m.rssMiB);
    return 0;
}
