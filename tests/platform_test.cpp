/*
** platform_test.cpp: the POSIX platform layer under the renderer's Windows
** calls: files and temporary names, threads and events, the spooler, module
** paths and libraries, the string resources, the message box, disk space and
** debugger output.
*/
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/plathost.h"
#include "support/host_tempdir.h"

namespace {

/* Sets an environment variable for the test's life, restoring it after. */
class ScopedEnv {
public:
    // A null value unsets the variable. Guards on the same name may be nested: they are destroyed
    // in reverse order, so the outermost one puts back the first value.
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        // The old value is copied before setenv or unsetenv runs, because either may make the
        // pointer from getenv invalid.
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    // Tells a variable that was unset from one set to an empty string, since old_ is empty in both
    // cases.
    bool had_ = false;
};

// Returns the string resource for the current locale, or a marker text that no test expects when
// the count or the terminator is wrong.
std::u16string loadString(unsigned id, int max = 512)
{
    // Filled with a nonzero value, so a terminator that was never written is noticed instead of
    // being found there by chance.
    std::vector<WCHAR> buffer(static_cast<size_t>(max) + 1, 0x7777);
    int n = LoadStringW(nullptr, id, buffer.data(), max);
    if (n < 0 || n >= max || buffer[static_cast<size_t>(n)] != 0)
        return u"<bad terminator or count>";
    return std::u16string(buffer.data(), static_cast<size_t>(n));
}

/* ---- files and temporary names ---- */

TEST(PlatformTempFiles, TempPathEndsInSlashAndFollowsTmpdir)
{
    HostTempDir dir;
    ScopedEnv env("TMPDIR", dir.path().c_str());
    char buffer[MAX_PATH];
    DWORD n = GetTempPathA(sizeof buffer, buffer);
    EXPECT_EQ(std::string(buffer), dir.path() + "/");
    // On success the count leaves the terminator out; when the buffer is too small it includes it,
    // hence size + 1 here and size + 2 below.
    EXPECT_EQ(n, dir.path().size() + 1);
    /* Too small: the size needed, terminator included. */
    EXPECT_EQ(GetTempPathA(3, buffer), dir.path().size() + 2);
    // Hides the first guard's value. A relative TMPDIR is passed over in favour of /tmp/.
    ScopedEnv relative("TMPDIR", "not/absolute");
    GetTempPathA(sizeof buffer, buffer);
    EXPECT_STREQ(buffer, "/tmp/");
}

TEST(PlatformTempFiles, NamesAreCreatedExclusivelyPrivateAndWithTheWholePrefix)
{
    HostTempDir dir;
    std::set<std::string> names;
    // "Mord" comes twice to show that the same folder and prefix give a new name each time.
    // Windows itself would keep only three characters of a prefix; here the whole of it must
    // survive.
    for (const char *prefix : {"Mord", "ZOVIRIR", "Mord"}) {
        char name[MAX_PATH];
        ASSERT_NE(GetTempFileNameA((dir.path() + "/").c_str(), prefix, 0, name), 0u);
        std::string s = name;
        // Drops the folder and the slash after it, leaving the bare file name.
        std::string base = s.substr(dir.path().size() + 1);
        EXPECT_EQ(base.rfind(prefix, 0), 0u) << base;
        // Six characters that make the name unique and four for ".tmp": "Mord" gives 14 in all and
        // "ZOVIRIR" 17.
        EXPECT_EQ(base.size(), strlen(prefix) + 6 + 4) << base;
        EXPECT_EQ(base.substr(base.size() - 4), ".tmp");
        EXPECT_EQ(host_FileMode(s), 0600);
        EXPECT_TRUE(names.insert(s).second) << "name reused: " << s;
    }
    /* A folder without its trailing slash gets one. */
    char name[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(dir.path().c_str(), "Mord", 0, name), 0u);
    EXPECT_EQ(std::string(name).rfind(dir.path() + "/Mord", 0), 0u);
}

TEST(PlatformTempFiles, RefusesUniqueNumbersPrefixesWithSlashesAndLongNames)
{
    HostTempDir dir;
    char name[MAX_PATH];
    // Windows would build the name from a nonzero number without creating the file; this layer
    // refuses such a call.
    EXPECT_EQ(GetTempFileNameA(dir.path().c_str(), "Mord", 7, name), 0u);
    // A slash in the prefix could lead out of the folder that was asked for.
    EXPECT_EQ(GetTempFileNameA(dir.path().c_str(), "../x", 0, name), 0u);
    std::string longPath = "/" + std::string(MAX_PATH, 'a');
    EXPECT_EQ(GetTempFileNameA(longPath.c_str(), "Mord", 0, name), 0u);
    /* 256 bytes with the terminator at most: a name of 256 characters is refused. */
    std::string deep = dir.path() + "/" + std::string(255 - dir.path().size() - 1 - 14, 'd');
    // The folder's path is 241 characters long. A slash and the 14 characters of a "Mord" name
    // make 256, one too many, while "Mor" makes 255 and just fits with its terminator.
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    EXPECT_EQ(GetTempFileNameA(deep.c_str(), "Mord", 0, name), 0u);   /* 256 characters */
    EXPECT_NE(GetTempFileNameA(deep.c_str(), "Mor", 0, name), 0u);    /* 255 */
    EXPECT_EQ(strlen(name), 255u);
    EXPECT_EQ(GetTempFileNameA("/nonexistent-folder-xl/", "Mord", 0, name), 0u);
    // A failed call leaves an empty name, not a half-built path that a caller might go on to use.
    EXPECT_STREQ(name, "");
}

TEST(PlatformFiles, NewFilesArePrivateAndReadWriteSeekSizeWork)
{
    HostTempDir dir;
    std::string path = dir.file("data.bin");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(host_FileMode(path), 0600);
    // The bytes step by 7 and repeat only after 256, so a read from a slightly wrong offset would
    // not match.
    std::vector<uint8_t> data(200000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
    EXPECT_EQ(n, data.size());
    EXPECT_EQ(GetFileSize(h, nullptr), data.size());
    // Starts at a value that cannot be the answer, to show that the high half is written even when
    // it is zero.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(h, &high), data.size());
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(SetFilePointer(h, 100, nullptr, FILE_BEGIN), 100u);
    std::vector<uint8_t> back(50);
    ASSERT_TRUE(ReadFile(h, back.data(), 50, &n, nullptr));
    EXPECT_EQ(n, 50u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 100));
    // Ten bytes before the end, so the read of 50 that follows can get only 10.
    EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_END), data.size() - 10);
    ASSERT_TRUE(ReadFile(h, back.data(), 50, &n, nullptr));
    EXPECT_EQ(n, 10u); /* end of file: a short read that succeeds */
    // The short read left the position at the end, so this lands at 200005: moving past the end is
    // allowed.
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_CURRENT), data.size() + 5);
    // A position before the start of the file is refused.
    EXPECT_EQ(SetFilePointer(h, -1000000, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_TRUE(CloseHandle(h));
    /* The handle is gone: every call on it fails. */
    EXPECT_FALSE(ReadFile(h, back.data(), 1, &n, nullptr));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(host_FileExists(path));
    // The second delete finds nothing and must say so.
    EXPECT_FALSE(DeleteFileA(path.c_str()));
}

TEST(PlatformFiles, DispositionsAsOnWindows)
{
    HostTempDir dir;
    std::string path = dir.file("f");
    // Opens the same path each time, so the result depends on the disposition and on what the
    // earlier steps left behind.
    auto open = [&](DWORD disposition) {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, 0,
                           nullptr);
    };
    // The file does not exist yet, and OPEN_EXISTING must not create it.
    EXPECT_EQ(open(OPEN_EXISTING), INVALID_HANDLE_VALUE);
    HANDLE h = open(OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n;
    WriteFile(h, "abc", 3, &n, nullptr);
    CloseHandle(h);
    // OPEN_ALWAYS has made the file by now, so CREATE_NEW has to fail.
    EXPECT_EQ(open(CREATE_NEW), INVALID_HANDLE_VALUE);
    h = open(OPEN_EXISTING);
    // The three bytes are still there: opening an existing file does not cut it.
    EXPECT_EQ(GetFileSize(h, nullptr), 3u);
    CloseHandle(h);
    h = open(CREATE_ALWAYS);
    // CREATE_ALWAYS empties a file that is already there.
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
    // A disposition outside the four used above is refused, and so, in the next call, is an open
    // that asks for neither reading nor writing.
    EXPECT_EQ(open(5), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST(PlatformFiles, NeverFollowsALinkNorOpensANonRegularFile)
{
    HostTempDir dir;
    std::string target = dir.file("target"), link = dir.file("link");
    ASSERT_TRUE(host_WriteFile(target, {1, 2, 3}));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Each disposition is tried, because those that create or empty a file could harm the target
    // if the link were followed.
    for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, CREATE_NEW}) {
        HANDLE h = CreateFileA(link.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                               0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "disposition " << disposition;
    }
    EXPECT_EQ(host_ReadFile(target), (std::vector<uint8_t>{1, 2, 3})); /* not truncated */
    /* A pipe is refused at once, not waited on. */
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A plain blocking open of a pipe for reading waits for a writer. None ever comes here, so the
    // test would hang.
    EXPECT_EQ(CreateFileA(fifo.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    /* DeleteFileA removes the link, never its target, and no folder. */
    EXPECT_TRUE(DeleteFileA(link.c_str()));
    EXPECT_TRUE(host_FileExists(target));
    EXPECT_FALSE(DeleteFileA(dir.path().c_str()));
}

// Handles are values a caller can get wrong, so each call must recognise a bad one and report
// failure instead of following it as a pointer.
TEST(PlatformFiles, MadeUpHandlesAreRefused)
{
    // The last two differ in kind: 0x1234 is an arbitrary number, while the address of the vector
    // is readable memory that simply is no handle.
    std::vector<HANDLE> handles = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1234),
                                   reinterpret_cast<HANDLE>(&handles)};
    for (HANDLE h : handles) {
        DWORD n;
        char c;
        EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
        EXPECT_FALSE(WriteFile(h, &c, 1, &n, nullptr));
        EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_FALSE(ClosePrinter(h));
        EXPECT_FALSE(FreeLibrary(h));
    }
}

/* ---- threads, events and critical sections ---- */

TEST(PlatformEvents, ManualResetStaysSetAutoResetReleasesOneWait)
{
    // The second argument chooses manual reset and the third the initial state, so this event
    // starts unset and the automatic one below starts set.
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    // The same wait again: a manual-reset event is not used up by a wait and stays set until
    // ResetEvent.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0); /* initially set */
    // The wait before this one took the signal, so nothing is left for a second.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(automatic));
    // The event is already set, so even an endless wait returns at once.
    EXPECT_EQ(WaitForSingleObject(automatic, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    // Events with a name are not supported, and the call fails rather than returning an unnamed
    // one.
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "named"), nullptr);
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(automatic));
    EXPECT_FALSE(SetEvent(manual));
}

TEST(PlatformEvents, TimedWaitTimesOutAndASetFromAnotherThreadWakesAtOnce)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
    auto waited = std::chrono::steady_clock::now() - t0;
    // Five milliseconds of slack below the 50 asked for, so that rounding in the timers does not
    // fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    // If this thread sets the event before the main thread waits, the result is the same, because
    // an auto-reset event stays set until a wait takes it.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(event);
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    // Far below the 10 seconds of the wait, so a wake-up that came only from the timeout would be
    // caught, yet wide enough for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // Joined before the handle is closed, so SetEvent is sure to have finished with it.
    setter.join();
    CloseHandle(event);
}

