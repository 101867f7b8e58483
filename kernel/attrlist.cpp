/*
** attrlist.cpp: the attribute list of the operator being assembled.
**
** The byte loop pushes an entry for every attribute value it meets and reads
** the value after its tag here; the handlers read the list when their
** operator comes. The class of every byte tells a data-type tag (minus its
** element size) from an operator (its class). Array values are packed
** first-fit into 496-byte areas of a block chain whose first block lives for
** the job; the loop empties the chain after each operator.
*/
#include "kernel.h"
#include "kernint.h"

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

/* ------------------------------------------------------------------------
** The array-value chain.
*/
namespace {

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
            if (!data) return xl_NoMemoryFlagPage();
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
