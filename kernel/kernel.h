/*
** kernel.h: the interpreter kernel's shared records and services.
**
** The kernel reads the PCL XL stream through five reader slots, collects each
** operator's attributes into attrList, tests the operator's order and calls
** its handler. It also owns the job's error record and warning list, the
** budgeted memory pool every other module allocates from, 16.16 fixed-point
** arithmetic, and the user-defined streams that stand in for the job's input
** while they play.
**
** Conventions for every module: state lives in module-level records; a
** function that can fail returns 1 on success and 0 on failure; an operator
** handler takes no arguments, reads attrList[0 .. attrCount-1] (as a rule
** from the last entry to the first), records an error with xl_SetError and
** returns 0 to end the job, or returns 1 to go on.
**
** Every folder includes this header. The state in it that crosses folders:
** - attrList and attrCount: filled by the byte loop (control), by a playing
**   stream and by the warning page; read by every operator handler.
** - nextOperator, nextOperatorAlt: the follow-on operator that the image,
**   pattern, scan-line and font handlers (image, text) lock in; the byte
**   loop (control) tests it and the job start clears it.
** - pReadByte, pReadBytes, pSkipBytes and inputFailed: the reader slots,
**   filled by the input layer and the user-defined streams; the byte loop and
**   every handler that reads embedded data (gstate, vector, text, image) read
**   through them.
** - errorInfo: set through xl_SetError by any module; the byte loop counts
**   its positions, the printer writer (job) and the handlers read its code.
** - warningList, warningCount, errorReportMode: kept here, printed by the
**   warning page (control); BeginSession sets the report mode.
** - callbackMode, hostReadCallback, deviceSettings: set by the exports
**   (control); the printer writer and the formatter link (job) read
**   callbackMode.
** - memBudget, memFailed, pageMemFailed: the pool's budget and failure
**   flags; a module that is refused a block sets pageMemFailed, the drawing
**   modules and page output read them.
** - xlModule: kept at attach, read by the formatter link and the message
**   texts (job).
** The kernel calls upward in three places: the pool purges the glyph caches
** (font_PurgeGlyphCaches) before it refuses a request, the input set-up
** makes the ring of page descriptors (job_InitPageDescs), and ExecStream
** tests dataSourceOpen (job).
*/
#ifndef XL_KERNEL_KERNEL_H
#define XL_KERNEL_KERNEL_H

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string_view>

#include "attrids.h"
#include "xlrender.h"

/* ------------------------------------------------------------------------
** Data-type tags of the stream.
*/
enum : uint8_t {
    DT_UBYTE = 0xC0, DT_UINT16 = 0xC1, DT_UINT32 = 0xC2,
    DT_SINT16 = 0xC3, DT_SINT32 = 0xC4, DT_REAL32 = 0xC5,
    DT_UBYTE_ARRAY = 0xC8, DT_UINT16_ARRAY = 0xC9, DT_UINT32_ARRAY = 0xCA,
    DT_SINT16_ARRAY = 0xCB, DT_SINT32_ARRAY = 0xCC, DT_REAL32_ARRAY = 0xCD,
    DT_UBYTE_XY = 0xD0, DT_UINT16_XY = 0xD1, DT_UINT32_XY = 0xD2,
    DT_SINT16_XY = 0xD3, DT_SINT32_XY = 0xD4, DT_REAL32_XY = 0xD5,
    DT_UBYTE_BOX = 0xE0, DT_UINT16_BOX = 0xE1, DT_UINT32_BOX = 0xE2,
    DT_SINT16_BOX = 0xE3, DT_SINT32_BOX = 0xE4, DT_REAL32_BOX = 0xE5,
    DT_ATTR_UBYTE = 0xF8,
    DT_EMBEDDED_DATA = 0xFA,
    DT_EMBEDDED_DATA_BYTE = 0xFB,
};

/* Operator classes of opClassTable (negative entries are tags). */
enum : int8_t { OPCLASS_NONE = 0, OPCLASS_PAGE = 1, OPCLASS_SESSION = 2, OPCLASS_FRAME = 3 };

