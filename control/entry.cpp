/*
** entry.cpp: the two job exports and the job's start-up and teardown.
**
** A job enters by the spool-file export (a spool file of PCL XL data and the
** host's job record) or the host-callback export (the host's read and write
** functions; the job record heads the data). Either loads the formatter
** library and runs xl_RunInterpreter, which sets up every module, runs the
** byte loop, replays collated copies and tears everything down again, so a
** host can run job after job in one process.
**
** Every module keeps one instance of its state, so jobs take turns: both job
** exports hold one process-wide lock for the whole job, and a second caller
** (another thread of the host) waits until the running job has ended. The
** job-information and buffer queues keep their own locks and never wait on
** a job. The error a job recorded is kept for the thread that ran it.
*/
#include <cstdio>
#include <cstring>
#include <mutex>

#include "bandahead.h"
#include "control.h"
#include "displaylist.h"
#include "font.h"
#include "gstate.h"
#include "image.h"
#include "job.h"
#include "kernel.h"
#include "path.h"

namespace {

std::mutex jobTurn;

/* A job's turn: the job lock for its whole run; at its end, the error it
** recorded becomes the calling thread's, for xl_GetJobError. */
class JobTurn {
public:
    JobTurn() : hold_(jobTurn) {}
    ~JobTurn() { xl_KeepThreadJobError(); }
    JobTurn(const JobTurn &) = delete;
    JobTurn &operator=(const JobTurn &) = delete;

private:
    std::lock_guard<std::mutex> hold_;
};

constexpr uint8_t DETAIL_NO_FORMATTER = 0xFE;
constexpr uint8_t DETAIL_NO_SPOOL_FILE = 0xFD;

int RecordJobFailure(uint8_t detail, const char *text) {
    OutputDebugStringA(text);
    return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_KERNEL, detail,
                           reinterpret_cast<const uint8_t *>(text),
                           static_cast<uint16_t>(std::strlen(text)), nullptr, 0);
}

/* Start-up of every module, in the order they depend on each other. */
void StartModules() {
    font_InitFonts();
    stream_Init();
    gs_InitColorState();
    scm_InitBandTable();
    vec_InitPathState();
    vec_InitStroke();
    scm_InitJob();
    gs_ResetLineStyle();
    img_InitImage();
    img_InitStripStore();
    scan_InitScan();
    pat_InitPatterns();
}

void Teardown() {
    if (formatterApi.pZEndJob && !jobAborted) formatterApi.pZEndJob();
    job_ReportLostOutput();
    job_FreeBandBuffer();
    xl_FreeArrayBlocks();
    stream_FreeAll();
    img_FreeJob();
    font_PurgeGlyphCaches();
    font_FreeFonts();
    font_FreeGlyphChain(glyphReleaseQueue);
    glyphReleaseQueue = nullptr;
    scm_ReclaimMemory();
    clip_FreeRegion();
    xl_DropWarnings();
    job_UnloadFormatter();
    band_StopAhead();
    job_StopKeepAlive();
    DeleteCriticalSection(&outputLock);
    xl_FreeDeviceSettings();
    jobLeftoverBlocks = mem_ReleaseAll();
    if (const int64_t left = jobLeftoverBlocks) {
        char line[64];
        std::snprintf(line, sizeof line, "released %lld pool blocks at job end\r\n",
                      static_cast<long long>(left));
        OutputDebugStringA(line);
    }
}

}  // namespace

