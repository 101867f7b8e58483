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
*/
#ifndef XL_KERNEL_KERNEL_H
#define XL_KERNEL_KERNEL_H

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdint>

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

/* Array values are packed first-fit into blocks of this chain. */
constexpr uint32_t ARRAY_BLOCK_DATA = 496;
struct ArrayBlock {
    ArrayBlock *next;
    ArrayBlock *prev;
    uint32_t freeBytes;
    uint32_t blockSize;   /* bytes of the data area */
    /* the data area follows */
    uint8_t *data() { return reinterpret_cast<uint8_t *>(this + 1); }
};

/* Value forms of a tag. */
enum : int { ATTR_FORM_NONE = 0, ATTR_FORM_SCALAR, ATTR_FORM_ARRAY, ATTR_FORM_XY, ATTR_FORM_BOX };
/* Element types of a tag, in the stream's order within each family. */
enum : int {
    ATTR_TYPE_NONE = -1, ATTR_TYPE_UBYTE = 0, ATTR_TYPE_UINT16, ATTR_TYPE_UINT32,
    ATTR_TYPE_SINT16, ATTR_TYPE_SINT32, ATTR_TYPE_REAL32,
};

int xl_TagForm(uint8_t tag);
int xl_TagType(uint8_t tag);
int xl_TagElementSize(uint8_t tag);          /* 1, 2 or 4; 0 for no data tag */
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

/* Reads the tag and length of an embedded data block (0xFB with one length
** byte, 0xFA with four). Returns 0 for any other tag, recording nothing; the
** caller reports MissingData under its own kind. */
int xl_ReadEmbeddedLength(uint32_t *length);

/* ------------------------------------------------------------------------
** Operators.
*/
typedef int (*OperatorHandler)(void);
constexpr int OP_TABLE_SIZE = 192;
extern const std::array<int8_t, 256> opClassTable;
extern std::array<OperatorHandler, OP_TABLE_SIZE> opHandlerTable;
extern uint16_t nextOperator, nextOperatorAlt;

int xl_ReadAttributeValue(int index, uint8_t tag);
int xl_CheckOperatorSequence(uint8_t opcode);
void xl_ResetArrayBlocks(void);
int xl_IgnoreOperator(void);
/* Job start: the first array block (496 bytes). Job end: every block. */
int xl_InitArrayBlocks(void);
void xl_FreeArrayBlocks(void);
void xl_ClearAttrList(void);
/* The byte loop; returns 1 when it stopped at a collated split point (the
** loop is entered again after the replay), 0 when the job's data or a
** failure ended it. */
int xl_RunByteLoop(void);

/* ------------------------------------------------------------------------
** Input readers.
*/
typedef uint8_t (*ReadByteFn)(void);
typedef void (*ReadBytesFn)(uint8_t *dest, uint32_t count);
typedef uint8_t (*PeekByteFn)(void);
typedef uint32_t (*PeekBytesFn)(uint8_t *dest, uint32_t count);
typedef void (*SkipBytesFn)(uint32_t count);

extern ReadByteFn pReadByte;
extern ReadBytesFn pReadBytes;
extern PeekByteFn pPeekByte;
extern PeekBytesFn pPeekBytes;
extern SkipBytesFn pSkipBytes;

constexpr uint32_t INPUT_BUFFER_SIZE = 0x100000;
constexpr uint32_t LOOKAHEAD_SIZE = 128;
constexpr uint8_t INPUT_END_BYTE = 0x42; /* delivered for every read past the data */

extern uint8_t inputFailed;
extern int32_t callbackMode;
extern XlHostReadFn hostReadCallback;

void xl_InitInput(void);
void xl_InstallJobInput(void);
uint8_t xl_ReadByte(void);
void xl_ReadBytes(uint8_t *dest, uint32_t count);
uint8_t xl_PeekByte(void);
uint32_t xl_PeekBytes(uint8_t *dest, uint32_t count);
void xl_SkipBytes(uint32_t count);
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
/* The error of the last job the calling thread ran through an export. */
const ErrorInfo *xl_ThreadJobError(void);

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
void xl_PrintWarningPage(void);

/* ------------------------------------------------------------------------
** Memory pool.
*/
constexpr int32_t MEM_BUDGET = 104857600;
constexpr uint32_t MEM_GRANULE = 24;
constexpr int MEM_MAX_HANDLERS = 40;
/* Requests above this are refused: their rounding would overflow, and no
** module asks for so much at once. */
constexpr uint32_t MEM_MAX_REQUEST = 0x7FFFFF00u;

extern int32_t memBudget;
extern int32_t memFailed;
extern int32_t pageMemFailed;

typedef void (*LowMemoryHandler)(void);
void mem_InitPool(void);
void *mem_Alloc(uint32_t size);
void mem_Free(void *block);
int mem_RegisterLowMemoryHandler(LowMemoryHandler handler);
/* Empties the handler table (for tests that fill it). */
void mem_ClearLowMemoryHandlers(void);
/* Full size a request of n bytes costs against the budget (0 for n = 0). */
uint32_t mem_BlockCost(uint32_t size);
/* Recycled blocks (band bitmaps): mem_AllocRecycled and mem_FreeRecycled
** are mem_Alloc and mem_Free with the same cost, budget, glyph-cache purge,
** low-memory handlers and refusals; only the memory itself is kept between
** uses on a short free list of blocks of one size, so it comes back neither
** fresh nor cleared. Either free takes either kind of block. */
void *mem_AllocRecycled(uint32_t size);
void mem_FreeRecycled(void *block);
/* Blocks handed out and not yet given back. */
int64_t mem_LiveBlocks(void);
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
void xl_ZeroFill(void *address, size_t count);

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
extern uint8_t streamDefining;

/* ------------------------------------------------------------------------
** Job start-up and teardown around the byte loop.
*/
int xl_RunInterpreter(void);
extern HMODULE xlModule;  /* this module, kept at load */

#endif
