/*
** host_tempdir.h: small file helpers for the platform, formatter and host
** tests: a private temporary folder removed with everything in it at the end
** of the test, and whole-file reads and writes.
*/
#ifndef XL_TESTS_HOST_TEMPDIR_H
#define XL_TESTS_HOST_TEMPDIR_H

#include <cstdint>
#include <string>
#include <vector>

class HostTempDir {
public:
    HostTempDir();
    ~HostTempDir();
    HostTempDir(const HostTempDir &) = delete;
    HostTempDir &operator=(const HostTempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/* The whole file; empty when it can't be read (ok, when given, tells). */
std::vector<uint8_t> host_ReadFile(const std::string &path, bool *ok = nullptr);
bool host_WriteFile(const std::string &path, const std::vector<uint8_t> &data);
bool host_FileExists(const std::string &path);
/* The permission bits of the file (not following a link), or -1. */
int host_FileMode(const std::string &path);

#endif
