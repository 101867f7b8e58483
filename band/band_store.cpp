/*
** band_store.cpp: the band table and the display-list block store.
**
** Each of the 80 bands owns a chain of 512-byte blocks of 126 command words
** and a link. Writers append through three operations; a block that fills is
** at once followed by a fresh one, so a single word can always be stored
** without a room test. Readers walk the words across the links and stop at
** the band's write position.
*/
#include <cstring>

#include "bandint.h"
#include "displaylist.h"

// Holds the bands' command lists and both ways through them. Appends go to curBand, which needs a
// first block from scm_NewBlock; from then on writePos and linkSlot lie in the band's last block
// with at least one free word between them. A DlPosition taken before an append lets a caller read
// or patch those words later. A DlReader walks a chain from its first block, and the skip
// functions step over commands by their length.
BandEntry bandTable[DL_BAND_COUNT];
BandEntry *curBand = &bandTable[0];
int64_t dlBytes = 0;

void scm_InitBandTable(void) {
    std::memset(bandTable, 0, sizeof(bandTable));
    curBand = &bandTable[0];
}

// linkSlot points just past a block's 126 words, so going back 126 words gives the block's own
// address. This needs words to stay the first member of DlBlock.
static DlBlock *dl_BlockOfLinkSlot(uint32_t *linkSlot) {
    return reinterpret_cast<DlBlock *>(linkSlot - DL_BLOCK_WORDS);
}

/* Chains a new block to the band; the band is unchanged when the pool refuses. */
static int dl_ChainBlock(BandEntry *band) {
    DlBlock *block = static_cast<DlBlock *>(mem_Alloc(sizeof(DlBlock)));
    if (block == nullptr) {
        pageMemFailed = 1;
        return 0;
    }
    block->link = nullptr;
    // linkSlot still names the old last block here, so it has to be used before it moves to the
    // new one.
    if (band->first == nullptr) band->first = block;
    else dl_BlockOfLinkSlot(band->linkSlot)->link = block;
    band->writePos = block->words;
    band->linkSlot = block->words + DL_BLOCK_WORDS;
    dlBytes += sizeof(DlBlock);
    return 1;
}

int scm_NewBlock(void) { return dl_ChainBlock(curBand); }

// The word goes in first, because a free word is guaranteed, and only then is the block tested for
// being full. When no new block can be had, the write position steps back: the word is dropped and
// the free word is there again.
int scm_PutWord(uint32_t word) {
    BandEntry *band = curBand;
    *band->writePos++ = word;
    if (band->writePos < band->linkSlot) return 1;
    if (dl_ChainBlock(band)) return 1;
    band->writePos--;
    return 0;
}

// Copies in pieces that fit the current block. With 124 words used and 5 to store, the first pass
// copies 2 and chains a block, the second copies 3. Room is at least 1 in each pass, so the loop
// makes progress; a count of 0 leaves the band alone and returns 1.
int scm_PutWords(const uint32_t *words, uint32_t count) {
    BandEntry *band = curBand;
    uint32_t *start = band->writePos;
    while (count > 0) {
        uint32_t room = static_cast<uint32_t>(band->linkSlot - band->writePos);
        uint32_t n = count < room ? count : room;
        std::memcpy(band->writePos, words, n * sizeof(uint32_t));
        band->writePos += n;
        words += n;
        count -= n;
        if (band->writePos == band->linkSlot) {
            uint32_t *blockStart = band->linkSlot - DL_BLOCK_WORDS;
            if (!dl_ChainBlock(band)) {
                /* back to where this call began in the current block */
                band->writePos = (start >= blockStart && start < band->linkSlot) ? start : blockStart;
                return 0;
            }
            start = band->writePos;
        }
    }
    return 1;
}

int scm_PutPointer(const void *pointer) {
    uint64_t value = reinterpret_cast<uintptr_t>(pointer);
    // The low half goes first, the order dl_ReadWord64 and scm_Add64At expect.
    uint32_t words[2] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
    return scm_PutWords(words, 2);
}

void scm_FreeBlockChain(DlBlock *first) {
    while (first != nullptr) {
        DlBlock *next = first->link;
        mem_Free(first);
        dlBytes -= sizeof(DlBlock);
        first = next;
    }
}

void scm_ClearBand(BandEntry *band) {
    scm_FreeBlockChain(band->first);
    // Zeroing also takes away the write position, so the band needs a new first block before the
    // next append.
    std::memset(band, 0, sizeof(*band));
}

