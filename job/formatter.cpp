/*
** formatter.cpp: loading the printer's formatter library.
**
** The library is loaded per job, by an absolute path in its folder: the
** renderer's own folder on the spool-file road, the printer-driver folder's
** "3" subfolder on the host-callback road. Its slots are cleared when it is
** unloaded, so a job whose library could not be loaded never calls one.
*/
#include <cstdio>
#include <cstring>

#include "job.h"
#include "jobint.h"

FormatterApi formatterApi;

namespace {

/* The folder part of a path, up to and including its last separator. */
size_t FolderLength(const char *path) {
    size_t cut = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '/' || path[i] == '\\') cut = i + 1;
    return cut;
}

int BuildLibraryPath(char *path, size_t size) {
    char folder[MAX_PATH + 1] = {0};
    if (callbackMode) {
        DWORD needed = 0;
        GetPrinterDriverDirectoryA(nullptr, nullptr, 1, nullptr, 0, &needed);
        if (needed == 0 || needed > sizeof folder) return 0;
        if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, folder, sizeof folder, &needed))
            return 0;
        folder[sizeof folder - 1] = 0;
        const int n = std::snprintf(path, size, "%s/3/%s", folder, FORMATTER_LIBRARY_NAME);
        return n > 0 && static_cast<size_t>(n) < size;
    }
    const DWORD len = GetModuleFileNameA(xlModule, folder, sizeof folder - 1);
    if (len == 0 || len >= sizeof folder - 1) return 0;
    folder[FolderLength(folder)] = 0;
    const int n = std::snprintf(path, size, "%s%s", folder, FORMATTER_LIBRARY_NAME);
    return n > 0 && static_cast<size_t>(n) < size;
}

template <typename Fn>
void Bind(Fn &slot, const char *name) {
    slot = reinterpret_cast<Fn>(GetProcAddress(formatterApi.library, name));
}

}  // namespace

int job_LoadFormatter(void) {
    if (formatterApi.library) return 1;
    char path[2 * MAX_PATH];
    if (!BuildLibraryPath(path, sizeof path) || path[0] != '/') {
        OutputDebugStringA("formatter library path could not be built\r\n");
        return 0;
    }
    formatterApi.library = LoadLibraryA(path);
    if (!formatterApi.library) {
        OutputDebugStringA("formatter library could not be loaded\r\n");
        return 0;
    }
    Bind(formatterApi.pZStartDoc, "ZStartDoc");
    Bind(formatterApi.pZStartPage, "ZStartPage");
    Bind(formatterApi.pZOutputStrip, "ZOutputStrip");
    Bind(formatterApi.pZAbortJob, "ZAbortJob");
    Bind(formatterApi.pZEndPage, "ZEndPage");
    Bind(formatterApi.pZEndDoc, "ZEndDoc");
    Bind(formatterApi.pZGetLastError, "ZGetLastError");
    Bind(formatterApi.pZQueryPrintStatus, "ZQueryPrintStatus");
    Bind(formatterApi.pZStartJob, "ZStartJob");
    Bind(formatterApi.pZEndJob, "ZEndJob");
    if (!job_FormatterReady()) {
        OutputDebugStringA("formatter library lacks an entry point\r\n");
        job_UnloadFormatter();
        return 0;
    }
    return 1;
}

int job_FormatterReady(void) {
    const FormatterApi &f = formatterApi;
    return f.library && f.pZStartJob && f.pZStartDoc && f.pZStartPage && f.pZOutputStrip &&
           f.pZEndPage && f.pZEndDoc;
}

void job_UnloadFormatter(void) {
    if (formatterApi.library) FreeLibrary(formatterApi.library);
    formatterApi = FormatterApi{};
}