/* Subsystem kinds of an error. */
enum : uint8_t {
    SUBSYS_KERNEL = 0, SUBSYS_TEXT = 1, SUBSYS_STATE = 2, SUBSYS_IMAGE = 3,
    SUBSYS_VECTOR = 4, SUBSYS_USERSTREAM = 5, SUBSYS_GSMGR = 6, SUBSYS_PATMGR = 7,
    SUBSYS_GE = 8, SUBSYS_SCANLINE = 9, SUBSYS_PAGE = 10, SUBSYS_JPEG = 11,
};

/* Error and warning codes; code n reports as reportNames[n + 11]. */
enum : uint16_t {
    ERR_NONE = 0,
    ERR_CANNOT_REPLACE_CHARACTER = 1,
    ERR_CLIP_MODE_MISMATCH = 2,
    ERR_COLOR_SPACE_MISMATCH = 3,
    ERR_CURRENT_CURSOR_UNDEFINED = 4,
    ERR_DATA_SOURCE_NOT_CLOSED = 5,
    ERR_DATA_SOURCE_NOT_OPENED = 6,
    ERR_EXTRA_DATA = 7,
    ERR_FONT_NAME_ALREADY_EXISTS = 8,
    ERR_FONT_UNDEFINED = 9,
    ERR_FONT_UNDEFINED_NO_SUBSTITUTE_FOUND = 10,
    ERR_FST_MISMATCH = 11,
    ERR_ILLEGAL_ARRAY_SIZE = 12,
    ERR_ILLEGAL_ATTRIBUTE = 13,
    ERR_ILLEGAL_ATTRIBUTE_COMBINATION = 14,
    ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE = 15,
    ERR_ILLEGAL_ATTRIBUTE_VALUE = 16,
    ERR_ILLEGAL_BITMAP_RESOLUTION_SEGMENT = 17,
    ERR_ILLEGAL_CHARACTER_DATA = 18,
    ERR_ILLEGAL_DATA_LENGTH = 19,
    ERR_ILLEGAL_DATA_VALUE = 20,
    ERR_ILLEGAL_FONT_DATA = 21,
    ERR_ILLEGAL_FONT_HEADER_FIELDS = 22,
    ERR_ILLEGAL_FONT_SEGMENT = 23,
    ERR_ILLEGAL_GALLEY_CHARACTER_SEGMENT = 24,
    ERR_ILLEGAL_GLOBAL_TRUE_TYPE_SEGMENT = 25,
    ERR_ILLEGAL_NULL_SEGMENT_SIZE = 26,
    ERR_ILLEGAL_OPERATOR_SEQUENCE = 27,
    ERR_ILLEGAL_STREAM_HEADER = 28,
    ERR_ILLEGAL_TAG = 29,
    ERR_ILLEGAL_VERTICAL_TX_SEGMENT = 30,
    ERR_IMAGE_PALETTE_MISMATCH = 31,
    ERR_INTERNAL_ERROR = 32,
    ERR_MAX_GS_LEVEL_EXCEEDED = 33,
    ERR_MISSING_ATTRIBUTE = 34,
    ERR_MISSING_DATA = 35,
    ERR_MISSING_PALETTE = 36,
    ERR_MISSING_REQUIRED_SEGMENT = 37,
    ERR_NO_CURRENT_FONT = 38,
    ERR_RASTER_PATTERN_UNDEFINED = 39,
    ERR_STREAM_UNDEFINED = 40,
    ERR_SYMBOL_SET_REMAP_UNDEFINED = 41,
    ERR_UNSUPPORTED_BINDING = 42,
    ERR_UNSUPPORTED_CHARACTER_CLASS = 43,
    ERR_UNSUPPORTED_CHARACTER_FORMAT = 44,
    ERR_UNSUPPORTED_CLASS_NAME = 45,
    ERR_UNSUPPORTED_PROTOCOL = 46,
    ERR_INSUFFICIENT_MEMORY = 47,
    ERR_UNSUPPORTED_COMPRESSED_FORMAT = 48,
    ERR_UNDEFINED_FONT_NOT_REMOVED = 49,
    ERR_INTERNAL_FONT_NOT_REMOVED = 50,
    ERR_ILLEGAL_MEDIA_SOURCE = 51,
    ERR_ILLEGAL_ORIENTATION = 52,
    ERR_ILLEGAL_MEDIA_SIZE = 53,
    ERR_ILLEGAL_VERTICAL_EXCLUDE_SEGMENT = 54,
    ERR_FONT_SUBSTITUTED = 55,
    ERR_INVALID_FONT_RESOLUTION = 56,
};

