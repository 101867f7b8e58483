/*
** host_files.cpp: whole-file reads and folder creation for the host program.
*/
#include "host_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads a regular file, whole or only its head, into a byte vector, and creates folders with their
// missing parents. The whole-file read is the head read with an unlimited want and the size
// dropped, so both share one set of checks. Failure is returned as 0, with a message from the
// loaders.
int host_LoadFile(const std::string &path, uint64_t maxBytes, std::vector<uint8_t> *data,
                  std::string *error)
{
    uint64_t size = 0;
    return host_LoadFileHead(path, maxBytes, UINT64_MAX, data, &size, error);
}

int host_LoadFileHead(const std::string &path, uint64_t maxBytes, uint64_t want, std::vector<uint8_t> *data,
                      uint64_t *size, std::string *error)
{
    data->clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "can't read '" + path + "': " + strerror(errno);
        return 0;
    }
    struct stat st;
    // Checking the open stream, not the path, ensures that the file examined is the one read.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        *error = "'" + path + "' is not a file";
        return 0;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        fclose(f);
        *error = "'" + path + "' is too large";
        return 0;
    }
    *size = static_cast<uint64_t>(st.st_size);
    try {
        data->reserve(static_cast<size_t>(want < *size ? want : *size));
        uint8_t buffer[65536];
        size_t n;
        while (data->size() < want &&
               (n = fread(buffer, 1, static_cast<size_t>(want - data->size() < sizeof buffer ? want - data->size()
                                                                                              : sizeof buffer),
                          f)) > 0) {
            // Checked again while reading, since the file may have grown after its size was taken.
            if (data->size() + n > maxBytes) {
                fclose(f);
                *error = "'" + path + "' is too large";
                return 0;
            }
            data->insert(data->end(), buffer, buffer + n);
        }
    } catch (...) {
        fclose(f);
        *error = "not enough memory to read '" + path + "'";
        return 0;
    }
    // The error flag must be read before fclose ends the stream.
    bool ok = !ferror(f);
    fclose(f);
    if (!ok)
        *error = "can't read '" + path + "'";
    return ok ? 1 : 0;
}

int host_MakeFolder(const std::string &path)
{
    if (path.empty())
        return 0;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 1 : 0;
    size_t slash = path.find_last_of('/');
    // Parents are made first, by recursion; a leading slash alone is not treated as a parent.
    if (slash != std::string::npos && slash > 0 && !host_MakeFolder(path.substr(0, slash)))
        return 0;
    // EEXIST counts as success, for a folder that appeared after the stat above.
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST ? 1 : 0;
}

FILE *host_CreateFile(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr)
        close(fd);
    return f;
}

/* glibc gives the top of the heap back once more than the trim threshold lies
** free there, and maps every block above the mapping threshold on its own,
** unmapping it when it is freed; both thresholds follow the largest block
** freed, a few hundred KiB, well below what one page frees, and setting one
** fixes the other at its start (128 KiB). Both are set: the heap keeps 256
** MiB of free top, and blocks up to glibc's largest threshold (32 MiB: the
** stand-in formatter's page, image strips) come from the heap. */
void host_KeepFreedHeap(void)
{
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}
