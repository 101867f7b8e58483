/*
** loop.cpp: the PCL XL byte loop, attribute values and the order rules.
**
** One byte at a time: a data-type tag pushes an attribute entry and reads its
** value; 0xF8 names the newest entry (or a new one without a value); an
** operator byte passes the order test and runs its handler from
** opHandlerTable; white space is skipped; anything else is IllegalTag. After
** each operator the attribute list and its array storage are emptied. A job
** may hold several sessions one after another: after an EndSession the loop
** goes on while the job's data have bytes left, and ends at their end.
** Array values are packed first-fit into 496-byte areas of a block chain whose
** first block lives for the job.
*/
#include "job.h"
#include "kernel.h"

AttributeEntry attrList[ATTR_LIST_SIZE];
int32_t attrCount = 0;
uint16_t nextOperator = 0, nextOperatorAlt = 0;

/* ------------------------------------------------------------------------
** The class of every byte: minus the element size for a data-type tag, else
** the operator class.
*/
namespace {

constexpr std::array<int8_t, 256> BuildClasses() {
    std::array<int8_t, 256> t{};
    const uint8_t size1[] = {0xC0, 0xC8, 0xD0, 0xE0};
    const uint8_t size2[] = {0xC1, 0xC3, 0xC9, 0xCB, 0xD1, 0xD3, 0xE1, 0xE3};
    const uint8_t size4[] = {0xC2, 0xC4, 0xC5, 0xCA, 0xCC, 0xCD, 0xD2, 0xD4, 0xD5, 0xE2, 0xE4, 0xE5};
    for (uint8_t b : size1) t[b] = -1;
    for (uint8_t b : size2) t[b] = -2;
    for (uint8_t b : size4) t[b] = -4;
    auto range = [&t](int lo, int hi, int8_t cls) {
        for (int b = lo; b <= hi; b++) t[b] = cls;
    };
    range(0x41, 0x44, OPCLASS_FRAME);
    range(0x46, 0x49, OPCLASS_SESSION);
    range(0x55, 0x55, OPCLASS_SESSION);
    range(0x5B, 0x5D, OPCLASS_SESSION);
    range(0x4F, 0x54, OPCLASS_PAGE);
    range(0x56, 0x56, OPCLASS_PAGE);
    range(0x5E, 0x5F, OPCLASS_PAGE);
    range(0x60, 0x7D, OPCLASS_PAGE);
    range(0x7F, 0x81, OPCLASS_PAGE);
    range(0x84, 0x86, OPCLASS_PAGE);
    range(0x91, 0x91, OPCLASS_PAGE);
    range(0x93, 0x93, OPCLASS_PAGE);
    range(0x95, 0x99, OPCLASS_PAGE);
    range(0x9B, 0x9B, OPCLASS_PAGE);
    range(0x9D, 0xA3, OPCLASS_PAGE);
    range(0xA8, 0xAA, OPCLASS_PAGE);
    range(0xB0, 0xB6, OPCLASS_PAGE);
    range(0xB8, 0xB9, OPCLASS_PAGE);
    return t;
}

}  // namespace

constexpr std::array<int8_t, 256> opClassTable = BuildClasses();

int xl_IgnoreOperator(void) { return 1; }