/* ------------------------------------------------------------------------
** The attribute list of the operator being assembled.
*/
constexpr int ATTR_LIST_SIZE = 33;
constexpr uint16_t ATTR_ID_PENDING = 0xFF; /* a value waits for its id */

struct AttributeEntry {
    uint16_t id;        /* 0 free; 0xFF a value without its id yet */
    uint16_t count;     /* elements: 1 scalar, 2 xy, 4 box, n array */
    uint8_t tag;        /* data-type tag, 0 when the id came without a value */
    uint8_t pad[3];
    union {
        uint8_t bytes[16];       /* scalars, xy pairs, boxes: the stream's bytes */
        const uint8_t *array;    /* arrays: the data in the ArrayBlock chain */
    } value;
    uint8_t pad2[8];
};
static_assert(sizeof(AttributeEntry) == 32, "an attribute entry is 32 bytes");

extern AttributeEntry attrList[ATTR_LIST_SIZE];
extern int32_t attrCount;

/* Element types of a tag, in the stream's order within each family. */
enum : int {
    ATTR_TYPE_NONE = -1, ATTR_TYPE_UBYTE = 0, ATTR_TYPE_UINT16, ATTR_TYPE_UINT32,
    ATTR_TYPE_SINT16, ATTR_TYPE_SINT32, ATTR_TYPE_REAL32,
};

int xl_TagType(uint8_t tag);
const uint8_t *xl_AttrData(const AttributeEntry *entry);
/* Element i of the value: unsigned types zero-extended, signed types
** sign-extended, real32 as its bit pattern (xl_AttrUInt/SInt) or converted
** (xl_AttrReal, which widens ubyte and uint types unsigned and sint types
** signed). Indexes past the count read 0. */
uint32_t xl_AttrUInt(const AttributeEntry *entry, uint32_t index);
int32_t xl_AttrSInt(const AttributeEntry *entry, uint32_t index);
float xl_AttrReal(const AttributeEntry *entry, uint32_t index);
/* Byte size of an array value (count times element size). */
uint32_t xl_AttrByteSize(const AttributeEntry *entry);

/* A name as a hash index files it: a kind (the data type, or any number that
** tells names of different element types apart) and its bytes, which the key
** does not copy: it points at the named record's own copy. The user-defined
** streams and the fonts are found by name through such an index. */
struct NameKey {
    uint8_t type;
    std::string_view bytes;
    bool operator==(const NameKey &o) const { return type == o.type && bytes == o.bytes; }
};
struct NameKeyHash {
    size_t operator()(const NameKey &k) const { return std::hash<std::string_view>{}(k.bytes) * 31u + k.type; }
};
inline NameKey xl_NameKey(uint8_t type, const uint8_t *bytes, uint32_t length) {
    return NameKey{type, std::string_view(reinterpret_cast<const char *>(bytes), length)};
}

/* Reads the tag and length of an embedded data block (0xFB with one length
** byte, 0xFA with four). Returns 0 for any other tag, recording nothing; the
** caller reports MissingData under its own kind. */
int xl_ReadEmbeddedLength(uint32_t *length);

/* ------------------------------------------------------------------------
** The class of every byte (minus the element size for a data-type tag,
** else the operator class) and the next-operator lock.
*/
extern const std::array<int8_t, 256> opClassTable;
extern uint16_t nextOperator, nextOperatorAlt;

int xl_ReadAttributeValue(int index, uint8_t tag);
void xl_ResetArrayBlocks(void);
/* Job start: the first array block (496 bytes). Job end: every block. */
int xl_InitArrayBlocks(void);
void xl_FreeArrayBlocks(void);
void xl_ClearAttrList(void);

/* ------------------------------------------------------------------------
** Input readers.
*/
typedef uint8_t (*ReadByteFn)(void);
typedef void (*ReadBytesFn)(uint8_t *dest, uint32_t count);
typedef void (*SkipBytesFn)(uint32_t count);

extern ReadByteFn pReadByte;
extern ReadBytesFn pReadBytes;
extern SkipBytesFn pSkipBytes;

