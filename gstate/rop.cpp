/*
** rop.cpp: the ROP3 code and the two transparency modes of the graphics
** state, and the effective ROP that folds them, with whether the brush is
** null, into one ROP3 code in ink polarity for the display list.
**
** ropTxTable: for each ROP3 r (PCL XL polarity, bit 4P + 2S + D is the
** result for paint P, source S, destination D) and variant v = 4 x (brush
** null) + 2 x paint transparency + source transparency, the code that does
** the same with the modes applied:
**   - a null brush makes every code that depends on the paint leave the
**     destination alone (0xAA);
**   - a transparent source gives D wherever S = 1, when r depends on S;
**   - a transparent paint gives D wherever P = 1 and S = 0, when r depends
**     on P;
** except six entries the table has always held: row 0xA0 variants 4 to 7
** and row 0xF0 variants 6 and 7 are 0xA8.
** The ink form of a code c is its bits reversed after complementing it.
*/
#include "gsattr.h"
#include "gsint.h"
#include "gstate.h"

namespace {

constexpr bool DependsOnPaint(uint8_t r) { return ((r >> 4) ^ r) & 0x0F; }
constexpr bool DependsOnSource(uint8_t r) { return ((r >> 2) ^ r) & 0x33; }

constexpr uint8_t RuleEntry(uint8_t r, int v) {
    const bool nullBrush = v & 4, paintTx = v & 2, sourceTx = v & 1;
    if (nullBrush && DependsOnPaint(r)) return 0xAA;
    uint8_t out = r;
    if (sourceTx && DependsOnSource(r)) out = static_cast<uint8_t>((out & ~0xCC) | 0x88);
    if (paintTx && DependsOnPaint(r)) out = static_cast<uint8_t>((out & ~0x30) | 0x20);
    return out;
}

constexpr std::array<uint8_t, 2048> BuildRopTxTable() {
    std::array<uint8_t, 2048> t{};
    for (int r = 0; r < 256; r++)
        for (int v = 0; v < 8; v++) t[r * 8 + v] = RuleEntry(static_cast<uint8_t>(r), v);
    for (int v = 4; v < 8; v++) t[0xA0 * 8 + v] = 0xA8;
    t[0xF0 * 8 + 6] = t[0xF0 * 8 + 7] = 0xA8;
    return t;
}

constexpr std::array<uint8_t, 256> BuildBitReverse() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint8_t r = 0;
        for (int b = 0; b < 8; b++)
            if (i & (1 << b)) r = static_cast<uint8_t>(r | (0x80 >> b));
        t[i] = r;
    }
    return t;
}

int Variant(int sourceTx) {
    return 4 * (colorState.brushSourceKind == SRC_NULL) + 2 * graphicsState.paintTxMode + sourceTx;
}

/* A ubyte setter of the ROP family; max is the largest value taken. */
int RopSetter(uint16_t id, uint32_t max, uint8_t *field) {
    const AttributeEntry *e = gs_SingleAttr({id, {DT_UBYTE}, SUBSYS_KERNEL});
    if (!e) return 0;
    const uint32_t value = xl_AttrUInt(e, 0);
    if (value > max) return gs_BadValue(SUBSYS_STATE);
    *field = static_cast<uint8_t>(value);
    gs_UpdateEffectiveRop();
    return 1;
}

}  // namespace

const std::array<uint8_t, 2048> ropTxTable = BuildRopTxTable();
const std::array<uint8_t, 256> bitReverseTable = BuildBitReverse();

uint8_t gs_InkRop(uint8_t pclRop) { return bitReverseTable[255 - pclRop]; }

void gs_UpdateEffectiveRop(void) {
    const int v = Variant(graphicsState.sourceTxMode & 1);
    graphicsState.effectiveRop = gs_InkRop(ropTxTable[graphicsState.rop3 * 8 + v]);
}

uint8_t gs_GetTextRop(void) {
    const uint8_t r = graphicsState.rop3;
    if (r == 0) return gs_InkRop(ropTxTable[0xCC * 8 + 1]);
    if (r == 255) return gs_InkRop(ropTxTable[0xF3 * 8 + 1]);
    return gs_InkRop(ropTxTable[r * 8 + Variant(1)]);
}

void gs_ResetRop(void) {
    graphicsState.rop3 = 252;
    graphicsState.paintTxMode = 0;
    graphicsState.sourceTxMode = 0;
    graphicsState.effectiveRop = 0xC0;
}

int gs_SetROP(void) { return RopSetter(ATTR_ROP3, 255, &graphicsState.rop3); }

int gs_SetSourceTxMode(void) { return RopSetter(ATTR_TX_MODE, 1, &graphicsState.sourceTxMode); }

int gs_SetPaintTxMode(void) { return RopSetter(ATTR_TX_MODE, 1, &graphicsState.paintTxMode); }
