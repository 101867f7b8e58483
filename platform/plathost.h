/*
** plathost.h: the settings a host makes on the platform layer.
**
** On Windows these would be the machine's own configuration (installed
** printers and their ports, the driver folder, a user at the screen). Here the
** host program and the tests set them. None of them is read by the renderer;
** they shape what the Windows calls of winapi.h answer.
*/
#ifndef XL_PLATFORM_PLATHOST_H
#define XL_PLATFORM_PLATHOST_H

#include "winapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes a printer of that name known and starts a job on it whose output is
** the file at outputPath (created anew, mode 0600, never through a link).
** Returns the job id (above 0), or 0 on failure. A later call for the same
** name ends the earlier job and starts another. */
WINAPI_EXPORT DWORD Plat_SetPrinterOutput(const char *printerName, const char *outputPath);
/* The same for a job whose output is kept in no file: every write is taken
** whole and reaches only the printer's tap (without a tap it is dropped).
** folder stands for the output's folder (what GetWindowsDirectoryA answers
** by default). Deleting the job makes later writes fail, as above. */
WINAPI_EXPORT DWORD Plat_SetPrinterTapOutput(const char *printerName, const char *folder);
/* 1 while the printer's current job exists (not deleted), else 0. */
WINAPI_EXPORT int Plat_PrinterJobAlive(const char *printerName, DWORD jobId);
/* A host's view of a printer's output as it is written: after each
** WritePrinter call the tap gets the bytes that reached the job's file, in
** file order (calls are made one at a time, under the spooler's lock, so a
** tap must not call the spooler). A null tap removes it. Returns 1, or 0 when
** the printer is not known. The tap is dropped with the printer. */
typedef void (*PlatPrinterTap)(void *context, const uint8_t *data, size_t length);
WINAPI_EXPORT int Plat_SetPrinterTap(const char *printerName, PlatPrinterTap tap, void *context);
/* Forgets every printer; their output files stay. */
WINAPI_EXPORT void Plat_ResetPrinters(void);

/* The message-box answer: IDOK, IDCANCEL, or -1 to ask the user (the default;
** any other value means -1 too). Setting it resets the count:
** Plat_MessageBoxCount counts the boxes shown since the last
** Plat_SetMessageBoxAnswer. */
WINAPI_EXPORT void Plat_SetMessageBoxAnswer(int answer);
WINAPI_EXPORT int Plat_MessageBoxCount(void);

/* The printer-driver folder that GetPrinterDriverDirectoryA answers; null
** restores the default (the folder of the platform library, which is
** installed beside the renderer). */
WINAPI_EXPORT void Plat_SetDriverDirectory(const char *dir);

/* The system folder that GetWindowsDirectoryA answers; null restores the
** default (the folder of the most recently set printer output, else the
** temporary folder). */
WINAPI_EXPORT void Plat_SetSystemFolder(const char *dir);

/* Free bytes the disk-space calls report for every folder; -1 (the default)
** asks the file system. For testing the low-disk path. */
WINAPI_EXPORT void Plat_SetFreeSpaceOverride(long long bytes);

/* Debugger output goes to this descriptor; -1 (the default unless
** XLRENDER_DEBUG=1, which means standard error) sends it nowhere. */
WINAPI_EXPORT void Plat_SetDebugOutput(int fd);

/* The raw output log of the host-callback road is kept only when the host
** names a folder for it (default: off). Plat_RawLogPath answers 1 and the
** log's path ("<folder>/vorparaw.log") when it is on, else 0. */
WINAPI_EXPORT void Plat_SetRawLogFolder(const char *dir);
WINAPI_EXPORT int Plat_RawLogPath(char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
