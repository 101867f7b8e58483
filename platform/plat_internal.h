/*
** plat_internal.h: what the platform layer's own files share.
**
** Every object the layer hands out as a HANDLE (files, threads, events,
** printers, loaded libraries) lives in one table keyed by an opaque value that
** is never a valid address, so a stale or made-up handle is refused instead of
** followed. The table owns the objects through shared pointers; a call that
** uses an object holds its own reference while it runs, so a concurrent close
** never frees it under that call.
**
** Settings of plathost.h that more than one file reads (the folder of the
** last printer output, the system folder) are reached through the accessors
** at the end.
*/
#ifndef XL_PLATFORM_INTERNAL_H
#define XL_PLATFORM_INTERNAL_H

#include <memory>
#include <string>

#include "plathost.h"
#include "winapi.h"

enum PlatKind : uint32_t {
    PLAT_KIND_FILE = 1,
    PLAT_KIND_THREAD = 2,
    PLAT_KIND_EVENT = 3,
    PLAT_KIND_PRINTER = 4,
    PLAT_KIND_MODULE = 5,
};

struct PlatObject {
    uint32_t kind;
    explicit PlatObject(uint32_t k) : kind(k) {}
    virtual ~PlatObject() = default;
    PlatObject(const PlatObject &) = delete;
    PlatObject &operator=(const PlatObject &) = delete;
};

/* Enters an object into the table; null when the table can't take it. */
HANDLE plat_AddHandle(std::shared_ptr<PlatObject> object);
/* The object of a handle when it is of that kind, else null. */
std::shared_ptr<PlatObject> plat_FindHandle(HANDLE handle, uint32_t kind);
/* Removes the handle of that kind from the table and gives its object. */
std::shared_ptr<PlatObject> plat_TakeHandle(HANDLE handle, uint32_t kind);

template <class T> std::shared_ptr<T> plat_Find(HANDLE handle)
{
    return std::static_pointer_cast<T>(plat_FindHandle(handle, T::KIND));
}
template <class T> std::shared_ptr<T> plat_Take(HANDLE handle)
{
    return std::static_pointer_cast<T>(plat_TakeHandle(handle, T::KIND));
}

/* Copies text into a caller's buffer the Windows way: returns the length
** copied (without the terminator) when it fits, else the size needed
** (terminator included) and leaves an empty string when size > 0. */
DWORD plat_CopyOut(const std::string &text, char *buffer, DWORD size);

/* The absolute path of the loaded object that holds the address ("" when
** none does). */
std::string plat_ObjectPathOf(const void *address);
/* The folder part of a path, without a trailing '/' ("/" for the root). */
std::string plat_FolderOf(const std::string &path);

/* Folder of the most recently set printer output ("" when none). */
std::string plat_LastOutputFolder(void);
void plat_SetLastOutputFolder(const std::string &folder);
/* The temporary folder with its trailing '/'. */
std::string plat_TempFolder(void);

/* UTF-16 to UTF-8 (unpaired surrogates become U+FFFD). */
std::string plat_Utf16ToUtf8(const WCHAR *text);

#endif
