/*
** job.h: the job side of the interpreter: the job-information record, the
** state of the open session and page that the drawing modules read, the
** ring of page descriptors with the page record, the formatter library, the
** printer writer with copies and keep-alive, and the job-information and
** buffer queues.
**
** The session and page operators and page output (control) drive the
** formatter's job, documents and pages; everything the formatter makes
** reaches the printer through job_WritePrinter.
**
** The state in it that crosses folders:
** - printJobInfo: taken in by the exports and BeginPage (control); the band
**   player, the tile sets, the halftones and the page-origin clip read its
**   option bytes (band, gstate, vector).
** - pageOpen, dataSourceOpen, dataLowByteFirst: set by the session and page
**   operators (control); read by the handlers that need an open page or
**   data source (kernel, gstate, vector, text, image).
** - dotFactor, pageOrientation, curOrientation, halftoneRotation,
**   rotatedFeed, pageOriginCount, pageTrayOffset, feedPhaseWords,
**   pageClipRect, wordsPerRow, pageBandCount, bitsPerBandRow: the running
**   page, set by BeginPage and the page transforms (control); read by the
**   halftones (gstate), the band store and player (band), the clip
**   operators (vector), text and images.
** - pageGeneration, pagesPrinted, pagesOutstanding: counted by page output
**   (control); the glyph cache and font downloads (text) read them.
** - the PageDesc and PageRecord records: the band store fills the record at
**   EndPage (scm_MovePageToRecord) and frees it after output.
*/
#ifndef XL_JOB_JOB_H
#define XL_JOB_JOB_H

#include <cstdint>

#include "formatter_api.h"
#include "kernel.h"

/* ------------------------------------------------------------------------
** The job-information record of the running job.
*/
extern PrintJobInfo printJobInfo;
/* Host paper code to formatter paper code (0 for unknown codes). */
int32_t job_MapPaperSize(int32_t hostCode);
/* Media type through the media-type table; out-of-table values map to the
** table's last entry's neighbours as the callback road clamps them. */
int32_t job_MapMediaType(int32_t value);
/* The callback road's mapping of a record read from the job data. */
void job_MapCallbackRecord(PrintJobInfo *record);

/* ------------------------------------------------------------------------
** The open session and data source (set by the session operators).
*/
extern uint16_t pageOpen, dataSourceOpen, dataLowByteFirst;
extern int32_t pagesDone;

/* ------------------------------------------------------------------------
** The formatter library.
*/
struct FormatterApi {
    HMODULE library;
    ZStartDocFn pZStartDoc;
    ZStartPageFn pZStartPage;
    ZOutputStripFn pZOutputStrip;
    ZAbortJobFn pZAbortJob;
    ZEndPageFn pZEndPage;
    ZEndDocFn pZEndDoc;
    ZGetLastErrorFn pZGetLastError;
    ZQueryPrintStatusFn pZQueryPrintStatus;
    ZStartJobFn pZStartJob;
    ZEndJobFn pZEndJob;
};
extern FormatterApi formatterApi;
int job_LoadFormatter(void);
void job_UnloadFormatter(void);

/* ------------------------------------------------------------------------
** The printer writer, copies and keep-alive.
*/
extern int32_t jobAborted;
extern HANDLE printerHandle;
extern XlHostWriteFn hostWriteCallback;
extern CRITICAL_SECTION outputLock;
extern int32_t keepAliveState;   /* -1 suspended, 0 active */

int job_WritePrinter(const uint8_t *buffer, uint32_t length, int32_t kind);
HANDLE job_OpenPrinter(const char *printerName);
/* Output failed: when the system drive is short of space and the user
** answers OK, the print job is deleted and jobAborted set. Returns 0 when the
** job was aborted, else 1. */
int job_HandleOutputFailure(void);
/* The keep-alive state, set under outputLock when the thread exists. */
void job_SetKeepAliveState(int32_t state);
int job_StartKeepAlive(void);
void job_StopKeepAlive(void);
/* The message texts (string resources 2 and 1) loaded at each export call. */
void job_LoadMessageTexts(void);
/* Copies and collation, around the byte loop. Collated copies are made
** when dmCopies is above 1 and dmCollate is 1 (one test everywhere). */
int job_CollatedCopies(void);
int job_IsCollateSplitPoint(void);
void job_InitWriter(void);
/* Replays the collation file for the further copies; returns 1 when the
** byte loop must be entered again (a split point). */
int job_ReplayCopies(void);
/* After the last replay: removes the collation file and sends the held job
** tail; a tail the formatter delivers later (at ZEndJob) goes out at once. */
void job_FinishCopies(void);
/* Job end: a write that failed without the job being aborted is recorded
** as the job's error (InternalError under KERNEL, detail 4) unless another
** error is pending. */
void job_ReportLostOutput(void);
void job_OpenRawLog(void);
void job_CloseRawLog(void);