// Shared by a test and its thread: go holds the thread back until the test lets it run, and ran
// counts finished runs. The counter is atomic because one of the tests polls it while the thread
// is running.
struct ThreadProbe {
    HANDLE go;
    std::atomic<int> ran{0};
};

DWORD probeThread(void *param)
{
    auto *probe = static_cast<ThreadProbe *>(param);
    // Parks the thread, so a test can look at its handle while it is certain to be alive.
    WaitForSingleObject(probe->go, INFINITE);
    probe->ran++;
    return 7;
}

TEST(PlatformThreads, AThreadHandleIsSignalledWhenTheThreadEnds)
{
    ThreadProbe probe;
    probe.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, probeThread, &probe, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // The thread is still waiting on go, so its handle must not be signalled and ran must still be
    // 0.
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    EXPECT_EQ(probe.ran.load(), 0);
    SetEvent(probe.go);
    // The handle is signalled only once the thread function has returned, so the count can be
    // checked straight after.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(probe.ran.load(), 1);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0); /* stays signalled */
    EXPECT_TRUE(CloseHandle(thread));
    // A missing start function and a nonzero creation flag are both refused, and no thread is
    // started.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(CreateThread(nullptr, 0, probeThread, &probe, 4 /* suspended */, nullptr), nullptr);
    CloseHandle(probe.go);
}