// Names the place of the next word to be appended, and stays valid as the chain grows. The index
// runs from 0 to 125, since a full block is followed at once; a band without blocks gives a null
// block.
DlPosition scm_BandWritePosition(const BandEntry *band) {
    DlPosition position{nullptr, 0};
    if (band->first == nullptr) return position;
    position.block = dl_BlockOfLinkSlot(band->linkSlot);
    position.index = static_cast<uint32_t>(band->writePos - position.block->words);
    return position;
}

/* The word `offset` words after a position, or null. */
static uint32_t *dl_WordAt(DlPosition position, uint32_t offset) {
    DlBlock *block = position.block;
    // The sum is taken in 64 bits so that a large offset cannot wrap. Index 120 with offset 10
    // gives 130, which is word 4 of the next block. The band's write position is not consulted
    // here.
    uint64_t index = static_cast<uint64_t>(position.index) + offset;
    while (block != nullptr && index >= DL_BLOCK_WORDS) {
        index -= DL_BLOCK_WORDS;
        block = block->link;
    }
    return block != nullptr ? &block->words[index] : nullptr;
}

int scm_ReadWordAt(DlPosition position, uint32_t offset, uint32_t *word) {
    uint32_t *at = dl_WordAt(position, offset);
    if (at == nullptr) return 0;
    *word = *at;
    return 1;
}

int scm_WriteWordAt(DlPosition position, uint32_t offset, uint32_t word) {
    uint32_t *at = dl_WordAt(position, offset);
    if (at == nullptr) return 0;
    *at = word;
    return 1;
}

int scm_Add64At(DlPosition position, uint64_t amount) {
    uint32_t *low = dl_WordAt(position, 0);
    // Looked up separately because a low half at index 125 has its high half in the next block.
    // Both are checked before either changes. A low word of 0xFFFFFFFF plus 1 becomes 0 and
    // carries 1 into the high word.
    uint32_t *high = dl_WordAt(position, 1);
    if (low == nullptr || high == nullptr) return 0;
    uint64_t value = (static_cast<uint64_t>(*high) << 32 | *low) + amount;
    *low = static_cast<uint32_t>(value);
    *high = static_cast<uint32_t>(value >> 32);
    return 1;
}

/* ------------------------------------------------------------------------
** Reading a list
*/
void dl_StartReader(DlReader *reader, const DlBlock *first, const uint32_t *end) {
    reader->block = first;
    reader->index = 0;
    reader->endBlock = nullptr;
    reader->endIndex = 0;
    reader->ended = first == nullptr;
    reader->wordsRead = 0;
    if (end == nullptr || first == nullptr) return;
    /* find the block that holds the end position */
    for (const DlBlock *block = first; block != nullptr; block = block->link) {
        // The upper bound is inclusive: an end just past a full block becomes index 126 of that
        // block. An end found in no block leaves endBlock null, and the reader then runs to the
        // end of the chain.
        if (end >= block->words && end <= block->words + DL_BLOCK_WORDS) {
            reader->endBlock = block;
            reader->endIndex = static_cast<uint32_t>(end - block->words);
            return;
        }
    }
}

// Returns 0 at the end as well as for a stored 0; callers tell the two apart by ended.
uint32_t dl_ReadWord(DlReader *reader) {
    if (reader->ended) return 0;
    if (reader->block == reader->endBlock && reader->index >= reader->endIndex) {
        reader->ended = 1;
        return 0;
    }
    if (reader->index == DL_BLOCK_WORDS) {
        reader->block = reader->block->link;
        reader->index = 0;
        // The new block may hold the end at index 0, which the test above could not see while the
        // old block was current.
        if (reader->block == nullptr ||
            (reader->block == reader->endBlock && reader->endIndex == 0)) {
            reader->ended = 1;
            return 0;
        }
    }
    reader->wordsRead++;
    return reader->block->words[reader->index++];
}

uint64_t dl_ReadWord64(DlReader *reader) {
    uint64_t low = dl_ReadWord(reader);
    uint64_t high = dl_ReadWord(reader);
    return high << 32 | low;
}

const void *dl_ReadPointer(DlReader *reader) {
    return reinterpret_cast<const void *>(static_cast<uintptr_t>(dl_ReadWord64(reader)));
}

void dl_SkipWords(DlReader *reader, uint64_t count) {
    while (count-- > 0 && !reader->ended) dl_ReadWord(reader);
}

static int dl_SkipOperands(DlReader *reader, uint32_t word, int inGroup);