extern uint8_t inputFailed;
extern int32_t callbackMode;
extern XlHostReadFn hostReadCallback;

void xl_InitInput(void);
void xl_InstallJobInput(void);
void xl_ReadBytes(uint8_t *dest, uint32_t count);
/* The source of the job readers: a spool file (read only) or the host's read
** function; the callback road preloads the host's first buffer. */
void xl_SetInputFile(std::FILE *file);
int xl_PreloadInput(const void *data, uint32_t length);
/* 1 while the job's own data hold bytes not yet read (the end-of-data 0x42
** fill is none); asks the source when the buffer is used up. */
int xl_JobDataLeft(void);
void xl_ResetInputBuffer(void);

struct DeviceSettings {
    uint8_t resolutionCode;   /* 0 = 300, 1 = 600, 2 = 1200 dots per inch */
    uint8_t other[287];
};
extern DeviceSettings *deviceSettings;
/* The job's resolution code (1 before the record exists). */
int xl_ResolutionCode(void);
void xl_FreeDeviceSettings(void);

/* ------------------------------------------------------------------------
** Errors and warnings.
*/
struct ErrorInfo {
    uint16_t code;
    uint8_t kind;
    uint8_t detail;
    uint32_t outerPosition;
    uint32_t position;
    uint16_t text1Length, text2Length;
    const uint8_t *text1;
    const uint8_t *text2;
};
extern ErrorInfo errorInfo;
/* At a job's end: the job's error becomes the calling thread's, for
** xl_GetJobError. */
void xl_KeepThreadJobError(void);

constexpr int WARNING_LIST_SIZE = 12;
struct WarningEntry {
    uint16_t code;
    uint16_t text1Length, text2Length;
    uint8_t *text1;   /* pool blocks owned by the entry, or null */
    uint8_t *text2;
};
extern WarningEntry warningList[WARNING_LIST_SIZE];
extern uint8_t warningCount;
extern uint16_t errorReportMode;

constexpr int REPORT_NAME_COUNT = 324;
extern const std::array<const char *, REPORT_NAME_COUNT> reportNames;

int xl_SetError(uint16_t code, uint8_t kind);
int xl_SetErrorInfo(uint16_t code, uint8_t kind, uint8_t detail, const uint8_t *text1,
                    uint16_t text1Length, const uint8_t *text2, uint16_t text2Length);
void xl_ClearError(void);
void xl_AddWarning(uint16_t code, uint8_t *text1, uint16_t text1Length, uint8_t *text2,
                   uint16_t text2Length);
void xl_ClearWarnings(void);
/* Releases the texts of every listed warning and empties the list. */
void xl_DropWarnings(void);

/* ------------------------------------------------------------------------
** Memory pool.
*/
/* Requests above this are refused: their rounding would overflow, and no
** module asks for so much at once. */
constexpr uint32_t MEM_MAX_REQUEST = 0x7FFFFF00u;

extern int32_t memBudget;
extern int32_t memFailed;
extern int32_t pageMemFailed;

/* A refused request reported as InsufficientMemory under KERNEL; each
** returns 0 and sets the failure flags its name gives. The pool sets
** memFailed itself when it refuses, the path store's appends and the
** emitters also set pageMemFailed; what else is set is the caller's choice:
** - xl_NoMemoryNoFlags leaves the flags as the refusal left them (the path,
**   clip and painting operators, whose failure ends the job at once);
** - xl_NoMemoryFlagPage marks the page failed as well, so EndPage would
**   refuse it (the scan-line operators, the attribute arrays, a downloaded
**   dither matrix and the copy of it a pen or brush takes);
** - xl_NoMemoryFlagMemAndPage sets both, also for a request the pool never
**   saw, a size tested against the budget first (images, the JPEG decoder
**   and raster patterns). */
int xl_NoMemoryNoFlags(void);
int xl_NoMemoryFlagPage(void);
int xl_NoMemoryFlagMemAndPage(void);