TEST(PlatformThreads, ClosingARunningThreadLetsItFinish)
{
    // Static because nothing joins this thread: if the polling below gives up, the thread may
    // still use the probe after the test has returned.
    static ThreadProbe probe;
    probe.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 64 * 1024, probeThread, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Closing the handle gives up only the means of waiting for the thread; the thread itself is
    // still parked on go and must go on to run.
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(probe.go);
    // With the handle gone there is nothing to wait on, so the count is polled, for about a second
    // at most.
    for (int i = 0; i < 500 && probe.ran.load() == 0; i++)
        Sleep(2);
    EXPECT_EQ(probe.ran.load(), 1);
    Sleep(10);
    CloseHandle(probe.go);
}

TEST(PlatformCriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    // The size of the structure on 64-bit Windows, which code laid out around it may depend on.
    static_assert(sizeof(CRITICAL_SECTION) == 40);
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs); /* the same thread again: no deadlock */
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    // A plain long, with its read and write kept apart inside the lock. If two threads got in
    // together, updates would be lost and the total would fall short of 4 * 20000 = 80000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                EnterCriticalSection(&cs);
                long v = counter;
                counter = v + 1;
                LeaveCriticalSection(&cs);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&cs);
}

/* ---- the spooler ---- */

class PlatformSpooler : public ::testing::Test {
protected:
    // The printers are state of the whole process, so they are forgotten after each test. This
    // happens before dir, a member of the fixture, is removed.
    void TearDown() override { Plat_ResetPrinters(); }
    HostTempDir dir;
};

