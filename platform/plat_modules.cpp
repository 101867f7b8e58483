/*
** plat_modules.cpp: module handles, module paths and loaded libraries.
**
** Three kinds of module handle exist: the load address of an object already
** in the process (GetModuleHandleExA from an address, as Windows gives it),
** a library this layer loaded (LoadLibraryA: a table handle around the
** dlopen handle), and the pseudo-module "kernel32.dll", whose only exports
** are the two disk-space calls. Libraries load by absolute path only, so no
** search path or working folder can put another file in their place.
*/
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>

#include "plat_internal.h"

namespace {

struct PlatModule : PlatObject {
    static constexpr uint32_t KIND = PLAT_KIND_MODULE;
    void *dl;
    std::string path;
    PlatModule(void *d, std::string p) : PlatObject(KIND), dl(d), path(std::move(p)) {}
    ~PlatModule() override
    {
        if (dl != nullptr)
            dlclose(dl);
    }
};

/* The pseudo-module's handle: the address of this marker. */
const char kernel32Marker = 'k';
HMODULE Kernel32Module() { return const_cast<char *>(&kernel32Marker); }

struct ObjectSearch {
    uintptr_t address;
    bool found;
    bool mainProgram;
    std::string name;
};

int SearchObject(struct dl_phdr_info *info, size_t, void *data)
{
    auto *s = static_cast<ObjectSearch *>(data);
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (s->address >= start && s->address < start + ph.p_memsz) {
            s->found = true;
            /* The main program is the object without a name. */
            s->mainProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
            s->name = s->mainProgram ? "" : info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

std::string AbsolutePath(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string MainProgramPath()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "";
    buffer[n] = '\0';
    return buffer;
}

} // namespace

std::string plat_ObjectPathOf(const void *address)
{
    ObjectSearch s{reinterpret_cast<uintptr_t>(address), false, false, ""};
    dl_iterate_phdr(SearchObject, &s);
    if (!s.found)
        return "";
    return s.mainProgram ? MainProgramPath() : AbsolutePath(s.name);
}

std::string plat_FolderOf(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

BOOL GetModuleHandleExA(DWORD flags, const void *nameOrAddress, HMODULE *module)
{
    if (module == nullptr)
        return FALSE;
    *module = nullptr;
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0 || nameOrAddress == nullptr)
        return FALSE;
    Dl_info info;
    if (dladdr(nameOrAddress, &info) == 0 || info.dli_fbase == nullptr)
        return FALSE;
    /* No reference is taken: the object stays loaded as long as its code
    ** runs, and FreeLibrary has nothing to release for such a handle. */
    *module = info.dli_fbase;
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, char *buffer, DWORD size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = '\0';
    try {
        std::string path;
        if (module == nullptr)
            path = MainProgramPath();
        else if (auto loaded = plat_Find<PlatModule>(module))
            path = loaded->path;
        else if (module != Kernel32Module())
            path = plat_ObjectPathOf(module);
        /* A cut path would name another folder: a buffer too small is a
        ** failure, not a truncation. */
        if (path.empty() || path.size() + 1 > size)
            return 0;
        return plat_CopyOut(path, buffer, size);
    } catch (...) {
        return 0;
    }
}

HMODULE GetModuleHandleA(const char *name)
{
    if (name != nullptr && strcasecmp(name, "kernel32.dll") == 0)
        return Kernel32Module();
    return nullptr;
}

HMODULE LoadLibraryA(const char *path)
{
    if (path == nullptr || path[0] != '/')
        return nullptr;
    void *dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        const char *why = dlerror();
        std::string text = std::string("LoadLibraryA: ") + (why != nullptr ? why : path);
        OutputDebugStringA(text.c_str());
        return nullptr;
    }
    std::shared_ptr<PlatModule> module;
    try {
        module = std::make_shared<PlatModule>(dl, path);
    } catch (...) {
        dlclose(dl);
        return nullptr;
    }
    return plat_AddHandle(module);
}

FARPROC GetProcAddress(HMODULE module, const char *name)
{
    /* Names only: a small integer in place of a name (an ordinal) is refused. */
    if (name == nullptr || reinterpret_cast<uintptr_t>(name) < 0x10000)
        return nullptr;
    if (module == Kernel32Module()) {
        if (strcmp(name, "GetDiskFreeSpaceExA") == 0)
            return reinterpret_cast<FARPROC>(&GetDiskFreeSpaceExA);
        if (strcmp(name, "GetDiskFreeSpaceA") == 0)
            return reinterpret_cast<FARPROC>(&GetDiskFreeSpaceA);
        return nullptr;
    }
    auto loaded = plat_Find<PlatModule>(module);
    if (!loaded)
        return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(loaded->dl, name));
}

BOOL FreeLibrary(HMODULE module)
{
    /* dlclose runs with the last reference, after any call still using it. */
    return plat_Take<PlatModule>(module) ? TRUE : FALSE;
}
