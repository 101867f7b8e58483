/*
** linestyle.cpp: the line attributes the stroker reads: cap, join, miter
** limit, and the dash pattern with its store.
**
** Dash store: a stack of fixed blocks of 256 values. A new pattern takes the
** next places of the top block, or a new block when the top one lacks room;
** values are given back from the top, in the reverse order of their making,
** which the graphics-state stack guarantees (a dash held by a saved level is
** never given back by the current state). A block that becomes empty is
** freed and the one below becomes the top again with the room it had.
*/
#include "gsattr.h"
#include "gsint.h"
#include "gstate.h"

DashState dashState;

namespace {

struct DashBlock {
    int32_t belowFree;      /* free count of the block below when this one was linked */
    float *belowWritePos;   /* and its write position */
    DashBlock *prev;
    DashBlock *next;
    float values[DASH_MAX_VALUES];
};

struct DashStore {
    DashBlock *first;
    DashBlock *top;
    int32_t freeCount;      /* values free in the top block */
    float *writePos;
};
DashStore store;

int LinkNewBlock() {
    DashBlock *block = static_cast<DashBlock *>(mem_Alloc(sizeof(DashBlock)));
    if (!block) {
        pageMemFailed = 1;
        return 0;
    }
    block->belowFree = store.freeCount;
    block->belowWritePos = store.writePos;
    block->prev = store.top;
    block->next = nullptr;
    if (store.top) store.top->next = block; else store.first = block;
    store.top = block;
    store.freeCount = DASH_MAX_VALUES;
    store.writePos = block->values;
    return 1;
}

/* Line cap and join: a ubyte of 0 to 3. */
int StyleSetter(uint16_t id, uint8_t *field) {
    const AttributeEntry *e = gs_SingleAttr({id, {DT_UBYTE}, SUBSYS_KERNEL});
    if (!e) return 0;
    const uint32_t style = xl_AttrUInt(e, 0);
    if (style > 3) return gs_BadValue(SUBSYS_STATE);
    *field = static_cast<uint8_t>(style);
    return 1;
}

}  // namespace

int gs_SetLineCap(void) { return StyleSetter(ATTR_LINE_CAP_STYLE, &graphicsState.lineCap); }

int gs_SetLineJoin(void) { return StyleSetter(ATTR_LINE_JOIN_STYLE, &graphicsState.lineJoin); }

int gs_SetMiterLimit(void) {
    const AttributeEntry *e = gs_SingleAttr({ATTR_MITER_LENGTH, {DT_UBYTE, DT_UINT16}, SUBSYS_TEXT});
    if (!e) return 0;
    const uint32_t limit = xl_AttrUInt(e, 0);
    graphicsState.miterLimit = static_cast<uint16_t>(limit == 0 ? 10 : limit);
    return 1;
}

void gs_ReleaseDash(void) {
    if (!store.top || dashState.count <= 0) return;
    store.writePos -= dashState.count;
    store.freeCount += dashState.count;
    if (store.freeCount < DASH_MAX_VALUES) return;
    DashBlock *empty = store.top;
    store.top = empty->prev;
    if (store.top) {
        store.top->next = nullptr;
        store.freeCount = empty->belowFree;
        store.writePos = empty->belowWritePos;
    } else {
        store.first = nullptr;
        store.freeCount = 0;
        store.writePos = nullptr;
    }
    mem_Free(empty);
}

int gs_SetLineDash(void) {
    enum { OFFSET, STYLE, SOLID, RULES };
    static const GsAttrRule rules[RULES] = {
        {ATTR_DASH_OFFSET, {DT_UBYTE, DT_UINT16, DT_SINT16}, SUBSYS_TEXT},
        {ATTR_LINE_DASH_STYLE, {DT_UBYTE_ARRAY, DT_UINT16_ARRAY, DT_SINT16_ARRAY}, SUBSYS_STATE},
        {ATTR_SOLID_LINE, {DT_UBYTE}, SUBSYS_KERNEL},
    };
    const AttributeEntry *found[RULES];
    if (!gs_WalkAttrs(rules, RULES, found)) return 0;
    const AttributeEntry *offset = found[OFFSET], *style = found[STYLE], *solid = found[SOLID];
    if (solid && (offset || style))
        return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL);
    if (!solid && !style) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    if (style && style->count > DASH_MAX_VALUES)
        return xl_SetError(ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_STATE);
    if (solid && xl_AttrUInt(solid, 0) != 0) return gs_BadValue(SUBSYS_STATE);

    /* Drop the current dash: a saved level may still hold its values. */
    if (dashState.count != 0) {
        if (dashState.shareCount > 0) dashState.shareCount--;
        else gs_ReleaseDash();
    }
    dashState = DashState{};
    if (solid) return 1;

    const int32_t count = style->count;
    dashState.offset = offset ? xl_AttrReal(offset, 0) : 0.0f;
    if (count == 0) return 1;
    if (store.freeCount < count && !LinkNewBlock())
        return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
    float *values = store.writePos;
    for (int32_t i = 0; i < count; i++) values[i] = xl_AttrReal(style, static_cast<uint32_t>(i));
    store.freeCount -= count;
    store.writePos += count;
    dashState.count = count;
    dashState.values = values;
    return 1;
}

void gs_ForgetDashStore(void) {
    dashState = DashState{};
    store = DashStore{};
}

void gs_ResetLineStyle(void) {
    graphicsState.lineCap = 0;
    graphicsState.lineJoin = 0;
    graphicsState.miterLimit = 10;
    dashState = DashState{};
    DashBlock *block = store.first;
    while (block) {
        DashBlock *next = block->next;
        mem_Free(block);
        block = next;
    }
    store = DashStore{};
}
