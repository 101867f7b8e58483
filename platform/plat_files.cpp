/*
** plat_files.cpp: file handles (CreateFileA and the calls on its handles).
**
** A file is an open descriptor. Names are never followed through a symbolic
** link (O_NOFOLLOW), descriptors never leak into child processes
** (O_CLOEXEC), new files are private (mode 0600), and only regular files are
** opened: the renderer's files are its temporary files and its log, so a
** device or pipe under such a name is refused rather than read or blocked on.
** Reads and writes are looped until done, as a Windows call on a disk file
** completes in full.
*/
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat_internal.h"

namespace {

struct PlatFile : PlatObject {
    static constexpr uint32_t KIND = PLAT_KIND_FILE;
    int fd;
    explicit PlatFile(int d) : PlatObject(KIND), fd(d) {}
    ~PlatFile() override
    {
        if (fd >= 0)
            close(fd);
    }
};

int OpenFlags(DWORD access, DWORD disposition, int *flags)
{
    int f;
    bool rd = (access & GENERIC_READ) != 0, wr = (access & GENERIC_WRITE) != 0;
    if (rd && wr)
        f = O_RDWR;
    else if (rd)
        f = O_RDONLY;
    else if (wr)
        f = O_WRONLY;
    else
        return 0;
    switch (disposition) {
    case CREATE_NEW: f |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: f |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: f |= O_CREAT; break;
    default: return 0;
    }
    *flags = f | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    return 1;
}

} // namespace

HANDLE CreateFileA(const char *name, DWORD access, DWORD share, void *security, DWORD disposition,
                   DWORD flags, HANDLE templ)
{
    (void)share; (void)security; (void)flags; (void)templ;
    int oflags = 0;
    if (name == nullptr || name[0] == '\0' || !OpenFlags(access, disposition, &oflags))
        return INVALID_HANDLE_VALUE;
    /* O_TRUNC must not cut a file that turns out not to be regular: open
    ** without it, test, then truncate. */
    bool truncate = (oflags & O_TRUNC) != 0;
    oflags &= ~O_TRUNC;
    int fd;
    do
        fd = open(name, oflags, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        (truncate && ftruncate(fd, 0) != 0)) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<PlatFile> file;
    try {
        file = std::make_shared<PlatFile>(fd);
    } catch (...) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = plat_AddHandle(file);
    return h != nullptr ? h : INVALID_HANDLE_VALUE; /* the object closes fd */
}

BOOL ReadFile(HANDLE handle, void *buffer, DWORD toRead, DWORD *read, void *overlapped)
{
    (void)overlapped;
    if (read != nullptr)
        *read = 0;
    auto file = plat_Find<PlatFile>(handle);
    if (!file || (buffer == nullptr && toRead > 0))
        return FALSE;
    DWORD done = 0;
    while (done < toRead) {
        ssize_t n = ::read(file->fd, static_cast<uint8_t *>(buffer) + done, toRead - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (read != nullptr)
                *read = done;
            return FALSE;
        }
        if (n == 0)
            break; /* end of file */
        done += static_cast<DWORD>(n);
    }
    if (read != nullptr)
        *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void *buffer, DWORD toWrite, DWORD *written, void *overlapped)
{
    (void)overlapped;
    if (written != nullptr)
        *written = 0;
    auto file = plat_Find<PlatFile>(handle);
    if (!file || (buffer == nullptr && toWrite > 0))
        return FALSE;
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(file->fd, static_cast<const uint8_t *>(buffer) + done, toWrite - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (written != nullptr)
                *written = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written != nullptr)
        *written = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG *distanceHigh, DWORD method)
{
    auto file = plat_Find<PlatFile>(handle);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR
               : method == FILE_END ? SEEK_END : -1;
    if (!file || whence < 0)
        return INVALID_SET_FILE_POINTER;
    int64_t move = distanceHigh != nullptr
        ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                               static_cast<uint32_t>(distance))
        : static_cast<int64_t>(distance);
    off_t before = lseek(file->fd, 0, SEEK_CUR);
    off_t after = lseek(file->fd, static_cast<off_t>(move), whence);
    if (before < 0 || after < 0)
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh == nullptr && static_cast<uint64_t>(after) > 0xFFFFFFFEull) {
        /* The position can't be told in 32 bits: fail without moving. */
        lseek(file->fd, before, SEEK_SET);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(after) >> 32);
    return static_cast<DWORD>(static_cast<uint64_t>(after) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE handle, DWORD *sizeHigh)
{
    auto file = plat_Find<PlatFile>(handle);
    struct stat st;
    if (!file || fstat(file->fd, &st) != 0)
        return INVALID_FILE_SIZE;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh != nullptr)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    else if (size >= INVALID_FILE_SIZE)
        return INVALID_FILE_SIZE; /* a caller without the high part must not get a wrong size */
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL DeleteFileA(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return FALSE;
    struct stat st;
    /* Only files: unlink removes a link itself, never what it points at. */
    if (lstat(name, &st) != 0 || S_ISDIR(st.st_mode))
        return FALSE;
    return unlink(name) == 0 ? TRUE : FALSE;
}

/* Files, threads and events close here; printer handles by ClosePrinter and
** libraries by FreeLibrary. */
BOOL plat_CloseThread(HANDLE handle);
BOOL plat_CloseEvent(HANDLE handle);

BOOL CloseHandle(HANDLE object)
{
    if (plat_Take<PlatFile>(object))
        return TRUE; /* the descriptor closes with the last reference */
    if (plat_CloseThread(object))
        return TRUE;
    return plat_CloseEvent(object);
}
