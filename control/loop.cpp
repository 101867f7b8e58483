/*
** loop.cpp: the PCL XL byte loop and the order rules.
**
** One byte at a time: a data-type tag pushes an attribute entry and reads its
** value; 0xF8 names the newest entry (or a new one without a value); an
** operator byte passes the order test and runs its handler from
** opHandlerTable; white space is skipped; anything else is IllegalTag. After
** each operator the attribute list and its array storage are emptied. A job
** may hold several sessions one after another: after an EndSession the loop
** goes on while the job's data have bytes left, and ends at their end.
*/
#include "control.h"
#include "job.h"
#include "kernel.h"

int xl_IgnoreOperator(void) { return 1; }

/* ------------------------------------------------------------------------
** Order rules: page operators need an open session and page, session
** operators an open session; then the next-operator lock.
*/
int xl_CheckOperatorSequence(uint8_t opcode) {
    const int8_t cls = opClassTable[opcode];
    if (cls == OPCLASS_PAGE) {
        if (!sessionOpen || !pageOpen) return 0;
    } else if (cls == OPCLASS_SESSION) {
        if (!sessionOpen) return 0;
    } else {
        return 1;
    }
    return nextOperator == 0 || nextOperator == opcode || nextOperatorAlt == opcode;
}

/* ------------------------------------------------------------------------
** The byte loop.
*/
namespace {

/* A new entry at the end of the list, or -1 after recording the overflow. */
int PushEntry(int &newest, uint16_t id, uint8_t tag) {
    if (newest + 1 >= ATTR_LIST_SIZE) {
        xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_KERNEL, 0xFF, nullptr, 0, nullptr, 0);
        return -1;
    }
    newest++;
    AttributeEntry &e = attrList[newest];
    e.id = id;
    e.tag = tag;
    e.count = 0;
    e.value.array = nullptr;
    return newest;
}

enum class Leave { Normal, Split, AtOnce };

/* After a session has ended the job may hold another: the loop reads on
** while bytes of the job (or of a playing stream) are left, but the
** end-of-data fill never starts a new round. */
bool MoreAfterSession() { return stream_BytesLeft() || xl_JobDataLeft(); }

Leave Loop() {
    int newest = -1;
    bool sessionEnded = false;
    for (;;) {
        if (sessionEnded && newest < 0 && !MoreAfterSession()) return Leave::Normal;
        const uint8_t b = pReadByte();
        if (b == 0x1B || inputFailed) return Leave::Normal;
        if (b == DT_ATTR_UBYTE) {
            if (newest >= 0 && attrList[newest].id == ATTR_ID_PENDING) {
                attrList[newest].id = pReadByte();
            } else {
                if (PushEntry(newest, 0, 0) < 0) return Leave::Normal;
                attrList[newest].id = pReadByte();
            }
            continue;
        }
        const int8_t cls = opClassTable[b];
        if (cls < 0) {
            const int index = PushEntry(newest, ATTR_ID_PENDING, b);
            if (index < 0) return Leave::Normal;
            if (!xl_ReadAttributeValue(index, b)) return Leave::Normal;
        } else if (cls == OPCLASS_NONE) {
            if (b == 0x00 || b == 0x0A || b == 0x0D || b == 0x20) continue;
            xl_SetError(ERR_ILLEGAL_TAG, SUBSYS_KERNEL);
            return Leave::Normal;
        } else {
            errorInfo.position++;
            attrCount = newest + 1;
            if (!xl_CheckOperatorSequence(b)) {
                xl_SetError(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
                if (sessionOpen) return Leave::Normal;
                errorInfo.position--;
                return Leave::AtOnce;
            }
            if (!opHandlerTable[b]()) return Leave::Normal;
            xl_ResetArrayBlocks();
            for (int i = 0; i < attrCount && i < ATTR_LIST_SIZE; i++) attrList[i].id = 0;
            newest = -1;
        }
        if (b == 0x42) sessionEnded = true;
        if (b == 0x44 && job_IsCollateSplitPoint()) return Leave::Split;
    }
}

}  // namespace

int xl_RunByteLoop(void) {
    const Leave how = Loop();
    if (how == Leave::AtOnce) return 0;
    /* A split point after a clean EndPage leaves the session open for the
    ** second part of the job; any other end closes it here. */
    if (how == Leave::Split && errorInfo.code == 0) return 1;
    if (sessionOpen) {
        attrCount = 0;
        pageOpen = 0;
        job_DiscardPage();
        job_EndSession();
    }
    return 0;
}
