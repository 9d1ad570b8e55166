// The memory that a process holds, as the benchmark counts it: Rss and the
// kernel's Pss from /proc/PID/smaps_rollup, and a PSS whose shared pages are
// divided among the benchmark's own processes only.
//
// The kernel divides each shared page among every process on the machine
// that maps it, so on a shared machine the same program's kernel PSS moves
// with whatever else runs there. pssMiB counts sharing among the program,
// its children and the processes given as sharing with it (and everything
// under them) only: the physical frame of each of the program's resident
// pages is read from /proc/PID/pagemap (which shows frame numbers to root
// only), as are those of the others, and each page is charged 1/n for its n
// mappings among them. The shared zero page, which the kernel does not count
// as resident, is left out. Without the right to see frames, pssMiB is -1.

#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pss {

struct Memory {
    double rssMiB = -1;
    double kernelPssMiB = -1;
    double pssMiB = -1; // shared among the benchmark's processes only
};

inline constexpr uint64_t PagePresent = uint64_t(1) << 63;
inline constexpr uint64_t PageFrameMask = (uint64_t(1) << 55) - 1;

// The frame of every resident page of PID, once per mapping of it; empty
// when the process is gone or its frames can't be seen.
inline std::vector<uint64_t> residentFrames(pid_t pid)
{
    std::vector<uint64_t> frames;
    const std::string dir = "/proc/" + std::to_string(pid);
    FILE *maps = std::fopen((dir + "/maps").c_str(), "r");
    if (!maps)
        return frames;
    const int pagemap = open((dir + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    const uint64_t pageSize = uint64_t(sysconf(_SC_PAGESIZE));
    std::vector<uint64_t> entries(4096);
    char line[4096];
    while (pagemap >= 0 && std::fgets(line, sizeof line, maps)) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line, "%llx-%llx", &from, &to) != 2)
            continue;
        // Not mapped through the page tables; the kernel counts none of it.
        if (std::strstr(line, "[vsyscall]"))
            continue;
        for (uint64_t page = from / pageSize; page < to / pageSize;) {
            const size_t n = size_t(std::min<uint64_t>(entries.size(), to / pageSize - page));
            const ssize_t got = pread(pagemap, entries.data(), n * sizeof(uint64_t),
                                      off_t(page * sizeof(uint64_t)));
            if (got <= 0)
                break;
            const size_t read = size_t(got) / sizeof(uint64_t);
            for (size_t i = 0; i < read; ++i) {
                if (entries[i] & PagePresent)
                    frames.push_back(entries[i] & PageFrameMask);
            }
            page += read;
        }
    }
    if (pagemap >= 0)
        ::close(pagemap);
    std::fclose(maps);
    return frames;
}

// The frame of the shared zero page, which every untouched anonymous page
// read from maps; 0 when frames can't be seen.
inline uint64_t zeroPageFrame()
{
    static uint64_t frame = [] {
        const long pageSize = sysconf(_SC_PAGESIZE);
        void *page = mmap(nullptr, size_t(pageSize), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return uint64_t(0);
        volatile const char *touch = static_cast<const char *>(page);
        (void)*touch;
        uint64_t entry = 0, found = 0;
        const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        if (pagemap >= 0
            && pread(pagemap, &entry, sizeof entry,
                     off_t(uintptr_t(page) / uintptr_t(pageSize) * sizeof entry))
                == ssize_t(sizeof entry)
            && (entry & PagePresent))
            found = entry & PageFrameMask;
        if (pagemap >= 0)
            ::close(pagemap);
        munmap(page, size_t(pageSize));
        return found;
    }();
    return frame;
}

// Every process under ROOT, ROOT included.
inline void addTree(pid_t root, std::set<pid_t> &into)
{
    std::vector<std::pair<pid_t, pid_t>> parents; // (pid, parent)
    if (DIR *proc = opendir("/proc")) {
        while (dirent *e = readdir(proc)) {
            char *end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (pid <= 0 || *end)
                continue;
            const std::string stat = "/proc/" + std::string(e->d_name) + "/stat";
            FILE *f = std::fopen(stat.c_str(), "r");
            if (!f)
                continue;
            char buf[1024];
            const size_t got = std::fread(buf, 1, sizeof buf - 1, f);
            std::fclose(f);
            buf[got] = 0;
            // The command name may hold spaces and parentheses; the fields
            // after it start at the last ')'.
            const char *close = std::strrchr(buf, ')');
            int parent = 0;
            if (close && std::sscanf(close + 1, " %*c %d", &parent) == 1)
                parents.emplace_back(pid_t(pid), pid_t(parent));
        }
        closedir(proc);
    }
    into.insert(root);
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[pid, parent] : parents) {
            if (into.count(parent) && into.insert(pid).second)
                grew = true;
        }
    }
}

// The program's PSS with its pages' sharing counted among the program, its
// own children and the processes under SHAREWITH only, in MiB; -1 when the
// frames can't be seen.
inline double benchmarkPssMiB(pid_t program, const std::vector<pid_t> &shareWith)
{
    const uint64_t zero = zeroPageFrame();
    if (zero == 0)
        return -1;
    std::set<pid_t> others;
    addTree(program, others);
    for (pid_t root : shareWith)
        addTree(root, others);
    others.erase(program);

    const std::vector<uint64_t> own = residentFrames(program);
    if (own.empty())
        return -1;
    std::unordered_map<uint64_t, uint32_t> mappings;
    mappings.reserve(own.size() * 4);
    for (uint64_t frame : own)
        ++mappings[frame];
    for (pid_t pid : others) {
        for (uint64_t frame : residentFrames(pid)) {
            auto it = mappings.find(frame);
            if (it != mappings.end())
                ++it->second;
        }
    }
    double pages = 0;
    for (uint64_t frame : own) {
        if (frame != zero)
            pages += 1.0 / mappings[frame];
    }
    return pages * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

inline Memory readMemory(pid_t pid, const std::vector<pid_t> &shareWith)
{
    Memory m;
    const std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return m;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long kb = 0;
        if (std::sscanf(line, "Rss: %ld kB", &kb) == 1)
            m.rssMiB = double(kb) / 1024;
        else if (std::sscanf(line, "Pss: %ld kB", &kb) == 1)
            m.kernelPssMiB = double(kb) / 1024;
    }
    std::fclose(f);
    m.pssMiB = benchmarkPssMiB(pid, shareWith);
    return m;
}

} // namespace pss
