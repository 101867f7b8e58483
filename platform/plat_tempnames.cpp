/*
** plat_tempnames.cpp: the temporary folder and temporary file names.
**
** GetTempFileNameA makes the file itself, exclusively and private
** (mkostemps: O_EXCL, mode 0600, a random part the caller can't predict), so
** no other user can take the name between its choice and its use. The full
** prefix is kept ("Mord", "ZOVIRIR"), not only its first three letters.
*/
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "plat_internal.h"

/* The renderer keeps the name in a 256-byte buffer. */
static constexpr size_t TEMP_NAME_ROOM = 256;

std::string plat_TempFolder(void)
{
    const char *env = getenv("TMPDIR");
    std::string folder = (env != nullptr && env[0] == '/') ? env : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

DWORD GetTempPathA(DWORD size, char *buffer)
{
    try {
        return plat_CopyOut(plat_TempFolder(), buffer, size);
    } catch (...) {
        return 0;
    }
}

unsigned GetTempFileNameA(const char *path, const char *prefix, unsigned unique, char *name)
{
    if (name != nullptr)
        name[0] = '\0';
    if (path == nullptr || path[0] == '\0' || name == nullptr || unique != 0)
        return 0;
    if (prefix == nullptr)
        prefix = "";
    if (strchr(prefix, '/') != nullptr)
        return 0;
    try {
        std::string templ = path;
        if (templ.back() != '/')
            templ += '/';
        templ += prefix;
        templ += "XXXXXX.tmp";
        if (templ.size() + 1 > TEMP_NAME_ROOM)
            return 0;
        char buffer[MAX_PATH];
        templ.copy(buffer, templ.size());
        buffer[templ.size()] = '\0';
        int fd = mkostemps(buffer, 4, O_CLOEXEC);
        if (fd < 0)
            return 0;
        close(fd);
        memcpy(name, buffer, templ.size() + 1);
        return 1;
    } catch (...) {
        return 0;
    }
}
