/*
** host_halve.h: the row kernels of the page files: halving a strip row to
** one bit a device pixel, and inverting a row for PNG's polarity.
**
** Both run many bytes at a time: with AVX2 where the processor has it, with
** 64-bit words elsewhere; the result is the same bytes either way.
*/
#ifndef XL_HOST_HALVE_H
#define XL_HOST_HALVE_H

#include <cstddef>
#include <cstdint>

/* dst[i] holds output pixels 8i .. 8i+7, pixel x ink where strip bit 2x or
** 2x+1 of src is: (srcBytes + 1) / 2 bytes are written (a last odd source
** byte gives the high half of the last output byte, its low half clear). */
void host_HalveRow(const uint8_t *src, size_t srcBytes, uint8_t *dst);
/* dst[i] = ~src[i] for n bytes. */
void host_InvertRow(const uint8_t *src, size_t n, uint8_t *dst);
/* The same with 64-bit words alone, as on a processor without AVX2. */
void host_HalveRowWords(const uint8_t *src, size_t srcBytes, uint8_t *dst);
void host_InvertRowWords(const uint8_t *src, size_t n, uint8_t *dst);
/* 1 when host_HalveRow and host_InvertRow use AVX2 on this processor. */
int host_HalveUsesAvx2(void);

#endif
