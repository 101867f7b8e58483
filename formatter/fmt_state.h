/*
** fmt_state.h: the stand-in formatter's state and its inner services.
**
** The stand-in for the printer-specific formatter library. It makes no
** printer language: every page goes out as a binary PBM image of the strip
** bits exactly as the renderer sent them, so tests and the host program can
** take the pages back out of the printer stream. Everything it writes is one
** framed record (ESC 'D' 'M' <kind> <payload length, 32-bit little-endian>
** <payload>), written with one call of the output function; the renderer's
** keep-alive command 1B 44 4D 04 00 00 00 00 is itself such a record
** (kind 4, empty), so a reader skips it wherever it stands between records.
**
** State: one job at a time, one record of it (fmtState). ZEndDoc, ZEndJob
** and ZAbortJob free what the job holds; nothing outlives ZEndJob.
*/
#ifndef XL_FORMATTER_FMT_STATE_H
#define XL_FORMATTER_FMT_STATE_H

#include <cstddef>
#include <cstdint>

#include "job/formatter_api.h"

#define FMT_EXPORT extern "C" __attribute__((visibility("default")))

/* Record kinds of the printer stream. */
enum : uint8_t {
    FMT_RECORD_JOB_HEADER = 1,
    FMT_RECORD_JOB_TAIL = 2,
    FMT_RECORD_PAGE = 3,
    FMT_RECORD_KEEPALIVE = 4,
};
constexpr size_t FMT_RECORD_HEAD = 8;

/* The job block ZStartDoc receives: bytes 60 to 2187 of the job-information
** record. ZStartPage's doubling pointer addresses byte 1116 of the same
** record, so within the job block it lies 1116 - 60 bytes on. */
constexpr uint32_t FMT_JOB_BLOCK_SIZE = 2128;
constexpr ptrdiff_t FMT_DOUBLING_IN_JOB_BLOCK = 1116 - 60;
/* Byte 56 of the record (the doubling level) seen from byte 1116. */
constexpr ptrdiff_t FMT_DOUBLING_LEVEL_FROM_OPTION = 56 - 1116; /* -1060 */

/* Bounds on a page: the widest page the renderer can make is far narrower
** (a row of 1760 bytes at 600 dpi, twice that doubled); anything past these
** is a wrong argument, not a page. */
constexpr uint32_t FMT_MAX_WIDTH = 65536;          /* ZStartPage width, device pixels */
constexpr uint64_t FMT_MAX_PAGE_BYTES = 256u << 20; /* the page image */
constexpr size_t FMT_PBM_HEAD_ROOM = 32;

/* ZGetLastError codes. */
enum : uint32_t {
    FMT_ERR_NONE = 0,
    FMT_ERR_NO_DOCUMENT = 1, /* a call that needs ZStartDoc first */
    FMT_ERR_BAD_SIZE = 2,    /* a page or strip size out of bounds */
    FMT_ERR_NO_MEMORY = 3,
    FMT_ERR_OUTPUT = 4,      /* the output function refused a record */
    FMT_ERR_NO_PAGE = 5,     /* a strip or page end without ZStartPage */
};

struct FmtPage {
    uint8_t *record;        /* record head, PBM head and image, in one block */
    size_t recordSize;      /* all of it */
    uint8_t *bits;          /* the image inside record */
    uint32_t rowBytes;      /* of a strip row and an image row */
    uint32_t rows;          /* image height */
    uint32_t rowsFilled;    /* rows the strips have given so far */
    int32_t doubled;
    bool white;             /* the rows below rowsFilled are white already */
};

struct FmtState {
    int32_t jobStarted;
    int32_t docOpen;
    FormatterOutputFn output;
    const uint8_t *jobBlock;  /* ZStartDoc's pointer, compared, never kept past the doc */
    int32_t pageOpen;
    FmtPage page;
    uint32_t pagesInDoc;
    uint32_t lastError;
    int32_t lastOutputResult; /* of the last record written, -1 none */
    /* The block of the page dropped last, kept for the next page of its
    ** size and freed at the job's end. */
    uint8_t *spareRecord = nullptr;
    size_t spareSize = 0;
};
extern FmtState fmtState;

/* fmt_output.cpp: writes one record through the output function. */
int fmt_WriteRecord(uint8_t kind, const uint8_t *payload, uint32_t length, int32_t outputKind);
/* Writes a record whose head room (FMT_RECORD_HEAD bytes) precedes payload
** in the same block: the head is filled in and the block written whole. */
int fmt_WriteFramed(uint8_t *block, uint8_t kind, uint32_t payloadLength, int32_t outputKind);

/* fmt_page.cpp: the page image. */
int fmt_BeginPage(uint32_t width, uint16_t length, int32_t doubled);
int fmt_AddStrip(const uint8_t *strip, uint32_t lines);
int fmt_FinishPage(void);
/* Ends the page without printing it; its block is kept as the spare. */
void fmt_DropPage(void);
/* Frees the spare block. */
void fmt_FreeSpare(void);
/* 1 when ZStartPage's doubling arguments ask for doubled strips; *level
** and *levelKnown tell byte 56 as it was read. */
int fmt_IsDoubled(const uint8_t *doubling, int8_t *level, int32_t *levelKnown);

/* fmt_job.cpp: the job and document calls behind the entry points. */
uint16_t fmt_StartJob(void);
uint16_t fmt_StartDoc(FormatterOutputFn output, const uint8_t *jobBlock);
uint16_t fmt_EndDoc(void);
void fmt_FreeJob(void);

#endif