int xl_RunInterpreter(void) {
    InitializeCriticalSection(&outputLock);
    keepAliveState = -1;
    job_StartKeepAlive();
    printJobInfo.copyOf21 = printJobInfo.startPageArg6;
    printJobInfo.copyOf1116 = printJobInfo.doublingOption;
    job_SetKeepAliveState(-1);
    xl_InitInput();
    pagesOutstanding = 0;
    pagesPrinted = 0;
    pageGeneration = 1;
    job_ResetJobStartDesc();
    if (deviceSettings) deviceSettings->resolutionCode = 1;
    dotFactor = 2;
    mem_InitPool();
    if (!xl_InitArrayBlocks()) {
        xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
        Teardown();
        return 1;
    }
    StartModules();
    xl_ClearError();
    xl_InstallJobInput();
    xl_ClearAttrList();
    job_InitSessionState();
    xl_ClearWarnings();
    nextOperator = nextOperatorAlt = 0;

    int again = xl_RunByteLoop();
    for (;;) {
        if (!job_ReplayCopies() || !again) break;
        again = xl_RunByteLoop();  /* the second part of a split job */
    }
    job_FinishCopies();
    Teardown();
    return 1;
}

/* ------------------------------------------------------------------------
** The exports.
*/
extern "C" XL_EXPORT int PCLXL_PostToRenderModule(HANDLE printer, const char *spoolFileName,
                                                  const PrintJobInfo *jobInfo) {
    const JobTurn turn;
    jobAborted = 0;
    callbackMode = 0;
    hostWriteCallback = nullptr;
    xl_ClearError();
    jobLeftoverBlocks = 0;
    job_LoadMessageTexts();
    const int loaded = job_LoadFormatter();
    job_InitWriter();
    if (jobInfo)
        std::memcpy(&printJobInfo, jobInfo, sizeof printJobInfo);
    else
        std::memset(&printJobInfo, 0, sizeof printJobInfo);
    printerHandle = printer;
    xl_ResetInputBuffer();

    std::FILE *spool = spoolFileName ? std::fopen(spoolFileName, "rb") : nullptr;
    if (!spool) {
        HANDLE p = printer ? printer : job_OpenPrinter(printJobInfo.printerName);
        if (p) SetJobA(p, printJobInfo.jobId, 0, nullptr, JOB_CONTROL_DELETE);
        if (p && p != printer) ClosePrinter(p);
        job_UnloadFormatter();
        return RecordJobFailure(DETAIL_NO_SPOOL_FILE, "spool file could not be opened");
    }
    if (!loaded) {
        RecordJobFailure(DETAIL_NO_FORMATTER, "formatter library " FORMATTER_LIBRARY_NAME " could not be loaded");
    } else {
        xl_SetInputFile(spool);
        xl_RunInterpreter();
        xl_SetInputFile(nullptr);
    }
    job_FreeJobQueue();
    return std::fclose(spool);
}

extern "C" XL_EXPORT int xl_PCL6C_PostToRenderModule(XlHostReadFn read, XlHostWriteFn write,
                                                     HANDLE printer, void *, const void *firstBuffer,
                                                     DWORD firstLength) {
    const JobTurn turn;
    hostReadCallback = read;
    hostWriteCallback = write;
    jobAborted = 0;
    callbackMode = 1;
    printerHandle = printer;
    xl_ClearError();
    jobLeftoverBlocks = 0;
    job_LoadMessageTexts();
    xl_ResetInputBuffer();
    xl_PreloadInput(firstBuffer, firstLength);
    job_OpenRawLog();
    const int loaded = job_LoadFormatter();
    xl_InstallJobInput();
    job_InitWriter();

    std::memset(&printJobInfo, 0, PJI_CALLBACK_HEAD_OFFSET);
    xl_ReadBytes(reinterpret_cast<uint8_t *>(&printJobInfo) + PJI_CALLBACK_HEAD_OFFSET,
                 PJI_CALLBACK_HEAD_SIZE);
    job_MapCallbackRecord(&printJobInfo);

    if (!loaded)
        RecordJobFailure(DETAIL_NO_FORMATTER, "formatter library " FORMATTER_LIBRARY_NAME " could not be loaded");
    else
        xl_RunInterpreter();
    job_CloseRawLog();
    hostReadCallback = nullptr;
    hostWriteCallback = nullptr;
    return jobAborted;
}

