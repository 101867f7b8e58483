/*
** host_tempdir.cpp: the tests' temporary folders and file helpers.
*/
#include "support/host_tempdir.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives a test its own folder and plain whole-file access. The HostTempDir constructor creates the
// folder with mkdtemp, and the destructor walks it with nftw, which hands each entry to
// removeEntry. The file helpers work on any path and need no such folder.
int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

} // namespace

HostTempDir::HostTempDir()
{
    const char *tmp = getenv("TMPDIR");
    // A relative TMPDIR is passed over for /tmp, so the path holds even if the working directory
    // changes.
    std::string templ = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/xltest-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr)
        path_ = buffer.data();
}

HostTempDir::~HostTempDir()
{
    // FTW_DEPTH visits the contents before their folder, which remove() needs empty; FTW_PHYS
    // removes links without following them.
    if (!path_.empty())
        nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<uint8_t> host_ReadFile(const std::string &path, bool *ok)
{
    std::vector<uint8_t> data;
    FILE *f = fopen(path.c_str(), "rb");
    if (ok != nullptr)
        *ok = f != nullptr;
    if (f == nullptr)
        return data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    fclose(f);
    return data;
}

bool host_WriteFile(const std::string &path, const std::vector<uint8_t> &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first so that the file is closed even after a short write; its flush can fail
    // too.
    return fclose(f) == 0 && ok;
}

bool host_FileExists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int host_FileMode(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}