TEST_F(PlatformSpooler, WritesGoToThePrintersOutputFile)
{
    std::string out = dir.file("printer.out");
    ASSERT_TRUE(host_WriteFile(out, {9, 9, 9, 9, 9})); /* an old file is replaced */
    // Makes the old file readable by others, so the 0600 expected below proves that its mode was
    // not carried over.
    chmod(out.c_str(), 0644);
    DWORD job = Plat_SetPrinterOutput("xlrender", out.c_str());
    ASSERT_GT(job, 0u);
    EXPECT_EQ(host_FileMode(out), 0600);
    // The old bytes are gone as soon as the output is set, before anything is printed.
    EXPECT_TRUE(host_ReadFile(out).empty());
    EXPECT_EQ(Plat_PrinterJobAlive("xlrender", job), 1);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterA("xlrender", &printer, nullptr));
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(printer, "abc", 3, &written));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(WritePrinter(printer, "de", 2, &written));
    // A null buffer is accepted with a length of zero and refused, in the next call, with any
    // bytes to take from it.
    EXPECT_TRUE(WritePrinter(printer, nullptr, 0, &written));
    EXPECT_FALSE(WritePrinter(printer, nullptr, 4, &written));
    EXPECT_EQ(host_ReadFile(out), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_FALSE(CloseHandle(printer)); /* printers close with ClosePrinter */
    EXPECT_TRUE(ClosePrinter(printer));
    EXPECT_FALSE(WritePrinter(printer, "x", 1, &written));
    EXPECT_FALSE(ClosePrinter(printer));
}

/* A job with no output file: each write is taken whole and reaches the tap
** alone; its folder stands for the output's folder; deleting the job ends
** its writes. */
TEST_F(PlatformSpooler, ATapOutputJobWritesNoFileAndFeedsTheTap)
{
    std::vector<uint8_t> seen;
    // Captures nothing, so it can be passed as a plain function pointer; the vector reaches it
    // through the context argument.
    auto tap = [](void *context, const uint8_t *data, size_t length) {
        static_cast<std::vector<uint8_t> *>(context)->insert(static_cast<std::vector<uint8_t> *>(context)->end(),
                                                             data, data + length);
    };
    // An empty printer name or an empty folder gives 0, the value that stands for no job.
    EXPECT_EQ(Plat_SetPrinterTapOutput("xlrender", ""), 0u);
    EXPECT_EQ(Plat_SetPrinterTapOutput("", dir.path().c_str()), 0u);
    DWORD job = Plat_SetPrinterTapOutput("xlrender", dir.path().c_str());
    ASSERT_GT(job, 0u);
    // Set after the output, so the printer's name is already known to the layer.
    ASSERT_EQ(Plat_SetPrinterTap("xlrender", tap, &seen), 1);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterA("xlrender", &printer, nullptr));
    DWORD written = 0;
    for (const char *piece : {"abc", "de"}) {
        EXPECT_TRUE(WritePrinter(printer, piece, static_cast<DWORD>(strlen(piece)), &written));
        EXPECT_EQ(written, strlen(piece));
    }
    EXPECT_EQ(seen, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no file is made";
    char buffer[MAX_PATH], real[PATH_MAX];
    // The layer reports the resolved folder, so the expected path is resolved too, in case the
    // temporary folder lies behind a link.
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    GetWindowsDirectoryA(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, real);
    EXPECT_TRUE(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_EQ(Plat_PrinterJobAlive("xlrender", job), 0);
    EXPECT_FALSE(WritePrinter(printer, "x", 1, &written));
    // Still the five bytes from before: the refused write did not reach the tap.
    EXPECT_EQ(seen.size(), 5u);
    ClosePrinter(printer);
}

TEST_F(PlatformSpooler, UnknownPrintersAndLinkedOutputsAreRefused)
{
    // Starts out non-null to show that a failed open clears the handle.
    HANDLE printer = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(OpenPrinterA("nobody", &printer, nullptr));
    EXPECT_EQ(printer, nullptr);
    EXPECT_FALSE(OpenPrinterA(nullptr, &printer, nullptr));
    EXPECT_EQ(Plat_SetPrinterOutput("", dir.file("x").c_str()), 0u);
    // A name of 600 characters is refused rather than cut, which could make it match another
    // printer.
    EXPECT_EQ(Plat_SetPrinterOutput(std::string(600, 'p').c_str(), dir.file("x").c_str()), 0u);
    std::string target = dir.file("target"), link = dir.file("link");
    ASSERT_TRUE(host_WriteFile(target, {1}));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(Plat_SetPrinterOutput("xlrender", link.c_str()), 0u);
    // The target behind the link kept its byte, so the refusal came before any emptying.
    EXPECT_EQ(host_ReadFile(target), std::vector<uint8_t>{1});
    EXPECT_EQ(Plat_SetPrinterOutput("xlrender", dir.path().c_str()), 0u);
    EXPECT_EQ(Plat_SetPrinterOutput("xlrender", "/nonexistent-xl/printer.out"), 0u);
}

TEST_F(PlatformSpooler, DeletingTheJobRemovesItsOutputAndStopsWrites)
{
    std::string out = dir.file("printer.out");
    DWORD job = Plat_SetPrinterOutput("xlrender", out.c_str());
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterA("xlrender", &printer, nullptr));
    DWORD written;
    ASSERT_TRUE(WritePrinter(printer, "abc", 3, &written));
    // Each of these three calls has one argument wrong and the rest right, so each check is tested
    // by itself. The output must outlive them all.
    EXPECT_FALSE(SetJobA(printer, job + 1, 0, nullptr, JOB_CONTROL_DELETE)); /* not its job */
    EXPECT_FALSE(SetJobA(printer, job, 0, nullptr, 4));                    /* another command */
    EXPECT_FALSE(SetJobA(printer, job, 1, nullptr, JOB_CONTROL_DELETE));   /* another level */
    EXPECT_TRUE(host_FileExists(out));
    EXPECT_TRUE(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_FALSE(host_FileExists(out));
    EXPECT_EQ(Plat_PrinterJobAlive("xlrender", job), 0);
    EXPECT_FALSE(WritePrinter(printer, "x", 1, &written));
    // The count is set back to 0 on failure; it still held 3 from the earlier write.
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_DELETE)); /* gone already */
    ClosePrinter(printer);
}

