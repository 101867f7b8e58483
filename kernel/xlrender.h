/*
** xlrender.h: what the host sees of the renderer.
**
** The host (the printer driver's own component, or the xlrender program that
** stands in for it) loads the renderer library and calls one of the two job
** exports once per print job. The job-information record it passes, and the
** two queue headers it owns, are host formats with fixed offsets; they are
** laid out here. Everything is plain C.
*/
#ifndef XL_KERNEL_XLRENDER_H
#define XL_KERNEL_XLRENDER_H

#include <stddef.h>
#include <stdint.h>

#include "winapi.h"

#define XL_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
** PrintJobInfo: the host's 2188-byte job-information record, little-endian,
** packed. Bytes 60 to 2187 are the job block that reaches the formatter
** library; a few of its bytes are read by the renderer too (offsets 1091 on).
** Fields without a name are carried unread.
*/
#define PJI_SIZE 2188u
#define PJI_JOB_BLOCK_OFFSET 60u
#define PJI_JOB_BLOCK_SIZE (PJI_SIZE - PJI_JOB_BLOCK_OFFSET)
#define PJI_CALLBACK_HEAD_OFFSET 5u /* the callback road reads the record from here */
#define PJI_CALLBACK_HEAD_SIZE (PJI_SIZE - PJI_CALLBACK_HEAD_OFFSET) /* 2183 */
#define PJI_PRINTER_NAME_SIZE 520u

#pragma pack(push, 1)
typedef struct PrintJobInfo {
    uint8_t reserved0[8];
    int32_t payloadLength;      /*   8: bytes from 60 on that a queued copy keeps */
    int32_t PaperSizeID;        /*  12: paper code for the formatter */
    int32_t mediaType;          /*  16 */
    uint8_t startPageArg5;      /*  20: ZStartPage argument 5 */
    uint8_t startPageArg6;      /*  21: ZStartPage argument 6 */
    uint8_t originClipFix;      /*  22: SetPageOrigin's clip correction */
    uint8_t orientationFold;    /*  23: 2 folds orientations 2, 3 onto 0, 1 */
    int32_t dmCopies;           /*  24 */
    int32_t dmCollate;          /*  28 */
    uint16_t startPageArg9;     /*  32 */
    uint8_t reserved34[2];
    uint16_t startPageArg10;    /*  36 */
    uint8_t reserved38[2];
    int16_t trayOffset[4];      /*  40, 42, 44, 46: margins in device pixels */
    uint8_t reserved48[8];
    int8_t doublingLevel;       /*  56: at least 1 (with doublingOption): doubled strips */
    uint8_t reserved57[3];
    uint8_t jobBlockHead[1031]; /*  60 .. 1090 */
    uint8_t rotatedFeedOption;  /* 1091: 1 turns media 7, 10, 11 */
    uint16_t splitMode;         /* 1092 */
    uint16_t pageCount;         /* 1094 */
    uint8_t reserved1096[12];
    uint8_t copyOf1116;         /* 1108 */
    uint8_t copyOf21;           /* 1109 */
    uint8_t reserved1110[2];
    uint8_t halftoneChoice;     /* 1112 */
    uint8_t reserved1113[3];
    uint8_t doublingOption;     /* 1116 */
    uint8_t reserved1117[2];
    uint8_t tileSetChoice;      /* 1119 */
    uint8_t reserved1120[540];
    uint8_t economyMode;        /* 1660 */
    uint8_t reserved1661[3];
    uint32_t jobId;             /* 1664 */
    char printerName[PJI_PRINTER_NAME_SIZE]; /* 1668 */
} PrintJobInfo;
#pragma pack(pop)

/* ------------------------------------------------------------------------
** The job exports.
*/
typedef BOOL (*XlHostReadFn)(void *buffer, DWORD size, DWORD *delivered);
typedef BOOL (*XlHostWriteFn)(const void *buffer, DWORD length, DWORD *written);

/* Runs one job from a spool file of PCL XL data (without its stream header). */
XL_EXPORT int PCLXL_PostToRenderModule(HANDLE printer, const char *spoolFileName,
                                       const PrintJobInfo *jobInfo);
/* Runs one job read through the host's function; its data begin with bytes 5
** to 2187 of the job-information record. Returns 1 when the job was deleted
** for lack of disk space, else 0. */
XL_EXPORT int xl_PCL6C_PostToRenderModule(XlHostReadFn read, XlHostWriteFn write, HANDLE printer,
                                          void *unused, const void *firstBuffer,
                                          DWORD firstLength);

