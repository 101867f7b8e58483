/*
** kernint.h: what the kernel's modules share among themselves: the tag
** forms of attribute values, the peek readers and the input buffer's sizes,
** and the pool's constants and counters. No other folder includes it.
*/
#ifndef XL_KERNEL_KERNINT_H
#define XL_KERNEL_KERNINT_H

#include "kernel.h"

/* ------------------------------------------------------------------------
** The attribute list of the operator being assembled.
*/
/* Value forms of a tag. */
enum : int { ATTR_FORM_NONE = 0, ATTR_FORM_SCALAR, ATTR_FORM_ARRAY, ATTR_FORM_XY, ATTR_FORM_BOX };

int xl_TagForm(uint8_t tag);
int xl_TagElementSize(uint8_t tag);          /* 1, 2 or 4; 0 for no data tag */

/* ------------------------------------------------------------------------
** Input readers.
*/
typedef uint8_t (*PeekByteFn)(void);
typedef uint32_t (*PeekBytesFn)(uint8_t *dest, uint32_t count);
extern PeekByteFn pPeekByte;
extern PeekBytesFn pPeekBytes;

constexpr uint32_t INPUT_BUFFER_SIZE = 0x100000;
constexpr uint32_t LOOKAHEAD_SIZE = 128;
constexpr uint8_t INPUT_END_BYTE = 0x42; /* delivered for every read past the data */
uint8_t xl_ReadByte(void);
uint8_t xl_PeekByte(void);
uint32_t xl_PeekBytes(uint8_t *dest, uint32_t count);
void xl_SkipBytes(uint32_t count);

/* ------------------------------------------------------------------------
** Memory pool.
*/
constexpr int32_t MEM_BUDGET = 104857600;
constexpr uint32_t MEM_GRANULE = 24;
/* Empties the handler table (for tests that fill it). */
void mem_ClearLowMemoryHandlers(void);
/* Blocks handed out and not yet given back. */
int64_t mem_LiveBlocks(void);

#endif