TEST_F(PlatformSpooler, RightsFollowTheHandlesAccess)
{
    DWORD job = Plat_SetPrinterOutput("xlrender", dir.file("a.out").c_str());
    struct Case {
        DWORD access;
        bool deletes;
    };
    // The printer opens in all three cases. The access asked for is remembered in the handle and
    // decides later whether SetJobA may delete the job.
    for (Case c : {Case{0x20 /* no use right */, false}, Case{PRINTER_ACCESS_USE, true},
                   Case{PRINTER_ALL_ACCESS, true}}) {
        // A new job for each case, since a successful delete ends the one before.
        job = Plat_SetPrinterOutput("xlrender", dir.file("a.out").c_str());
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, c.access};
        HANDLE printer = nullptr;
        ASSERT_TRUE(OpenPrinterA("xlrender", &printer, &defaults));
        EXPECT_EQ(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_DELETE) != 0, c.deletes)
            << "access " << std::hex << c.access;
        ClosePrinter(printer);
    }
}

TEST_F(PlatformSpooler, ALaterOutputStartsANewJobAndTheOldFileStays)
{
    std::string first = dir.file("1.out"), second = dir.file("2.out");
    DWORD job1 = Plat_SetPrinterOutput("xlrender", first.c_str());
    // Opened under the first job and used again after the second begins. The handle belongs to the
    // printer, so its writes go to whichever output is current.
    HANDLE printer;
    ASSERT_TRUE(OpenPrinterA("xlrender", &printer, nullptr));
    DWORD written;
    WritePrinter(printer, "one", 3, &written);
    DWORD job2 = Plat_SetPrinterOutput("xlrender", second.c_str());
    EXPECT_NE(job1, job2);
    EXPECT_EQ(Plat_PrinterJobAlive("xlrender", job1), 0);
    EXPECT_EQ(Plat_PrinterJobAlive("xlrender", job2), 1);
    // The first job has been replaced and can no longer be deleted, which is what keeps its
    // finished file in place.
    EXPECT_FALSE(SetJobA(printer, job1, 0, nullptr, JOB_CONTROL_DELETE));
    WritePrinter(printer, "two", 3, &written);
    EXPECT_EQ(host_ReadFile(first), (std::vector<uint8_t>{'o', 'n', 'e'}));
    EXPECT_EQ(host_ReadFile(second), (std::vector<uint8_t>{'t', 'w', 'o'}));
    ClosePrinter(printer);
    // Forgets the printer but leaves its output on disk, unlike deleting the job.
    Plat_ResetPrinters();
    EXPECT_FALSE(OpenPrinterA("xlrender", &printer, nullptr));
    EXPECT_TRUE(host_FileExists(second));
}

TEST_F(PlatformSpooler, WritesFromTwoThreadsNeverInterleave)
{
    std::string out = dir.file("printer.out");
    Plat_SetPrinterOutput("xlrender", out.c_str());
    HANDLE printer;
    ASSERT_TRUE(OpenPrinterA("xlrender", &printer, nullptr));
    constexpr size_t BLOCK = 65536;
    constexpr int COUNT = 40;
    auto writer = [&](uint8_t fill) {
        // Each thread writes blocks of a single letter, so a block holding both shows that two
        // writes were mixed.
        std::vector<uint8_t> block(BLOCK, fill);
        for (int i = 0; i < COUNT; i++) {
            DWORD written;
            WritePrinter(printer, block.data(), BLOCK, &written);
        }
    };
    std::thread a(writer, 'A'), b(writer, 'B');
    a.join();
    b.join();
    std::vector<uint8_t> data = host_ReadFile(out);
    // 2 * 40 * 65536 = 5242880 bytes: nothing was lost or written twice. The loop then lets the
    // blocks come in any order but wants each of them whole.
    ASSERT_EQ(data.size(), 2 * COUNT * BLOCK);
    for (size_t at = 0; at < data.size(); at += BLOCK)
        for (size_t i = 1; i < BLOCK; i++)
            ASSERT_EQ(data[at + i], data[at]) << "block at " << at << " is mixed";
    ClosePrinter(printer);
}