/* ------------------------------------------------------------------------
** The running page (set by BeginPage and the page transforms).
*/
constexpr int MAX_BANDS = 80;
constexpr int BAND_LINES = 256;

extern uint8_t dotFactor;
extern uint8_t pageOrientation, curOrientation;
extern uint16_t halftoneRotation;
extern int32_t rotatedFeed;
extern uint16_t pageOriginCount;
/* The tray offsets of the running page (bytes 40, 42, 44, 46 of the record,
** turned for a turned-feed page). */
extern int16_t pageTrayOffset[4];
/* The five halftone phase words of a turned feed (0 otherwise), in the
** order the tile list keeps them: the second y word, the x word, the y
** word, the x word again and once more. */
extern uint32_t feedPhaseWords[5];

struct ClipRect {
    int32_t left, top, right, bottom;
};
extern ClipRect pageClipRect;
extern uint32_t wordsPerRow, pageBandCount, bitsPerBandRow;

/* ------------------------------------------------------------------------
** Page descriptors, page records and page output.
*/
enum : uint32_t { PD_TYPE_PAGE = 2, PD_TYPE_JOB_START = 3 };
enum : uint32_t { BAND_OUT_EMPTY = 0, BAND_OUT_LIST = 1, BAND_OUT_STORED = 2 };
constexpr int PAGE_DESC_COUNT = 20;
constexpr uint32_t BAND_BUFFER_SIZE = 500000;
constexpr uint32_t DOUBLING_BUFFER_SIZE = 2000000;

struct PageInfo {
    uint32_t pageClass;       /* 2 at resolution code 2, else 1 */
    uint32_t zero1;
    uint32_t mediaRecord;
    uint32_t linesPerBand;    /* 256 */
    uint32_t bytesPerRow;
    uint32_t pageLength;      /* lines */
    uint32_t trayCode;
    uint32_t zero2[7];
    uint32_t pageCopies;
    uint32_t zero3;
    uint32_t flags;           /* bit 0: bands are to be rendered */
    uint8_t dotFactor;
    uint8_t zero4;
    uint32_t zero5[2];
};

struct PageRecord;
struct PageDesc {
    uint32_t type;
    uint32_t one;
    PageRecord *record;
    uint32_t zero[2];
    PageInfo *info;
    uint32_t bandCount;
    uint32_t bandState[MAX_BANDS];
    PageRecord *outputRecord;
};

/* Resources of other subsystems that a page record takes over. */
struct HalftoneCacheBlock;
struct TileChunk;
struct ClipBoxChunk;
struct StoredBand;
struct DlBlock;
struct GlyphRecord;
struct RealizedPattern;

struct PageRecord {
    HalftoneCacheBlock *halftoneCache;
    TileChunk *tileList;
    ClipBoxChunk *clipBoxes;
    StoredBand *storedBands;
    uint32_t listsMoved;
    DlBlock *bandChain[MAX_BANDS];
    void *linkSlot[MAX_BANDS];
    int32_t bandCount[MAX_BANDS];
    GlyphRecord *glyphList;
    GlyphRecord *glyphReleaseQueue;
    RealizedPattern *pagePatterns;
    RealizedPattern *sessionPatterns;
    uint32_t wordsPerBandRow;
    uint32_t zero;
    uint32_t bitsPerBandRow;
    uint32_t bandWord[MAX_BANDS];
};

extern int32_t pageGeneration, pagesPrinted, pagesOutstanding;
extern uint8_t *bandOutputBuffer;
extern PageDesc pageDescs[PAGE_DESC_COUNT];

/* The ring and the band output buffer: set up at job start, the buffer
** freed at job end. */
int job_InitPageDescs(void);
PageDesc *job_NextPageDesc(void);
void job_FreeBandBuffer(void);

/* ------------------------------------------------------------------------
** The job-information queue (the buffer queue is only filled, by the host).
*/
int job_IsJobQueueEmpty(void);
int job_DequeueJobInfo(PrintJobInfo *destination);
void job_FreeJobQueue(void);

#endif
