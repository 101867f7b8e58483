/*
** gsint.h: what the graphics-state modules share among themselves.
*/
#ifndef XL_GSTATE_GSINT_H
#define XL_GSTATE_GSINT_H

#include "gstate.h"

/* Drops the current hold on a halftone's matrix data: a shared block loses
** one holder, an unshared owned block is freed; the binding keeps its
** fields (the caller overwrites or clears them). */
void gs_ReleaseMatrixData(int kind);
/* Drops the current hold on the palette the same way (the bytes go back to
** the palette stack when no saved level holds them). */
void gs_ReleasePalette(void);
/* Job start: the dash store is emptied without freeing (the pool has taken
** back every block of an earlier job). */
void gs_ForgetDashStore(void);
/* Room for a palette of `count` bytes on the palette stack, or null after
** recording InsufficientMemory. */
uint8_t *gs_TakePaletteRoom(uint16_t count);
/* The colour state's defaults (no palette, no nodes, device screens). */
void gs_DefaultColorState(ColorState *state);
/* The built-in device screen's size by resolution and the job's setting. */
void gs_DeviceScreenSize(uint32_t *width, uint32_t *height);
/* The resolution code of the device (1 when no device record is set up). */

#endif
