/*
** winapi.h: the operating-system services the renderer was written against,
** under their Windows names, implemented on POSIX by this folder.
**
** The renderer is a Windows printer-driver module. On this machine there is no
** Windows, so this layer supplies the few kernel, user and spooler calls the
** renderer makes, with the meaning the renderer relies on and nothing more:
**
**   files          CreateFileA ReadFile WriteFile SetFilePointer GetFileSize
**                  DeleteFileA CloseHandle
**   names          GetTempPathA GetTempFileNameA GetWindowsDirectoryA
**                  GetModuleFileNameA GetModuleHandleExA GetModuleHandleA
**   disk           GetDiskFreeSpaceExA GetDiskFreeSpaceA
**   libraries      LoadLibraryA GetProcAddress FreeLibrary
**   threads        CreateThread WaitForSingleObject Sleep CreateEventA SetEvent
**                  critical sections
**   diagnostics    OutputDebugStringA
**   user           LoadStringW MessageBoxW
**   spooler        OpenPrinterA ClosePrinter WritePrinter SetJobA
**                  GetPrinterDriverDirectoryA
**
** Everything here is plain C so that the formatter stand-in and the host
** program can use it too. Host-side settings (where a printer's output goes,
** the message-box answer, ...) are in plathost.h.
*/
#ifndef XL_PLATFORM_WINAPI_H
#define XL_PLATFORM_WINAPI_H

#include <stddef.h>
#include <stdint.h>
#include <pthread.h>

#if defined(XL_PLATFORM_BUILD)
#define WINAPI_EXPORT __attribute__((visibility("default")))
#else
#define WINAPI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint64_t ULONGLONG;
typedef void *HANDLE;
typedef HANDLE HMODULE;
typedef HANDLE HINSTANCE;
typedef HANDLE HWND;
typedef char16_t WCHAR;
typedef void (*FARPROC)(void);
typedef DWORD (*LPTHREAD_START_ROUTINE)(void *param);

typedef union ULARGE_INTEGER {
    struct { DWORD LowPart; DWORD HighPart; } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

/* CreateFileA */
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

/* GetModuleHandleExA */
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2u

/* DllMain reasons */
#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u

/* MessageBoxW */
#define MB_OK 0x0u
#define MB_OKCANCEL 0x1u
#define MB_ICONWARNING 0x30u
#define IDOK 1
#define IDCANCEL 2

/* Spooler access rights and job control */
#define PRINTER_ACCESS_USE 0x8u
#define PRINTER_ALL_ACCESS 0xF000Cu
#define JOB_CONTROL_DELETE 5u

/* A Windows critical section is 40 bytes on 64-bit Windows; the hosts' queue
** headers embed one at a fixed offset, and a recursive pthread mutex has the
** same size here. */
typedef struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
} CRITICAL_SECTION;

typedef struct PRINTER_DEFAULTSA {
    char *pDatatype;
    void *pDevMode;
    DWORD DesiredAccess;
} PRINTER_DEFAULTSA;

/* ---- files ----
** Names are never followed through a symbolic link, only regular files are
** opened, new files are mode 0600. Reads and writes run to completion. */
WINAPI_EXPORT HANDLE CreateFileA(const char *name, DWORD access, DWORD share, void *security,
                                 DWORD disposition, DWORD flags, HANDLE templ);
WINAPI_EXPORT BOOL ReadFile(HANDLE file, void *buffer, DWORD toRead, DWORD *read, void *overlapped);
WINAPI_EXPORT BOOL WriteFile(HANDLE file, const void *buffer, DWORD toWrite, DWORD *written,
                             void *overlapped);
WINAPI_EXPORT DWORD SetFilePointer(HANDLE file, LONG distance, LONG *distanceHigh, DWORD method);
WINAPI_EXPORT DWORD GetFileSize(HANDLE file, DWORD *sizeHigh);
WINAPI_EXPORT BOOL DeleteFileA(const char *name);
WINAPI_EXPORT BOOL CloseHandle(HANDLE object);

/* ---- names ---- */
/* The temporary folder, ending in '/': TMPDIR when set, else /tmp. */
WINAPI_EXPORT DWORD GetTempPathA(DWORD size, char *buffer);
/* Creates "<path><prefix>XXXXXX.tmp" exclusively, mode 0600, and writes its
** name into name: at most 256 bytes with the terminator (a longer name is
** refused), so a 256-byte name buffer always holds it. The whole prefix is
** used. With unique != 0 the Windows form only builds a name; here it is
** refused (0), as nothing uses it. */
WINAPI_EXPORT unsigned GetTempFileNameA(const char *path, const char *prefix, unsigned unique,
                                        char *name);
