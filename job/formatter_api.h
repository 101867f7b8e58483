/*
** formatter_api.h: the entry points of the printer-specific formatter library
** ("pbtz4cgn.DLL") and the output function it writes through.
**
** The renderer loads the library per job, calls ZStartJob and ZStartDoc at
** each session, ZStartPage, one ZOutputStrip per band and ZEndPage for each
** page, ZEndDoc at the session's end and ZEndJob at the job's end. The library
** hands its printer data back through the output function ZStartDoc gives it.
** Plain C: the stand-in formatter builds against this header too.
*/
#ifndef XL_JOB_FORMATTER_API_H
#define XL_JOB_FORMATTER_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FORMATTER_LIBRARY_NAME "pbtz4cgn.DLL"

/* Kinds of output handed to the output function. */
#define WRITE_DATA 0        /* page data (any kind not listed) */
#define WRITE_JOB_HEADER 1
#define WRITE_JOB_TAIL 2
#define WRITE_KEEPALIVE 3   /* the renderer's own keep-alive command; page data */

/* The output function: 1 when the data were taken, 0 once the job is aborted. */
typedef int (*FormatterOutputFn)(const uint8_t *buffer, uint32_t length, int32_t kind);

typedef uint16_t (*ZStartJobFn)(void);
/* jobBlock: bytes 60 to 2187 of the job-information record. */
typedef uint16_t (*ZStartDocFn)(FormatterOutputFn output, const uint8_t *jobBlock);
/* width: page width in device pixels (bytes per band row x 4); length: page
** length in lines; paper, media: low bytes of PaperSizeID and the media type;
** arg5, arg6: bytes 20 and 21 of the record; doubling: address of byte 1116;
** copies: 1 for collated copies, else dmCopies; arg9, arg10: the words at 32
** and 36. */
typedef uint16_t (*ZStartPageFn)(uint32_t width, uint16_t length, uint8_t paper, uint8_t media,
                                 uint8_t arg5, uint8_t arg6, const uint8_t *doubling,
                                 uint16_t copies, uint16_t arg9, uint16_t arg10);
/* strip: lines rows of whole big-endian 32-bit words, most significant bit
** left-most, 1 = ink, two bit columns per device pixel; firstLine: the
** cumulative first-line value, kept in 16 bits. */
typedef uint16_t (*ZOutputStripFn)(const uint8_t *strip, uint16_t firstLine, uint32_t lines,
                                   uint32_t reserved);
typedef uint16_t (*ZEndPageFn)(void);
typedef uint16_t (*ZEndDocFn)(void);
typedef uint16_t (*ZEndJobFn)(void);
typedef uint16_t (*ZAbortJobFn)(void);
typedef uint32_t (*ZGetLastErrorFn)(void);
typedef uint32_t (*ZQueryPrintStatusFn)(void);

#ifdef __cplusplus
}
#endif

#endif