/* ------------------------------------------------------------------------
** The array-value chain.
*/
namespace {

ArrayBlock *firstArrayBlock = nullptr;
ArrayBlock *lastArrayBlock = nullptr;

ArrayBlock *NewArrayBlock(uint32_t dataBytes) {
    void *p = mem_Alloc(static_cast<uint32_t>(sizeof(ArrayBlock)) + dataBytes);
    if (!p) return nullptr;
    ArrayBlock *block = static_cast<ArrayBlock *>(p);
    block->next = nullptr;
    block->prev = lastArrayBlock;
    block->blockSize = dataBytes;
    block->freeBytes = dataBytes;
    return block;
}

void Append(ArrayBlock *block) {
    block->prev = lastArrayBlock;
    if (lastArrayBlock) lastArrayBlock->next = block;
    lastArrayBlock = block;
}

/* Room for byteSize bytes of array data, or null when the pool refuses. */
uint8_t *ArraySpace(uint32_t byteSize) {
    if (byteSize > ARRAY_BLOCK_DATA) {
        ArrayBlock *block = NewArrayBlock(byteSize);
        if (!block) return nullptr;
        block->freeBytes = 0;
        Append(block);
        return block->data();
    }
    for (ArrayBlock *b = firstArrayBlock; b; b = b->next) {
        if (b->freeBytes >= byteSize && b->blockSize == ARRAY_BLOCK_DATA) {
            uint8_t *p = b->data() + (ARRAY_BLOCK_DATA - b->freeBytes);
            b->freeBytes -= byteSize;
            return p;
        }
    }
    ArrayBlock *block = NewArrayBlock(ARRAY_BLOCK_DATA);
    if (!block) return nullptr;
    block->freeBytes = ARRAY_BLOCK_DATA - byteSize;
    Append(block);
    return block->data();
}

}  // namespace

int xl_InitArrayBlocks(void) {
    xl_FreeArrayBlocks();
    firstArrayBlock = NewArrayBlock(ARRAY_BLOCK_DATA);
    lastArrayBlock = firstArrayBlock;
    return firstArrayBlock != nullptr;
}

void xl_ResetArrayBlocks(void) {
    if (!firstArrayBlock) return;
    ArrayBlock *b = firstArrayBlock->next;
    while (b) {
        ArrayBlock *next = b->next;
        mem_Free(b);
        b = next;
    }
    firstArrayBlock->next = nullptr;
    firstArrayBlock->freeBytes = ARRAY_BLOCK_DATA;
    lastArrayBlock = firstArrayBlock;
}

void xl_FreeArrayBlocks(void) {
    xl_ResetArrayBlocks();
    if (firstArrayBlock) mem_Free(firstArrayBlock);
    firstArrayBlock = lastArrayBlock = nullptr;
}

void xl_ClearAttrList(void) {
    for (AttributeEntry &e : attrList) e.id = 0;
    attrCount = 0;
}

/* ------------------------------------------------------------------------
** Reading a value after its tag. Byte sizes are held at full width: a uint32
** array of 65535 elements is 262,140 bytes.
*/
int xl_ReadAttributeValue(int index, uint8_t tag) {
    AttributeEntry &e = attrList[index];
    const uint32_t elementSize = static_cast<uint32_t>(-opClassTable[tag]);
    switch (xl_TagForm(tag)) {
    case ATTR_FORM_SCALAR:
        e.count = 1;
        pReadBytes(e.value.bytes, elementSize);
        break;
    case ATTR_FORM_XY:
        e.count = 2;
        pReadBytes(e.value.bytes, 2 * elementSize);
        break;
    case ATTR_FORM_BOX:
        e.count = 4;
        pReadBytes(e.value.bytes, 4 * elementSize);
        break;
    case ATTR_FORM_ARRAY: {
        const uint8_t lengthTag = pReadByte();
        uint32_t length;
        if (lengthTag == DT_UBYTE) {
            length = pReadByte();
        } else if (lengthTag == DT_UINT16) {
            uint8_t b[2];
            pReadBytes(b, 2);
            length = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8);
        } else {
            xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_KERNEL, 0x88, nullptr, 0, nullptr, 0);
            return 0;
        }
        e.count = static_cast<uint16_t>(length);
        const uint32_t byteSize = length * elementSize;
        uint8_t *data = nullptr;
        if (byteSize) {
            data = ArraySpace(byteSize);
            if (!data) {
                pageMemFailed = 1;
                xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
                return 0;
            }
            pReadBytes(data, byteSize);
        }
        e.value.array = data;
        break;
    }
    default:
        return 0;
    }
    return inputFailed ? 0 : 1;
}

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
