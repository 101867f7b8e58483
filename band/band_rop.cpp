/*
** band_rop.cpp: the band renderer's current raster operation and the turn of
** a ROP3 from PCL XL's white-is-1 form into the ink form of the lists.
*/
#include "bandint.h"
#include "displaylist.h"

XL_PLAYER_TLS RopFunction bandRopFunction = ropTable[ROP_BAND_DEFAULT];
XL_PLAYER_TLS uint32_t bandRopCode = ROP_BAND_DEFAULT;

void band_SetRop(uint32_t code) {
    bandRopCode = code & 0xFF;
    bandRopFunction = ropTable[bandRopCode];
}

/* ROP3 bit rule: bit 4P + 2S + D of the code is the result. With every input
** and the result complemented, bit i of the ink form is the complement of bit
** 7 - i of the white form. */
uint8_t rop_ToInkPolarity(uint8_t code) {
    uint8_t reversed = 0;
    for (int i = 0; i < 8; i++)
        if (code & (1u << i)) reversed |= static_cast<uint8_t>(0x80u >> i);
    return static_cast<uint8_t>(~reversed);
}