typedef void (*LowMemoryHandler)(void);
void mem_InitPool(void);
void *mem_Alloc(uint32_t size);
void mem_Free(void *block);
/* Full size a request of n bytes costs against the budget (0 for n = 0):
** the band module weighs the blocks a worker's play notes by it. */
uint32_t mem_BlockCost(uint32_t size);
int mem_RegisterLowMemoryHandler(LowMemoryHandler handler);
/* Recycled blocks (band bitmaps): mem_AllocRecycled and mem_FreeRecycled
** are mem_Alloc and mem_Free with the same cost, budget, glyph-cache purge,
** low-memory handlers and refusals; only the memory itself is kept between
** uses on a short free list of blocks of one size, so it comes back neither
** fresh nor cleared. Either free takes either kind of block. */
void *mem_AllocRecycled(uint32_t size);
void mem_FreeRecycled(void *block);
/* Job end: gives back every block still held and returns how many there
** were. Module initialisers reset their pointers without freeing. */
int64_t mem_ReleaseAll(void);
/* Blocks the last job's modules still held at its end (0 for a clean job). */
extern int64_t jobLeftoverBlocks;

/* ------------------------------------------------------------------------
** 16.16 fixed point, rounded to nearest, saturating.
*/
typedef int32_t Fixed;
constexpr Fixed FIXED_ONE = 0x10000;
Fixed xl_FixMul(Fixed a, Fixed b);
Fixed xl_FixDiv(Fixed a, Fixed b);
/* Clears count bytes (nothing for a null address or a count of 0): the band
** bitmaps and the band output buffer. */
void xl_ZeroFill(void *address, size_t count);

/* Wide operands (sums, differences and products of 16.16 values worked in
** 64 bits), brought back to 32 bits. */
/* The value clamped to the 32-bit range. */
inline int32_t xl_Saturate32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
/* The value rounded to the nearest integer (halves away from zero) and
** clamped to the 32-bit range (v is not NaN). */
int32_t xl_RoundSaturate32(double v);
/* Floor division and remainder by a positive divisor. */
inline int64_t xl_FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t xl_FloorMod(int64_t a, int64_t b) { return a - xl_FloorDiv(a, b) * b; }
/* a x b and a / b in 16.16 for operands of any size, rounded as xl_FixMul
** and xl_FixDiv round (the magnitude half up) and saturated to the 32-bit
** range only when the result does not fit. The product is inline: the fill
** takes one for every edge at every event. */
inline int32_t xl_FixMulWide(int64_t a, int64_t b) {
    if (a >= INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX) {
        /* the product fits in 63 bits */
        const int64_t p = a * b;
        const int64_t r = p >= 0 ? (p + 0x8000) >> 16 : -((-p + 0x8000) >> 16);
        return xl_Saturate32(r);
    }
    const __int128 p = static_cast<__int128>(a) * b;
    const __int128 r = p >= 0 ? (p + 0x8000) >> 16 : -((-p + 0x8000) >> 16);
    return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r);
}
int32_t xl_FixDivWide(int64_t a, int64_t b);
/* a / b rounded as xl_FixDivWide, but saturated as soon as the dividend's
** magnitude reaches 2^46, whatever the divisor (the band player's edge
** slopes). */
inline int32_t xl_FixDivWideCapped(int64_t a, int64_t b) {
    if (a >= INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX)
        return xl_FixDiv(static_cast<int32_t>(a), static_cast<int32_t>(b));
    const bool negative = (a < 0) != (b < 0);
    if (b == 0) return negative ? INT32_MIN : INT32_MAX;
    const uint64_t ua = a < 0 ? static_cast<uint64_t>(-a) : static_cast<uint64_t>(a);
    const uint64_t ub = b < 0 ? static_cast<uint64_t>(-b) : static_cast<uint64_t>(b);
    if (ua >= (1ull << 46)) return negative ? INT32_MIN : INT32_MAX;
    const uint64_t q = ((ua << 16) + ub / 2) / ub;
    return xl_Saturate32(negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q));
}

/* ------------------------------------------------------------------------
** User-defined streams.
*/
void stream_Init(void);
void stream_FreeAll(void);
int stream_BeginStream(void);
int stream_ReadStream(void);
int stream_EndStream(void);
int stream_ExecStream(void);
int stream_RemoveStream(void);
/* 1 while a stream plays and has bytes left. */
int stream_BytesLeft(void);

/* ------------------------------------------------------------------------
** This module, kept at load.
*/
extern HMODULE xlModule;

#endif