// wordCount covers the commands and their operands: with 4 left, a box takes 1 + 2 and leaves 1. A
// result of 0 means a command whose length is not known, so the reader no longer stands at a
// command.
int dl_SkipGroupContent(DlReader *reader, uint32_t wordCount) {
    uint32_t remaining = wordCount;
    while (remaining > 0 && !reader->ended) {
        uint32_t sub = dl_ReadWord(reader);
        remaining--;
        /* an image-run group's count and spans lie outside the group's words */
        uint64_t before = reader->wordsRead;
        if (!dl_SkipOperands(reader, sub, 1)) return 0;
        if (dl_Code(sub) == DL_IMAGE_RUNS) continue;
        uint64_t taken = reader->wordsRead - before;
        remaining = taken >= remaining ? 0 : remaining - static_cast<uint32_t>(taken);
    }
    return 1;
}

/* Words after the command word: the paint and clip pointers, the operands. */
static int dl_SkipOperands(DlReader *reader, uint32_t word, int inGroup) {
    uint32_t code = dl_Code(word);
    uint32_t paint = dl_PaintField(word);
    // Depending on the code, this field is a clip form or a count of trapezoids. Inside a group no
    // paint pointer follows, but a clip pointer still may. A trapezoid with both pointers outside
    // a group skips 2 + 2 + 6 = 10 words.
    uint32_t low = dl_LowField(word);
    switch (code) {
    case DL_PHASE_ALT:
    case DL_SET_ROP:
    case DL_SET_PHASE:
        return 1;
    case DL_GLYPH:
    case DL_PEN_DOT:
    case DL_TRAPEZOID:
    case DL_TRIANGLE:
        if (!inGroup && paint == DL_PAINT_PTR) dl_SkipWords(reader, 2);
        if (low == DL_CLIP_PTR) dl_SkipWords(reader, 2);
        dl_SkipWords(reader, code == DL_TRAPEZOID ? 6 : code == DL_TRIANGLE ? 3 : 3);
        return 1;
    case DL_GLYPH_TRAPS:
    case DL_PEN_DOT_TRAPS:
        if (!inGroup && paint == DL_PAINT_PTR) dl_SkipWords(reader, 2);
        dl_SkipWords(reader, 3 + 3ull * low);
        return 1;
    case DL_TRAPS:
        if (!inGroup && paint == DL_PAINT_PTR) dl_SkipWords(reader, 2);
        dl_SkipWords(reader, 5ull * low);
        return 1;
    case DL_RASTER_TRAPS:
        if (!inGroup && paint == DL_PAINT_PTR) dl_SkipWords(reader, 2);
        dl_SkipWords(reader, 2 + 3ull * low);
        return 1;
    case DL_BOX:
    case DL_RECT:
        if (!inGroup && dl_Operand(word) == DL_PAINT_PTR) dl_SkipWords(reader, 2);
        dl_SkipWords(reader, 2);
        return 1;
    case DL_RASTER:
        if (!inGroup && dl_Operand(word) == DL_PAINT_PTR) dl_SkipWords(reader, 2);
        dl_SkipWords(reader, 2);
        return 1;
    case DL_STORED_BAND:
    case DL_RAW_ROWS:
        dl_SkipWords(reader, 2);
        return 1;
    case DL_IMAGE_RUNS: {
        if (!inGroup && dl_Operand(word) == DL_PAINT_PTR) dl_SkipWords(reader, 2);
        uint64_t spans = dl_ReadWord64(reader);
        // The count is a 64-bit word pair from the list, so the loop also stops when the list
        // ends.
        for (uint64_t i = 0; i < spans && !reader->ended; i++) {
            uint32_t sub = dl_ReadWord(reader);
            if (dl_Code(sub) == DL_BOX) {
                if (!inGroup && dl_Operand(sub) == DL_PAINT_PTR) dl_SkipWords(reader, 2);
                dl_SkipWords(reader, 2);
            } else {
                dl_SkipWords(reader, 5ull * dl_LowField(sub));
            }
        }
        return 1;
    }
    case DL_PATTERN_GROUP:
        // A group within a group is refused, which also keeps the recursion one level deep.
        if (inGroup) return 0;
        dl_SkipWords(reader, 4);
        return dl_SkipGroupContent(reader, dl_Operand(word));
    default:
        return 0;
    }
}

int dl_SkipCommand(DlReader *reader, uint32_t word) { return dl_SkipOperands(reader, word, 0); }
