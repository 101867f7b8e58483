/*
** plat_threads.cpp: threads, events, waiting and sleeping.
**
** A thread handle wraps a pthread and a "done" flag set when the thread's
** routine returns; waiting on it waits for that flag (with a time limit when
** asked) and then joins. Closing the handle of a running thread detaches it:
** the thread keeps its own reference to the record until it ends. An event
** is a flag under a mutex and condition variable; an auto-reset event is
** taken back by the one wait it releases.
*/
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <pthread.h>

#include "plat_internal.h"

namespace {

struct PlatThread : PlatObject {
    static constexpr uint32_t KIND = PLAT_KIND_THREAD;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool claimed = false; /* joined or detached */
    pthread_t tid{};
    LPTHREAD_START_ROUTINE start = nullptr;
    void *param = nullptr;
    DWORD exitCode = 0;
    PlatThread() : PlatObject(KIND) {}
    ~PlatThread() override
    {
        if (!claimed)
            pthread_detach(tid);
    }
};

struct PlatEvent : PlatObject {
    static constexpr uint32_t KIND = PLAT_KIND_EVENT;
    std::mutex lock;
    std::condition_variable changed;
    bool manualReset;
    bool signalled;
    PlatEvent(bool manual, bool initial) : PlatObject(KIND), manualReset(manual), signalled(initial) {}
};

void *ThreadMain(void *arg)
{
    auto *self = static_cast<std::shared_ptr<PlatThread> *>(arg);
    std::shared_ptr<PlatThread> thread = std::move(*self);
    delete self;
    DWORD code = thread->start(thread->param);
    {
        std::lock_guard<std::mutex> guard(thread->lock);
        thread->exitCode = code;
        thread->done = true;
    }
    thread->ended.notify_all();
    return nullptr;
}

/* Waits on cv until ready() holds or the time is up; true when it holds. */
template <class Ready>
bool WaitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &held, DWORD ms, Ready ready)
{
    if (ms == INFINITE) {
        cv.wait(held, ready);
        return true;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return cv.wait_until(held, until, ready);
}

DWORD WaitThread(const std::shared_ptr<PlatThread> &thread, DWORD ms)
{
    std::unique_lock<std::mutex> held(thread->lock);
    if (pthread_equal(thread->tid, pthread_self()))
        return WAIT_FAILED; /* a thread never ends while it waits for itself */
    if (!WaitFor(thread->ended, held, ms, [&] { return thread->done; }))
        return WAIT_TIMEOUT;
    if (!thread->claimed) {
        thread->claimed = true;
        held.unlock();
        pthread_join(thread->tid, nullptr);
    }
    return WAIT_OBJECT_0;
}

DWORD WaitEvent(const std::shared_ptr<PlatEvent> &event, DWORD ms)
{
    std::unique_lock<std::mutex> held(event->lock);
    if (!WaitFor(event->changed, held, ms, [&] { return event->signalled; }))
        return WAIT_TIMEOUT;
    if (!event->manualReset)
        event->signalled = false;
    return WAIT_OBJECT_0;
}

} // namespace

HANDLE CreateThread(void *security, size_t stackSize, LPTHREAD_START_ROUTINE start, void *param,
                    DWORD flags, DWORD *threadId)
{
    (void)security;
    static std::atomic<DWORD> nextThreadId{1};
    if (threadId != nullptr)
        *threadId = 0;
    if (start == nullptr || flags != 0) /* no suspended start here */
        return nullptr;
    std::shared_ptr<PlatThread> thread;
    std::shared_ptr<PlatThread> *forThread = nullptr;
    try {
        thread = std::make_shared<PlatThread>();
        forThread = new std::shared_ptr<PlatThread>(thread);
    } catch (...) {
        return nullptr;
    }
    thread->start = start;
    thread->param = param;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    const size_t stackMin = static_cast<size_t>(PTHREAD_STACK_MIN);
    if (stackSize > 0)
        pthread_attr_setstacksize(&attr, stackSize < stackMin ? stackMin : stackSize);
    int rc;
    {
        /* tid is written before the thread can read the record. */
        std::lock_guard<std::mutex> guard(thread->lock);
        rc = pthread_create(&thread->tid, &attr, ThreadMain, forThread);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete forThread;
        thread->claimed = true; /* nothing to join */
        return nullptr;
    }
    HANDLE h = plat_AddHandle(thread);
    if (h == nullptr)
        return nullptr; /* the thread runs on, detached when its record goes */
    if (threadId != nullptr)
        *threadId = nextThreadId++;
    return h;
}

BOOL plat_CloseThread(HANDLE handle)
{
    auto thread = plat_Take<PlatThread>(handle);
    if (!thread)
        return FALSE;
    std::unique_lock<std::mutex> held(thread->lock);
    if (!thread->claimed) {
        thread->claimed = true;
        if (thread->done) {
            held.unlock();
            pthread_join(thread->tid, nullptr);
        } else {
            pthread_detach(thread->tid);
        }
    }
    return TRUE;
}

HANDLE CreateEventA(void *security, BOOL manualReset, BOOL initialState, const char *name)
{
    (void)security;
    if (name != nullptr) /* named (shared) events are not kept */
        return nullptr;
    try {
        return plat_AddHandle(std::make_shared<PlatEvent>(manualReset != 0, initialState != 0));
    } catch (...) {
        return nullptr;
    }
}

BOOL SetEvent(HANDLE handle)
{
    auto event = plat_Find<PlatEvent>(handle);
    if (!event)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(event->lock);
        event->signalled = true;
    }
    event->changed.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    auto event = plat_Find<PlatEvent>(handle);
    if (!event)
        return FALSE;
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = false;
    return TRUE;
}

BOOL plat_CloseEvent(HANDLE handle)
{
    return plat_Take<PlatEvent>(handle) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    if (auto thread = plat_Find<PlatThread>(object))
        return WaitThread(thread, milliseconds);
    if (auto event = plat_Find<PlatEvent>(object))
        return WaitEvent(event, milliseconds);
    return WAIT_FAILED;
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == INFINITE) {
        for (;;)
            pause();
    }
    struct timespec left{static_cast<time_t>(milliseconds / 1000),
                         static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

/* ---- critical sections: recursive mutexes, as Windows's are re-entrant ---- */

static_assert(sizeof(CRITICAL_SECTION) == 40, "the hosts' queue headers embed 40 bytes");

void InitializeCriticalSection(CRITICAL_SECTION *section)
{
    if (section == nullptr)
        return;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void EnterCriticalSection(CRITICAL_SECTION *section)
{
    if (section != nullptr)
        pthread_mutex_lock(&section->mutex);
}

void LeaveCriticalSection(CRITICAL_SECTION *section)
{
    if (section != nullptr)
        pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(CRITICAL_SECTION *section)
{
    if (section != nullptr)
        pthread_mutex_destroy(&section->mutex);
}