/* ------------------------------------------------------------------------
** The job-information queue and the buffer queue. The host owns the headers
** (64-bit layout) and fills the queues from its own threads.
*/
typedef struct JobManageBlock {
    int32_t enabled;            /*  0 */
    int32_t pad4;
    void *sentinel;             /*  8 */
    void *tail;                 /* 16 */
    int32_t count;              /* 24 */
    int32_t limit;              /* 28 */
    CRITICAL_SECTION lock;      /* 32 */
    void *cursor;               /* 72 */
    int32_t word80;             /* 80: 10000 */
    int32_t word84;             /* 84: 10 */
} JobManageBlock;
typedef JobManageBlock QueueManageBlock;

typedef struct QueueItem {
    uint16_t inMemory;          /*  0: 0 keeps the data in a temporary file */
    uint16_t kind;              /*  2: 1 takes the size at 20 */
    uint8_t reserved4[12];
    int32_t size;               /* 16 */
    int32_t sizeKind1;          /* 20 */
    const void *data;           /* 24 */
} QueueItem;

typedef struct QueueEntry {
    uint16_t type;              /*  0: 1 when the item's kind was 1 */
    uint8_t reserved2[6];
    HANDLE file;                /*  8: temporary file, or null */
    uint8_t cleared16[12];      /* 16 */
    int32_t size;               /* 28 */
    void *data;                 /* 32: in-memory copy, or null */
    struct QueueEntry *next;    /* 40 */
} QueueEntry;

XL_EXPORT int SetJobManageHandle(JobManageBlock *header);
XL_EXPORT void InitJobManage(void);
XL_EXPORT int EnterAJobInfo(const PrintJobInfo *record);
XL_EXPORT int SetQueueManageHandle(QueueManageBlock *header);
XL_EXPORT void InitQueueManage(void);
XL_EXPORT int EnterQueue(const QueueItem *item);
/* Frees every entry of the buffer queue (their temporary files close and
** are gone) and disables it until InitQueueManage runs again. */
XL_EXPORT void FreeQueueManage(void);

/* ------------------------------------------------------------------------
** The last job's recorded error. The exports do not return it; a host that
** wants to show it asks here after the job.
*/
typedef struct XlJobError {
    uint16_t code;              /* 0 when the job recorded no error */
    uint8_t kind;               /* subsystem kind */
    uint8_t detail;
    uint32_t position;          /* operators read when it happened */
    uint32_t outerPosition;     /* the job's position while a stream played, else 0 */
    const char *name;           /* report name, e.g. "IllegalTag" */
    const char *kindName;       /* e.g. "KERNEL" */
} XlJobError;

/* Fills *error and returns 1 when the last job the calling thread ran
** recorded an error, else clears *error and returns 0. The name stays valid
** until the thread asks again. */
XL_EXPORT int xl_GetJobError(XlJobError *error);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(PrintJobInfo) == PJI_SIZE, "PrintJobInfo is 2188 bytes");
static_assert(offsetof(PrintJobInfo, dmCopies) == 24, "dmCopies");
static_assert(offsetof(PrintJobInfo, trayOffset) == 40, "tray offsets");
static_assert(offsetof(PrintJobInfo, jobBlockHead) == 60, "job block");
static_assert(offsetof(PrintJobInfo, rotatedFeedOption) == 1091, "turned feed");
static_assert(offsetof(PrintJobInfo, pageCount) == 1094, "page count");
static_assert(offsetof(PrintJobInfo, halftoneChoice) == 1112, "halftone");
static_assert(offsetof(PrintJobInfo, doublingOption) == 1116, "doubling");
static_assert(offsetof(PrintJobInfo, tileSetChoice) == 1119, "tile set");
static_assert(offsetof(PrintJobInfo, economyMode) == 1660, "economy");
static_assert(offsetof(PrintJobInfo, jobId) == 1664, "job id");
static_assert(offsetof(PrintJobInfo, printerName) == 1668, "printer name");
static_assert(offsetof(JobManageBlock, lock) == 32 && sizeof(CRITICAL_SECTION) == 40, "lock");
static_assert(offsetof(JobManageBlock, cursor) == 72 && offsetof(JobManageBlock, word84) == 84,
              "queue header");
static_assert(offsetof(QueueItem, data) == 24, "queue item");
static_assert(sizeof(QueueEntry) == 48 && offsetof(QueueEntry, size) == 28, "queue entry");
#endif

#endif