TEST(PlatformDriverDirectory, SizeProtocolDefaultAndSetting)
{
    std::string libFolder = XL_LIB_DIR;
    DWORD needed = 0;
    // The first call has no buffer. It fails but reports the size needed, terminator included,
    // which is then used to make the buffer.
    EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, nullptr, 0, &needed));
    char real[PATH_MAX];
    ASSERT_NE(realpath(libFolder.c_str(), real), nullptr);
    EXPECT_EQ(needed, strlen(real) + 1);
    std::vector<char> buffer(needed);
    // One byte short is still a failure; the exact size in the next call is enough.
    EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, buffer.data(), needed - 1, &needed));
    EXPECT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, buffer.data(), needed, &needed));
    EXPECT_STREQ(buffer.data(), real);
    // Only the local machine and level 1 are answered, so a server name and, below, level 2 both
    // fail.
    EXPECT_FALSE(GetPrinterDriverDirectoryA("\\\\server", nullptr, 1, buffer.data(), needed, &needed));
    EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, nullptr, 2, buffer.data(), needed, &needed));
    Plat_SetDriverDirectory("/some/driver/folder/");
    char small[64];
    EXPECT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, small, sizeof small, &needed));
    // The slash at the end of the setting is dropped, so callers can add their own.
    EXPECT_STREQ(small, "/some/driver/folder");
    EXPECT_EQ(needed, strlen(small) + 1);
    // Null brings back the default, the folder of the libraries, which is also what later tests in
    // this process rely on.
    Plat_SetDriverDirectory(nullptr);
    EXPECT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, buffer.data(), needed + 400, &needed));
    EXPECT_STREQ(buffer.data(), real);
}

TEST(PlatformRawLog, OffUntilAFolderIsSet)
{
    char buffer[256];
    EXPECT_EQ(Plat_RawLogPath(buffer, sizeof buffer), 0);
    Plat_SetRawLogFolder("/var/tmp/logs/");
    EXPECT_EQ(Plat_RawLogPath(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/var/tmp/logs/vorparaw.log");
    // The full path takes 26 characters and a terminator. A buffer of 10 is refused rather than
    // given a cut name.
    EXPECT_EQ(Plat_RawLogPath(buffer, 10), 0);
    // The folder is a setting of the whole process, so it is switched off again.
    Plat_SetRawLogFolder(nullptr);
    EXPECT_EQ(Plat_RawLogPath(buffer, sizeof buffer), 0);
}

/* ---- disk space and the system folder ---- */

TEST(PlatformDisk, OverrideReplacesEveryAnswerAndKernel32ResolvesBothCalls)
{
    HMODULE kernel32 = GetModuleHandleA("KERNEL32.DLL");
    ASSERT_NE(kernel32, nullptr);
    auto ex = reinterpret_cast<PFN_GetDiskFreeSpaceExA>(GetProcAddress(kernel32, "GetDiskFreeSpaceExA"));
    // The address looked up by name must be the very function linked into the test, not a copy or
    // a wrapper.
    ASSERT_EQ(ex, &GetDiskFreeSpaceExA);
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(kernel32, "GetDiskFreeSpaceA")),
              reinterpret_cast<void *>(&GetDiskFreeSpaceA));
    // CreateFileA exists in this layer but is not offered by name: the lookup knows a chosen set
    // of entries and nothing else.
    EXPECT_EQ(GetProcAddress(kernel32, "CreateFileA"), nullptr);
    EXPECT_EQ(GetModuleHandleA("user32.dll"), nullptr);

    // An odd number, so it is no multiple of a usual sector size. The three factors checked below
    // must still multiply to exactly this value.
    Plat_SetFreeSpaceOverride(4194303);
    ULARGE_INTEGER avail{}, total{}, free{};
    // The path does not exist, which shows that with an override in force the disk is not asked.
    ASSERT_TRUE(ex("/nonexistent-xl", &avail, &total, &free));
    EXPECT_EQ(avail.QuadPart, 4194303u);
    EXPECT_EQ(free.QuadPart, 4194303u);
    DWORD spc, bps, freeClusters, totalClusters;
    ASSERT_TRUE(GetDiskFreeSpaceA("/", &spc, &bps, &freeClusters, &totalClusters));
    // Widened to 64 bits before multiplying, so the product cannot overflow a DWORD.
    EXPECT_EQ(static_cast<uint64_t>(spc) * bps * freeClusters, 4194303u);

    // A negative value returns to the real disk, and the path that was answered a moment ago now
    // fails.
    Plat_SetFreeSpaceOverride(-1);
    EXPECT_FALSE(ex("/nonexistent-xl", &avail, &total, &free));
    ASSERT_TRUE(ex("/tmp", &avail, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(avail.QuadPart, total.QuadPart);
    ASSERT_TRUE(GetDiskFreeSpaceA("/tmp", &spc, &bps, &freeClusters, &totalClusters));
    EXPECT_GT(bps, 0u);
}

TEST(PlatformDisk, SystemFolderIsTheSettingElseTheLastPrinterOutputFolder)
{
    HostTempDir dir;
    char buffer[MAX_PATH];
    Plat_SetSystemFolder("/srv/spool/");
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), strlen("/srv/spool"));
    EXPECT_STREQ(buffer, "/srv/spool");
    // Too small a buffer yields the size needed with the terminator, 10 + 1 = 11.
    EXPECT_EQ(GetWindowsDirectoryA(buffer, 4), strlen("/srv/spool") + 1);
    Plat_SetSystemFolder(nullptr);
    // With the setting cleared, the folder of this output becomes the answer.
    ASSERT_GT(Plat_SetPrinterOutput("xlrender", dir.file("printer.out").c_str()), 0u);
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    GetWindowsDirectoryA(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, real);
    // Called by hand because this test has no fixture that would forget the printer for it.
    Plat_ResetPrinters();
}

