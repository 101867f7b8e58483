/*
** control.h: the job's control, above every subsystem.
**
** The two exports start a job: they set up every module, run the byte loop,
** replay collated copies and tear everything down again. The byte loop reads
** the stream through the kernel, tests each operator's order and calls its
** handler from the operator table, which binds every subsystem's operators.
** The session and page operators open and close the formatter's document and
** pages, reset the per-page and per-session state of every module, and hand
** each finished page to page output, which sends it band by band to the
** formatter. The warning page prints the pending warnings after a page.
**
** Calls run downward from here: no other folder includes this header. The
** state the drawing modules read (whether a page is open, its geometry and
** band layout) is declared in job.h and kept in job/pagestate.cpp.
*/
#ifndef XL_CONTROL_CONTROL_H
#define XL_CONTROL_CONTROL_H

#include <array>
#include <cstdint>

#include "job.h"
#include "kernel.h"

/* ------------------------------------------------------------------------
** Job start-up and teardown around the byte loop.
*/
int xl_RunInterpreter(void);

/* ------------------------------------------------------------------------
** The byte loop and the operator table.
*/
typedef int (*OperatorHandler)(void);
constexpr int OP_TABLE_SIZE = 192;
extern std::array<OperatorHandler, OP_TABLE_SIZE> opHandlerTable;

int xl_CheckOperatorSequence(uint8_t opcode);
int xl_IgnoreOperator(void);
/* The byte loop; returns 1 when it stopped at a collated split point (the
** loop is entered again after the replay), 0 when the job's data or a
** failure ended it. */
int xl_RunByteLoop(void);

/* ------------------------------------------------------------------------
** The warning page.
*/
/* Set while the warning page draws itself through BeginPage and EndPage:
** that page takes no queued job record and counts in no page counter. */
extern uint8_t warningPageRunning;
void xl_PrintWarningPage(void);

/* ------------------------------------------------------------------------
** Sessions and data sources.
*/
extern uint16_t sessionOpen;
extern uint8_t sessionMeasure;         /* 0 inch, 1 mm, 2 tenth of a mm */
extern float unitsPerMeasure[2];
extern int32_t pagesInSession;

void job_InitSessionState(void);
/* The Measure and UnitsPerMeasure ranges of BeginSession and SetPageScale. */
int job_ValidMeasureUnits(uint32_t measure, const AttributeEntry *units);
int job_BeginSession(void);
int job_EndSession(void);
int job_OpenDataSource(void);
int job_CloseDataSource(void);

/* ------------------------------------------------------------------------
** Pages: media and geometry.
*/
constexpr int MEDIA_COUNT = 12;
constexpr int MEDIA_CUSTOM = 11;
constexpr int MEDIA_RECORD_COUNT = 23;

extern uint8_t pageMediaIndex, pageMediaSource, pageDuplexMode;
extern int32_t pageWidthPx, pageHeightPx;
extern uint8_t customSizeUnits;
extern float customSize[2], customSizePx[2];
extern uint32_t bytesPerBand;
/* 1 when BeginPage folded an Orientation above 1 onto 0 or 1 (byte 23 of
** the record is 2); SetPageOrigin moves a folded page's origin. */
extern uint8_t pageOrientationFolded;
/* Previous-page memory and the session's page counters (BeginSession resets
** them, BeginPage reads them). */
extern uint8_t prevPageMediaIndex, prevPageDuplexMode, duplexSideCount, tenthPageCounter;

int32_t job_GetMediaWidth(int recordCode, int resolutionCode, int shift);
int32_t job_GetMediaHeight(int recordCode, int resolutionCode);
/* The media size record of the running page (normal or turned feed). */
int job_PageMediaRecord(void);
int job_BeginPage(void);
int job_EndPage(void);
/* The page size W x H of the running page's media, as BeginPage computes it. */
void job_PageSizePx(float *width, float *height);
/* The CTM of an orientation on the running page (with the turned-feed step). */
void job_OrientationCtm(int orientation, float ctm[6]);

int job_SetPageDefaultCTM(void);
int job_SetPageOrigin(void);
int job_SetPageRotation(void);
int job_SetPageScale(void);

/* ------------------------------------------------------------------------
** Page records and page output.
*/
PageDesc *job_FillPageDesc(uint32_t copies);
int job_BuildPageRecord(PageDesc *desc);
int job_getBandWidthInPixel(PageDesc *desc);
void job_FreePageRecord(PageDesc *desc);
void job_DiscardPage(void);
void job_InitJobStartDesc(void);
void job_ResetJobStartDesc(void);
/* The doubling option: 256 rows of rowBytes become 512 rows of twice the
** bytes, every bit a pair of bits, every row twice. */
void job_DoubleBand(const uint8_t *band, uint8_t *doubled, uint32_t rowBytes);

#endif
