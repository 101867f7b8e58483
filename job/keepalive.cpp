/*
** keepalive.cpp: the keep-alive thread.
**
** While a job runs, a second thread wakes once a second, takes outputLock and
** counts a tick; when the keep-alive is active (keepAliveState 0) and 20
** ticks have passed since its last write, it writes the printer's keep-alive
** command through job_WritePrinter. Ticks are counted while the keep-alive is
** suspended too, so the first command after a long suspension follows within
** a second of its end. The thread sleeps on an event, so stopping it at job
** end wakes it at once; tests replace the clock by ticks they drive.
*/
#include <atomic>

#include "job.h"
#include "jobint.h"

int32_t keepAliveState = -1;

namespace {

constexpr DWORD TICK_MS = 1000;
constexpr DWORD DRIVE_TIMEOUT_MS = 5000;

struct KeepAlive {
    HANDLE thread;
    HANDLE wake;        /* stop, or a driven tick */
    HANDLE tickDone;    /* a driven tick has been counted */
    std::atomic<int32_t> stop;
    int32_t ticks;
    int32_t running;
};
KeepAlive keepAlive;
std::atomic<int32_t> manualTicks{0};

void CountTick() {
    EnterCriticalSection(&outputLock);
    keepAlive.ticks++;
    if (keepAliveState != -1 && keepAlive.ticks >= KEEPALIVE_TICKS) {
        job_WritePrinter(KEEPALIVE_COMMAND, sizeof KEEPALIVE_COMMAND, WRITE_KEEPALIVE);
        OutputDebugStringA("thread dummy");
        keepAlive.ticks = 0;
    }
    LeaveCriticalSection(&outputLock);
}

DWORD job_KeepAliveThread(void *) {
    for (;;) {
        const DWORD waited = WaitForSingleObject(keepAlive.wake, manualTicks ? INFINITE : TICK_MS);
        if (keepAlive.stop) break;
        if (manualTicks) {
            if (waited == WAIT_OBJECT_0) {
                CountTick();
                SetEvent(keepAlive.tickDone);
            }
        } else if (waited == WAIT_TIMEOUT) {
            CountTick();
        }
    }
    return 0;
}

}  // namespace

void job_SetKeepAliveState(int32_t state) {
    if (!keepAlive.running) {
        keepAliveState = state;
        return;
    }
    EnterCriticalSection(&outputLock);
    keepAliveState = state;
    LeaveCriticalSection(&outputLock);
}

int job_StartKeepAlive(void) {
    keepAlive.stop = 0;
    keepAlive.ticks = 0;
    keepAlive.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    keepAlive.tickDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!keepAlive.wake || !keepAlive.tickDone) {
        job_StopKeepAlive();
        return 0;
    }
    keepAlive.thread = CreateThread(nullptr, 0, job_KeepAliveThread, nullptr, 0, nullptr);
    keepAlive.running = keepAlive.thread != nullptr;
    return keepAlive.running;
}

void job_StopKeepAlive(void) {
    if (keepAlive.thread) {
        keepAlive.stop = 1;
        SetEvent(keepAlive.wake);
        WaitForSingleObject(keepAlive.thread, INFINITE);
        CloseHandle(keepAlive.thread);
    }
    if (keepAlive.wake) CloseHandle(keepAlive.wake);
    if (keepAlive.tickDone) CloseHandle(keepAlive.tickDone);
    keepAlive.thread = keepAlive.wake = keepAlive.tickDone = nullptr;
    keepAlive.stop = 0;
    keepAlive.ticks = 0;
    keepAlive.running = 0;
}

void job_SetManualTicks(int on) { manualTicks = on ? 1 : 0; }

/* Each driven tick is counted before the next is released. */
void job_DriveTicks(int ticks) {
    if (!manualTicks || !keepAlive.running) return;
    for (int i = 0; i < ticks; i++) {
        SetEvent(keepAlive.wake);
        if (WaitForSingleObject(keepAlive.tickDone, DRIVE_TIMEOUT_MS) != WAIT_OBJECT_0) return;
    }
}