/* ---- modules and libraries ---- */

TEST(PlatformModules, PathsOfTheProgramAndOfTheLibraryAroundAnAddress)
{
    HMODULE self = nullptr;
    // Any address inside a module identifies it. loadString is compiled into the test program, so
    // the program itself is expected.
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<const void *>(&loadString), &self));
    char path[PATH_MAX];
    DWORD n = GetModuleFileNameA(self, path, sizeof path);
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free and the end is marked below.
    ssize_t e = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(e, 0);
    exe[e] = '\0';
    EXPECT_STREQ(path, exe);
    EXPECT_EQ(n, strlen(exe));
    // A null module also means the running program.
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), strlen(exe));
    /* Too small a buffer would give a cut path, naming another folder. */
    EXPECT_EQ(GetModuleFileNameA(self, path, 8), 0u);
    EXPECT_STREQ(path, "");

    HMODULE platform = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<const void *>(&CreateFileA), &platform));
    // CreateFileA lives in a shared library of its own, so its address leads to another module
    // than the test's.
    EXPECT_NE(platform, self);
    GetModuleFileNameA(platform, path, sizeof path);
    char real[PATH_MAX];
    // Both paths are resolved before they are compared, since the loader may have reached the
    // library by way of links or relative parts.
    ASSERT_NE(realpath((std::string(XL_LIB_DIR) + "/libxlplatform.so").c_str(), real), nullptr);
    char realGot[PATH_MAX];
    ASSERT_NE(realpath(path, realGot), nullptr);
    EXPECT_STREQ(realGot, real);
    EXPECT_EQ(path[0], '/');
    // Without the from-address flag the pointer would have to be read as a name, which is refused;
    // so is a null address in the next call.
    EXPECT_FALSE(GetModuleHandleExA(0, reinterpret_cast<const void *>(&CreateFileA), &platform));
    EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, nullptr, &platform));
}

TEST(PlatformModules, LibrariesLoadByAbsolutePathOnly)
{
    // A bare name or a relative path would have to be searched for, and the result would then
    // depend on the current folder. Such names are refused.
    EXPECT_EQ(LoadLibraryA("pbtz4cgn.DLL"), nullptr);
    EXPECT_EQ(LoadLibraryA("lib/pbtz4cgn.DLL"), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryA("/nonexistent-xl/pbtz4cgn.DLL"), nullptr);
    std::string path = std::string(XL_LIB_DIR) + "/pbtz4cgn.DLL";
    HMODULE lib = LoadLibraryA(path.c_str());
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(GetProcAddress(lib, "ZStartJob"), nullptr);
    EXPECT_NE(GetProcAddress(lib, "ZQueryPrintStatus"), nullptr);
    EXPECT_EQ(GetProcAddress(lib, "NoSuchEntry"), nullptr);
    // On Windows a small number in place of the name asks for an entry by its ordinal. That is not
    // supported, and the number must not be read as a string.
    EXPECT_EQ(GetProcAddress(lib, reinterpret_cast<const char *>(3)), nullptr);
    char name[PATH_MAX];
    EXPECT_EQ(GetModuleFileNameA(lib, name, sizeof name), path.size());
    EXPECT_EQ(std::string(name), path);
    EXPECT_TRUE(FreeLibrary(lib));
    // Once freed, the handle is no longer accepted, neither for a second free nor for a lookup.
    EXPECT_FALSE(FreeLibrary(lib));
    EXPECT_EQ(GetProcAddress(lib, "ZStartJob"), nullptr);
}

/* ---- string resources and the message box ---- */