/* The system folder: the folder the spooler writes printer output into (see
** Plat_SetSystemFolder); the low-disk test asks for its free space. */
WINAPI_EXPORT unsigned GetWindowsDirectoryA(char *buffer, unsigned size);
/* The absolute path of the module (null: the program). A buffer too small
** for the whole path gives 0 and an empty string, never a cut path, which
** would name another folder. */
WINAPI_EXPORT DWORD GetModuleFileNameA(HMODULE module, char *buffer, DWORD size);
/* Only GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS: the handle (load address) of
** the loaded object that holds the address. No reference is taken. */
WINAPI_EXPORT BOOL GetModuleHandleExA(DWORD flags, const void *nameOrAddress, HMODULE *module);
/* Only "kernel32.dll" is known: its handle resolves the disk-space calls. */
WINAPI_EXPORT HMODULE GetModuleHandleA(const char *name);

/* ---- disk ---- */
WINAPI_EXPORT BOOL GetDiskFreeSpaceExA(const char *dir, ULARGE_INTEGER *freeToCaller,
                                       ULARGE_INTEGER *total, ULARGE_INTEGER *totalFree);
WINAPI_EXPORT BOOL GetDiskFreeSpaceA(const char *root, DWORD *sectorsPerCluster,
                                     DWORD *bytesPerSector, DWORD *freeClusters,
                                     DWORD *totalClusters);
typedef BOOL (*PFN_GetDiskFreeSpaceExA)(const char *, ULARGE_INTEGER *, ULARGE_INTEGER *,
                                        ULARGE_INTEGER *);

/* ---- libraries ---- */
/* Loads by absolute path only; a relative name is refused (null). */
WINAPI_EXPORT HMODULE LoadLibraryA(const char *path);
WINAPI_EXPORT FARPROC GetProcAddress(HMODULE module, const char *name);
WINAPI_EXPORT BOOL FreeLibrary(HMODULE module);

/* ---- threads and waiting ---- */
/* flags must be 0 (no suspended start). */
WINAPI_EXPORT HANDLE CreateThread(void *security, size_t stackSize, LPTHREAD_START_ROUTINE start,
                                  void *param, DWORD flags, DWORD *threadId);
/* A thread handle is signalled when the thread has ended; an event handle
** while it is set. */
WINAPI_EXPORT DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
WINAPI_EXPORT void Sleep(DWORD milliseconds);
WINAPI_EXPORT HANDLE CreateEventA(void *security, BOOL manualReset, BOOL initialState,
                                  const char *name);
WINAPI_EXPORT BOOL SetEvent(HANDLE event);
WINAPI_EXPORT BOOL ResetEvent(HANDLE event);
WINAPI_EXPORT void InitializeCriticalSection(CRITICAL_SECTION *section);
WINAPI_EXPORT void EnterCriticalSection(CRITICAL_SECTION *section);
WINAPI_EXPORT void LeaveCriticalSection(CRITICAL_SECTION *section);
WINAPI_EXPORT void DeleteCriticalSection(CRITICAL_SECTION *section);

/* ---- diagnostics ---- */
/* Goes nowhere unless the debug setting (XLRENDER_DEBUG=1, or
** Plat_SetDebugOutput) asks for it. */
WINAPI_EXPORT void OutputDebugStringA(const char *text);

/* ---- user ---- */
/* String resources of the renderer: 1 the caption, 2 the low-disk message, in
** English, Korean, simplified and traditional Chinese after the locale.
** Returns the characters copied (without the terminator), 0 when unknown. */
WINAPI_EXPORT int LoadStringW(HINSTANCE instance, unsigned id, WCHAR *buffer, int bufferMax);
/* The host's answer when one is set; else, on a terminal, the user's; else
** IDOK, with the text written to standard error. */
WINAPI_EXPORT int MessageBoxW(HWND owner, const WCHAR *text, const WCHAR *caption, unsigned type);

/* ---- spooler ---- */
/* A printer is known by name once the host has set its output file
** (Plat_SetPrinterOutput). Access PRINTER_ACCESS_USE may delete only jobs
** this process started; PRINTER_ALL_ACCESS any job of the printer. */
WINAPI_EXPORT BOOL OpenPrinterA(const char *name, HANDLE *printer, PRINTER_DEFAULTSA *defaults);
WINAPI_EXPORT BOOL ClosePrinter(HANDLE printer);
/* Appends to the output file of the printer's current job. Fails once that
** job is deleted. */
WINAPI_EXPORT BOOL WritePrinter(HANDLE printer, const void *buffer, DWORD length, DWORD *written);
/* Only command JOB_CONTROL_DELETE (level 0, no info) is known: it deletes
** the job's output and ends the job. */
WINAPI_EXPORT BOOL SetJobA(HANDLE printer, DWORD jobId, DWORD level, void *info, DWORD command);
/* The printer-driver folder (Plat_SetDriverDirectory; default: the folder of
** the renderer library). With a null buffer or too small a size it fails and
** stores the size needed, terminator included. */
WINAPI_EXPORT BOOL GetPrinterDriverDirectoryA(const char *server, const char *environment,
                                              DWORD level, char *buffer, DWORD size,
                                              DWORD *needed);

#ifdef __cplusplus
}
#endif

#endif
