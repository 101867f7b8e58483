/*
** plat_spooler.cpp: the print spooler.
**
** A printer is known once the host has set its output (Plat_SetPrinterOutput),
** which also starts a print job on it: the job's output is a file created
** anew for it (private, never through a link), or no file at all
** (Plat_SetPrinterTapOutput: the host's tap alone sees the bytes).
** WritePrinter appends to the current job's file; deleting the job (SetJobA
** with JOB_CONTROL_DELETE) removes that file and makes later writes fail.
** Rights follow the handle's access: PRINTER_ACCESS_USE may delete only a
** job this process started, administrative access any job of the printer.
** The state is shared by the renderer's two threads (its keep-alive thread
** writes too) and guarded by one mutex; each WritePrinter call is written
** whole under it.
*/
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "plat_internal.h"

namespace {

constexpr size_t PRINTER_NAME_MAX = 519; /* the record keeps 520 bytes, terminator included */
constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x4u;

struct PrintJob {
    DWORD id = 0;
    bool alive = false;
    bool startedHere = false;
    bool tapOnly = false; /* no file: writes reach the tap alone */
    int fd = -1;
    std::string path;
    // Device and inode of the file as created. deleteJob compares them with what the path names
    // later, so a different file put under that name is not removed.
    dev_t dev = 0;
    ino_t ino = 0;
};

// Owns the job's descriptor, hence no copying: two copies would each close the same number. The
// tap sits beside the job, not in it, so it carries over when a new job starts on the same
// printer.
struct Printer {
    PrintJob job;
    PlatPrinterTap tap = nullptr;
    void *tapContext = nullptr;
    Printer() = default;
    Printer(const Printer &) = delete;
    Printer &operator=(const Printer &) = delete;
    ~Printer() { endJob(); }
    // Closes the output but leaves the file on disk, unlike deleteJob. Setting fd to -1 makes a
    // second call harmless, as when the destructor runs after a job has already ended.
    void endJob()
    {
        if (job.fd >= 0)
            close(job.fd);
        job.fd = -1;
        job.alive = false;
    }
};

struct Spooler {
    std::mutex lock;
    std::map<std::string, Printer> printers;
    // Shared by all printers and starting at 1, since 0 is the failure answer of
    // Plat_SetPrinterOutput and is refused by SetJobA.
    DWORD nextJobId = 1;
    std::string driverDirectory; /* empty: the platform library's folder */
    std::string rawLogFolder;    /* empty: no raw log */
};

Spooler &TheSpooler()
{
    static Spooler *s = new Spooler;
    return *s;
}

// The handle keeps the printer's name, not a pointer to its record. Calls look the name up again
// under the lock, so after Plat_ResetPrinters an open handle fails cleanly instead of reaching a
// destroyed Printer, and it works again if the name is registered anew.
struct PlatPrinter : PlatObject {
    static constexpr uint32_t KIND = PLAT_KIND_PRINTER;
    std::string name;
    DWORD access;
    PlatPrinter(std::string n, DWORD a) : PlatObject(KIND), name(std::move(n)), access(a) {}
};

bool ValidName(const char *name)
{
    return name != nullptr && name[0] != '\0' && strnlen(name, PRINTER_NAME_MAX + 1) <= PRINTER_NAME_MAX;
}

/* Creates the output file anew: an old regular file of that name is removed
** first, a link or anything else under the name is refused. */
int CreateOutput(const char *path, struct stat *st)
{
    struct stat old;
    if (lstat(path, &old) == 0) {
        if (!S_ISREG(old.st_mode) || unlink(path) != 0)
            return -1;
    }
    int fd;
    do
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 && fstat(fd, st) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

std::string AbsoluteFolderOf(const char *path)
{
    std::string folder = plat_FolderOf(path);
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
}

/* Removes the job's file only while its name still is that file. */
void DeleteJob(PrintJob &job)
{
    struct stat now;
    if (!job.tapOnly && lstat(job.path.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
        now.st_dev == job.dev && now.st_ino == job.ino)
        unlink(job.path.c_str());
    if (job.fd >= 0)
        close(job.fd);
    job.fd = -1;
    job.alive = false;
}

/* Ends the printer's job (making the printer known) and starts another,
** with no output yet. Called under the spooler's lock; may throw. */
PrintJob &StartJob(Spooler &s, const char *printerName)
{
    Printer &p = s.printers[printerName];
    p.endJob();
    p.job = PrintJob{};
    p.job.id = s.nextJobId++;
    p.job.alive = true;
    p.job.startedHere = true;
    return p.job;
}

} // namespace

DWORD Plat_SetPrinterOutput(const char *printerName, const char *outputPath)
{
    if (!ValidName(printerName) || outputPath == nullptr || outputPath[0] == '\0')
        return 0;
    Spooler &s = TheSpooler();
    std::lock_guard<std::mutex> guard(s.lock);
    struct stat st;
    int fd = CreateOutput(outputPath, &st);
    if (fd < 0)
        return 0;
    try {
        PrintJob &job = StartJob(s, printerName);
        job.fd = fd;
        job.path = outputPath;
        job.dev = st.st_dev;
        job.ino = st.st_ino;
        plat_SetLastOutputFolder(AbsoluteFolderOf(outputPath));
        return job.id;
    } catch (...) {
        close(fd);
        unlink(outputPath);
        return 0;
    }
}

DWORD Plat_SetPrinterTapOutput(const char *printerName, const char *folder)
{
    if (!ValidName(printerName) || folder == nullptr || folder[0] == '\0')
        return 0;
    Spooler &s = TheSpooler();
    std::lock_guard<std::mutex> guard(s.lock);
    try {
        std::string where = AbsoluteFolderOf((std::string(folder) + "/.").c_str());
        PrintJob &job = StartJob(s, printerName);
        job.tapOnly = true;
        plat_SetLastOutputFolder(where);
        return job.id;
    } catch (...) {
        return 0;
    }
}

int Plat_PrinterJobAlive(const char *printerName, DWORD jobId)
{
    if (!ValidName(printerName))
        return 0;
    Spooler &s = TheSpooler();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.printers.find(printerName);
    return it != s.printers.end() && it->second.job.alive && it->second.job.id == jobId ? 1 : 0;
}

int Plat_SetPrinterTap(const char *printerName, PlatPrinterTap tap, void *context)
{
    if (!ValidName(printerName))
        return 0;
    Spooler &s = TheSpooler();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.printers.find(printerName);
    if (it == s.printers.end())
        return 0;
    it->second.tap = tap;
    it->second.tapContext = tap != nullptr ? context : nullptr;
    return 1;
}

void Plat_ResetPrinters(void)
{
    Spooler &s = TheSpooler();
    std::lock_guard<std::mutex> guard(s.lock);
    s.printers.clear();
}

BOOL OpenPrinterA(const char *name, HANDLE *printer, PRINTER_DEFAULTSA *defaults)
{
    if (printer == nullptr)
        return FALSE;
    *printer = nullptr;
    if (!ValidName(name))
        return FALSE;
    DWORD access = defaults != nullptr && defaults->DesiredAccess != 0 ? defaults->DesiredAccess
                                                                        : PRINTER_ACCESS_USE;
    try {
        {
            Spooler &s = TheSpooler();
            std::lock_guard<std::mutex> guard(s.lock);
            if (s.printers.find(name) == s.printers.end())
                return FALSE;
        }
        HANDLE h = plat_AddHandle(std::make_shared<PlatPrinter>(name, access));
        if (h == nullptr)
            return FALSE;
        *printer = h;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL ClosePrinter(HANDLE printer)
{
    // Only the handle goes; the printer and its job stay, and the job can be written through
    // another handle.
    return plat_Take<PlatPrinter>(printer) ? TRUE : FALSE;
}

BOOL WritePrinter(HANDLE printer, const void *buffer, DWORD length, DWORD *written)
{
    if (written != nullptr)
        *written = 0;
    auto handle = plat_Find<PlatPrinter>(printer);
    if (!handle || (buffer == nullptr && length > 0))
        return FALSE;
    Spooler &s = TheSpooler();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.printers.find(handle->name);
    if (it == s.printers.end())
        return FALSE;
    const PrintJob &job = it->second.job;
    if (!job.alive || (job.fd < 0 && !job.tapOnly))
        return FALSE;
    int fd = job.fd;
    DWORD done = job.tapOnly ? length : 0;
    while (done < length) {
        ssize_t n = write(fd, static_cast<const uint8_t *>(buffer) + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (done > 0 && it->second.tap != nullptr)
        it->second.tap(it->second.tapContext, static_cast<const uint8_t *>(buffer), done);
    if (written != nullptr)
        *written = done;
    return done == length ? TRUE : FALSE;
}

BOOL SetJobA(HANDLE printer, DWORD jobId, DWORD level, void *info, DWORD command)
{
    auto handle = plat_Find<PlatPrinter>(printer);
    if (!handle || command != JOB_CONTROL_DELETE || level != 0 || info != nullptr)
        return FALSE;
    Spooler &s = TheSpooler();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.printers.find(handle->name);
    if (it == s.printers.end())
        return FALSE;
    PrintJob &job = it->second.job;
    if (!job.alive || job.id != jobId || jobId == 0)
        return FALSE;
    bool allowed = (handle->access & PRINTER_ACCESS_ADMINISTER) != 0 ||
                   ((handle->access & PRINTER_ACCESS_USE) != 0 && job.startedHere);
    if (!allowed)
        return FALSE;
    DeleteJob(job);
    return TRUE;
}

void Plat_SetDriverDirectory(const char *dir)
{
    Spooler &s = TheSpooler();
    std::lock_guard<std::mutex> guard(s.lock);
    try {
        s.driverDirectory = dir != nullptr ? dir : "";
        while (s.driverDirectory.size() > 1 && s.driverDirectory.back() == '/')
            s.driverDirectory.pop_back();
    } catch (...) {
        s.driverDirectory.clear();
    }
}

BOOL GetPrinterDriverDirectoryA(const char *server, const char *environment, DWORD level,
                                char *buffer, DWORD size, DWORD *needed)
{
    (void)environment;
    if (needed != nullptr)
        *needed = 0;
    if (server != nullptr || level != 1) /* the local machine, level 1 only */
        return FALSE;
    try {
        std::string folder;
        {
            Spooler &s = TheSpooler();
            std::lock_guard<std::mutex> guard(s.lock);
            folder = s.driverDirectory;
        }
        if (folder.empty()) {
            const void *here = reinterpret_cast<const void *>(&GetPrinterDriverDirectoryA);
            std::string self = plat_ObjectPathOf(here);
            if (self.empty())
                return FALSE;
            folder = plat_FolderOf(self);
        }
        DWORD need = static_cast<DWORD>(folder.size() + 1);
        if (needed != nullptr)
            *needed = need;
        if (buffer == nullptr || size < need)
            return FALSE;
        plat_CopyOut(folder, buffer, size);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

void Plat_SetRawLogFolder(const char *dir)
{
    Spooler &s = TheSpooler();
    std::lock_guard<std::mutex> guard(s.lock);
    try {
        s.rawLogFolder = dir != nullptr ? dir : "";
        while (s.rawLogFolder.size() > 1 && s.rawLogFolder.back() == '/')
            s.rawLogFolder.pop_back();
    } catch (...) {
        s.rawLogFolder.clear();
    }
}

int Plat_RawLogPath(char *buffer, size_t size)
{
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    try {
        std::string path;
        {
            Spooler &s = TheSpooler();
            std::lock_guard<std::mutex> guard(s.lock);
            if (s.rawLogFolder.empty())
                return 0;
            path = s.rawLogFolder == "/" ? "/vorparaw.log" : s.rawLogFolder + "/vorparaw.log";
        }
        if (buffer == nullptr || path.size() + 1 > size)
            return 0;
        memcpy(buffer, path.c_str(), path.size() + 1);
        return 1;
    } catch (...) {
        return 0;
    }
}
