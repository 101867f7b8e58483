/*
** plat_debug.cpp: debugger output.
**
** OutputDebugStringA goes nowhere unless asked: to standard error when the
** environment has XLRENDER_DEBUG=1, or to the descriptor the host names with
** Plat_SetDebugOutput. Each text ends on its own line.
*/
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "plat_internal.h"

namespace {

constexpr int DEBUG_UNSET = -2;
std::atomic<int> debugFd{DEBUG_UNSET};

int DebugTarget()
{
    int fd = debugFd.load();
    if (fd == DEBUG_UNSET) {
        const char *env = getenv("XLRENDER_DEBUG");
        int chosen = (env != nullptr && strcmp(env, "1") == 0) ? 2 : -1;
        debugFd.compare_exchange_strong(fd, chosen);
        fd = debugFd.load();
    }
    return fd;
}

void WriteAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

} // namespace

void Plat_SetDebugOutput(int fd)
{
    debugFd.store(fd < 0 ? -1 : fd);
}

void OutputDebugStringA(const char *text)
{
    int fd = DebugTarget();
    if (fd < 0 || text == nullptr)
        return;
    size_t n = strlen(text);
    WriteAll(fd, text, n);
    if (n == 0 || text[n - 1] != '\n')
        WriteAll(fd, "\n", 1);
}