TEST(PlatformStrings, TheLocaleChoosesTheLanguage)
{
    struct Case {
        const char *lcAll, *lcMessages, *lang;
        const char16_t *caption;
        const char16_t *messageStart;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG, but an empty value counts as unset, as
    // the last row shows. Languages without texts of their own, such as German, get English. Both
    // Chinese scripts share one caption, so only the start of the message tells them apart.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, u"Warning", u"You have not sufficient"},
        {nullptr, nullptr, "C", u"Warning", u"You have not sufficient"},
        {nullptr, nullptr, "de_DE.UTF-8", u"Warning", u"You have not sufficient"},
        {nullptr, nullptr, "ko_KR.UTF-8", u"경고", u"시스템 드라이브"},
        {nullptr, nullptr, "zh_CN.UTF-8", u"警告", u"系统驱动器"},
        {nullptr, nullptr, "zh_SG", u"警告", u"系统驱动器"},
        {nullptr, nullptr, "zh", u"警告", u"系统驱动器"},
        {nullptr, nullptr, "zh_TW.UTF-8", u"警告", u"系統磁碟機"},
        {nullptr, nullptr, "zh_HK.Big5", u"警告", u"系統磁碟機"},
        {nullptr, "ko_KR", "zh_TW", u"경고", u"시스템"},
        {"en_US.UTF-8", "ko_KR", "zh_TW", u"Warning", u"You have"},
        {"", "zh_CN", "en_US", u"警告", u"系统"},
    };
    for (const Case &c : cases) {
        // The three guards last for one row and then restore the surroundings for the next.
        ScopedEnv a("LC_ALL", c.lcAll), m("LC_MESSAGES", c.lcMessages), l("LANG", c.lang);
        SCOPED_TRACE(std::string("LANG=") + (c.lang ? c.lang : "(unset)"));
        EXPECT_EQ(loadString(1), c.caption);
        std::u16string message = loadString(2);
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u);
        EXPECT_EQ(message.substr(message.size() - 2), u"\r\n");
    }
}

TEST(PlatformStrings, EnglishTextsExactlyAndTruncation)
{
    // LC_ALL outranks the other variables, so the result does not depend on the locale of the
    // machine.
    ScopedEnv a("LC_ALL", "C");
    EXPECT_EQ(loadString(2),
              u"You have not sufficient disk space on system drive.\r\nClick OK  to stop printing.\r\n");
    EXPECT_EQ(loadString(1), u"Warning");
    EXPECT_EQ(loadString(1, 5), u"Warn"); /* max - 1 characters and the terminator */
    // Room for the terminator alone gives an empty string, which is not an error.
    EXPECT_EQ(loadString(1, 1), u"");
    // An identifier with no text gives an empty string and a count of 0.
    EXPECT_EQ(loadString(3), u"");
    WCHAR w[4];
    EXPECT_EQ(LoadStringW(nullptr, 1, w, 0), 0);
    EXPECT_EQ(LoadStringW(nullptr, 1, nullptr, 4), 0);
}

TEST(PlatformMessageBox, TheHostsAnswerAndTheCount)
{
    Plat_SetMessageBoxAnswer(IDCANCEL);
    // Setting an answer also puts the count back to 0. That is why the count is 2 further down,
    // although three boxes have been shown by then.
    EXPECT_EQ(Plat_MessageBoxCount(), 0);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
    Plat_SetMessageBoxAnswer(IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OKCANCEL), IDOK);
    // Missing text and caption are accepted, and the box is still answered and counted.
    EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OK), IDOK);
    EXPECT_EQ(Plat_MessageBoxCount(), 2);
    Plat_SetMessageBoxAnswer(-1);
    EXPECT_EQ(Plat_MessageBoxCount(), 0);
}

TEST(PlatformMessageBox, WithoutATerminalItAnswersOkAndWritesTheText)
{
    // Skipped only when both input and error output are terminals, for then the box would wait for
    // a reply.
    if (isatty(0) && isatty(2))
        GTEST_SKIP() << "a terminal would ask the person at it";
    // Takes away any fixed answer, so the box has to decide for itself.
    Plat_SetMessageBoxAnswer(-1);
    testing::internal::CaptureStderr();
    int answer = MessageBoxW(nullptr, u"Plein \u00e9cran \U0001F5A8\r\n", u"Warning", MB_OKCANCEL);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    // The caption goes before the text, the UTF-16 becomes UTF-8, with the pair of units for the
    // last sign joined into one character, and the closing line break is written as a single
    // newline.
    EXPECT_EQ(err, "Warning: Plein \u00e9cran \U0001F5A8\n");
    EXPECT_EQ(Plat_MessageBoxCount(), 1);
}

/* ---- debugger output ---- */

TEST(PlatformDebug, GoesToTheChosenDescriptorOnly)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // If nothing was written, the read below then fails at once instead of waiting for ever, as
    // the writing end is still open.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    Plat_SetDebugOutput(fds[1]);
    OutputDebugStringA("thread dummy");
    // This text already ends in a newline and gets no second one, while the one before it has a
    // newline added.
    OutputDebugStringA("line\n");
    // Turns the output off, so the next text must not turn up in the pipe.
    Plat_SetDebugOutput(-1);
    OutputDebugStringA("lost");
    char buffer[64] = {};
    ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    // A failed read gives -1, which is treated as an empty text and not as a length.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "thread dummy\nline\n");
    close(fds[0]);
    close(fds[1]);
}

} // namespace
