/*
** fontload.cpp: font downloads: BeginFontHeader, ReadFontHeader and
** EndFontHeader load a font's header, BeginChar, ReadChar and EndChar its
** characters.
**
** The header arrives in any number of ReadFontHeader blocks. Its bytes are
** kept in a chain of 12,288-byte blocks and parsed as they come: the 8-byte
** fixed part, then segments of a 2-byte tag, a 4-byte size and the body. The
** parser keeps its state between blocks, so any piece may be cut anywhere;
** bodies are stepped over as they arrive. EndFontHeader copies the header
** into one block, walks its segments again (bounded by the bytes present)
** and finishes the font at the null segment.
*/
#include <cstring>

#include "displaylist.h"
#include "font.h"
#include "gsattr.h"
#include "job.h"
#include "textint.h"

namespace {

// A block of this size is filled completely before the next is linked, so each block but the tail
// holds exactly 12,288 bytes. PeekPending and TakePending still go by `used`, because the tail is
// partly filled.
constexpr uint32_t HEADER_BLOCK_DATA = 12288;
// Upper limit on a single pReadBytes call in AppendHeaderBytes; a block of 1,000 bytes is read as
// 512 and then 488.
constexpr uint32_t READ_PIECE = 512;
constexpr uint8_t OP_READ_FONT_HEADER = 0x50, OP_END_FONT_HEADER = 0x51, OP_READ_CHAR = 0x53,
                  OP_END_CHAR = 0x54;
constexpr uint16_t TAG_NULL = 0xFFFF;
constexpr uint8_t DETAIL_NO_CHARACTERS = 80;

// The first letter goes in the high byte, matching BE16 over the stream: Tag('B', 'R') is 0x4252.
// Being constexpr, the result can serve as a case label; the casts keep a negative char from
// spreading its sign bits.
constexpr uint16_t Tag(char a, char b) { return static_cast<uint16_t>(static_cast<uint8_t>(a) << 8 | static_cast<uint8_t>(b)); }

// A node of the header chain. Blocks stay allocated after the parser has passed them, since
// EndFontHeader copies the whole chain; FreeBlocks releases them.
struct FontHeaderBlock {
    uint32_t used;
    FontHeaderBlock *next;
    uint8_t data[HEADER_BLOCK_DATA];
};

// The one download in progress, shared by the header and character operators. `total` counts all
// header bytes received and `pending` the part not yet parsed, so the parser stands at offset
// total - pending. The state owns the block chain, but loadingFont is a borrowed pointer to a
// record in the font list, which font_ForgetLoadingFont clears.
struct DownloadState {
    FontRecord *loadingFont;
    int headerLoading, charLoading;
    FontHeaderBlock *head, *tail;
    uint32_t total;
    // Kept across ReadFontHeader calls, so a segment cut at a block's end resumes at the same step
    // with the next block.
    int state;                 /* 0 fixed part, 1 segment header, 2 segment body */
    uint16_t tag;
    uint32_t remaining;        /* of the current body */
    FontHeaderBlock *parseBlock;
    uint32_t parsePos;         /* in parseBlock */
    uint32_t pending;          /* bytes received, not yet parsed */
    int trueType;
    // Set at the first VE segment header, so that a second one in the same font header is refused.
    int veSeen;
};
DownloadState dl;

int Fail(uint16_t code, uint8_t kind) { return xl_SetError(code, kind); }

uint32_t BE16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t BE32(const uint8_t *p) { return BE16(p) << 16 | BE16(p + 2); }

void FreeBlocks() {
    FontHeaderBlock *b = dl.head;
    while (b) {
        // The link is read before the block is freed; afterwards it is gone.
        FontHeaderBlock *next = b->next;
        mem_Free(b);
        b = next;
    }
    // Clears the chain and everything that points into it, but leaves loadingFont, headerLoading
    // and the parser's state and tag for the caller to reset.
    dl.head = dl.tail = nullptr;
    dl.total = 0;
    dl.parseBlock = nullptr;
    dl.parsePos = 0;
    dl.pending = 0;
}

/* Copies n pending bytes from the parse position without taking them. */
void PeekPending(uint8_t *out, uint32_t n) {
    // Works on copies of the position, so a caller can look at a header and return for more bytes
    // with nothing consumed.
    FontHeaderBlock *b = dl.parseBlock;
    uint32_t pos = dl.parsePos;
    for (uint32_t i = 0; i < n; i++) {
        // Position `used` is a valid resting place: parsing may have stopped exactly at a block's
        // end, so the step to the next block is made here, when a byte is wanted.
        while (b && pos >= b->used) {
            b = b->next;
            pos = 0;
        }
        out[i] = b ? b->data[pos++] : 0;
    }
}

void TakePending(uint32_t n) {
    // Callers make sure that n is at most `pending`; the unsigned count would wrap otherwise.
    dl.pending -= n;
    while (n && dl.parseBlock) {
        const uint32_t here = dl.parseBlock->used - dl.parsePos;
        if (here == 0) {
            // At the end of the last block the position stays put. Bytes appended to that block
            // later, or a block linked after it, are then picked up from here.
            if (!dl.parseBlock->next) break;
            dl.parseBlock = dl.parseBlock->next;
            dl.parsePos = 0;
            continue;
        }
        const uint32_t k = n < here ? n : here;
        dl.parsePos += k;
        n -= k;
    }
}

// Tests the declared size as soon as the segment header is read, before a byte of the body is
// taken. For BR and VE this also guarantees that the later body reads have their minimum: 4 bytes,
// and a count plus one range.
bool SizeRuleHolds(uint16_t tag, uint32_t size) {
    switch (tag) {
    case Tag('B', 'R'): return size == 4;
    case Tag('G', 'C'): case Tag('G', 'T'): case Tag('V', 'T'): return size != 0;
    case Tag('V', 'E'): return size >= 6;
    case TAG_NULL: return size == 0;
    default: return true;
    }
}

// Called when SizeRuleHolds has failed, so the default case stands for the null segment, the
// remaining tag with a size rule.
uint16_t SizeError(uint16_t tag) {
    switch (tag) {
    case Tag('G', 'C'): return ERR_ILLEGAL_GALLEY_CHARACTER_SEGMENT;
    case Tag('G', 'T'): return ERR_ILLEGAL_GLOBAL_TRUE_TYPE_SEGMENT;
    case Tag('V', 'E'): return ERR_ILLEGAL_VERTICAL_EXCLUDE_SEGMENT;
    case Tag('V', 'T'): return ERR_ILLEGAL_VERTICAL_TX_SEGMENT;
    case Tag('B', 'R'): return ERR_ILLEGAL_BITMAP_RESOLUTION_SEGMENT;
    default: return ERR_ILLEGAL_NULL_SEGMENT_SIZE;
    }
}

// VI and the null segment suit both kinds of font. BR is for bitmap fonts alone, the other listed
// tags for TrueType alone, and an unlisted tag is an error and not skipped.
bool TagAllowed(uint16_t tag, bool trueType) {
    switch (tag) {
    case Tag('V', 'I'): case TAG_NULL: return true;
    case Tag('B', 'R'): return !trueType;
    case Tag('A', 'P'): case Tag('C', 'C'): case Tag('T', 'F'): case Tag('V', 'R'): case Tag('X', 'W'):
    case Tag('G', 'C'): case Tag('G', 'T'): case Tag('V', 'E'): case Tag('V', 'T'):
        return trueType;
    default: return false;
    }
}

bool ResolutionHolds(const uint8_t *body) {
    // Both directions must agree: 600 by 600 passes, 300 by 600 does not.
    const uint32_t x = BE16(body), y = BE16(body + 2);
    return x == y && (x == 300 || x == 600 || x == 1200);
}

/* A 'VE' body read through the given reader: a count n, then n ranges of
** first and last code; the size must be 4n + 2 and every last at least its
** first. The first range is handed back. */
template <typename ReadFn>
bool ExcludeRangesHold(uint32_t size, ReadFn read, uint16_t *first, uint16_t *last) {
    uint8_t b[4];
    read(b, 2);
    const uint32_t n = BE16(b);
    // Checked before the ranges are read, so the loop never asks for more than the body holds. For
    // n = 2 the size must be 10: 2 bytes of count and two ranges of 4.
    if (size != 4 * n + 2 || n == 0) return false;
    for (uint32_t i = 0; i < n; i++) {
        read(b, 4);
        if (BE16(b + 2) < BE16(b)) return false;
        if (i == 0) {
            *first = static_cast<uint16_t>(BE16(b));
            *last = static_cast<uint16_t>(BE16(b + 2));
        }
    }
    return true;
}

/* The incremental parser over the pending bytes. */
int ParseFontHeader() {
    // Runs until the pending bytes are too few for the next step and returns 1, which means "no
    // error so far", not "header complete". A return of 0 means that an error has been set.
    for (;;) {
        if (dl.state == 0) {
            // Nothing is taken until all 8 bytes are there, so a fixed part split over two blocks
            // is peeked again from its start.
            if (dl.pending < 8) return 1;
            uint8_t f[8];
            PeekPending(f, 8);
            // Byte 4 selects the kind of font: 1 for TrueType, 254 for bitmap. Byte 0 must be 0 in
            // both, byte 1 only for TrueType.
            if (f[0] != 0 || (f[4] == 1 && f[1] != 0) || (f[4] != 1 && f[4] != 254))
                return Fail(ERR_ILLEGAL_FONT_HEADER_FIELDS, SUBSYS_TEXT);
            dl.trueType = f[4] == 1;
            if (dl.trueType) dl.loadingFont->flags |= FONT_TRUETYPE;
            TakePending(8);
            dl.state = 1;
        } else if (dl.state == 1) {
            if (dl.pending < 6) return 1;
            uint8_t h[6];
            PeekPending(h, 6);
            const uint16_t tag = static_cast<uint16_t>(BE16(h));
            const uint32_t size = BE32(h + 2);
            // The tag is judged by the kind found in the fixed part, which is why state 0 has to
            // finish first.
            if (!TagAllowed(tag, dl.trueType)) return Fail(ERR_ILLEGAL_FONT_SEGMENT, SUBSYS_TEXT);
            if (!SizeRuleHolds(tag, size)) return Fail(SizeError(tag), SUBSYS_TEXT);
            if (tag == Tag('V', 'E')) {
                if (dl.veSeen) return Fail(ERR_ILLEGAL_VERTICAL_EXCLUDE_SEGMENT, SUBSYS_TEXT);
                dl.veSeen = 1;
            }
            TakePending(6);
            dl.tag = tag;
            dl.remaining = size;
            // A null segment has no body, so the parser stays at the segment header state.
            dl.state = tag == TAG_NULL ? 1 : 2;
        } else {
            if (dl.tag == Tag('B', 'R') || dl.tag == Tag('V', 'E')) {
                /* bodies that are tested wait until they are whole */
                if (dl.pending < dl.remaining) return 1;
                if (dl.tag == Tag('B', 'R')) {
                    uint8_t b[4];
                    PeekPending(b, 4);
                    if (!ResolutionHolds(b)) return Fail(ERR_ILLEGAL_BITMAP_RESOLUTION_SEGMENT, SUBSYS_TEXT);
                    TakePending(4);
                } else {
                    uint16_t first = 0, last = 0;
                    // This reader consumes what it reads, so after a successful check the whole
                    // body has been taken and `remaining` can be set to 0 below.
                    auto read = [](uint8_t *out, uint32_t n) {
                        PeekPending(out, n);
                        TakePending(n);
                    };
                    if (!ExcludeRangesHold(dl.remaining, read, &first, &last))
                        return Fail(ERR_ILLEGAL_VERTICAL_EXCLUDE_SEGMENT, SUBSYS_TEXT);
                    // Only the first range is recorded in the font, though every range has been
                    // checked.
                    dl.loadingFont->veWritingMode = 1;
                    dl.loadingFont->veFirst = first;
                    dl.loadingFont->veLast = last;
                }
                dl.remaining = 0;
            } else {
                // An untested body is consumed piecemeal. With 700 bytes pending and 1,000
                // remaining, 700 are taken and 300 stay in `remaining` for the next block. A body
                // of size 0 passes straight through to the next segment header.
                const uint32_t k = dl.pending < dl.remaining ? dl.pending : dl.remaining;
                TakePending(k);
                dl.remaining -= k;
                if (dl.remaining) return 1;
            }
            dl.state = 1;
        }
    }
}

/* Reads an embedded block that must hold exactly `wanted` bytes; errors
** under the kernel's kind. */
int ReadBlockLength(uint32_t wanted, uint32_t *length) {
    // The block's own length must match the length given in the attribute; a shorter block is
    // missing data, a longer one extra data.
    if (!xl_ReadEmbeddedLength(length)) return Fail(ERR_MISSING_DATA, SUBSYS_KERNEL);
    if (*length < wanted) return Fail(ERR_MISSING_DATA, SUBSYS_KERNEL);
    if (*length > wanted) return Fail(ERR_EXTRA_DATA, SUBSYS_KERNEL);
    return 1;
}

int AppendHeaderBytes(uint32_t length) {
    while (length) {
        if (!dl.tail || dl.tail->used == HEADER_BLOCK_DATA) {
            FontHeaderBlock *b = static_cast<FontHeaderBlock *>(mem_Alloc(sizeof(FontHeaderBlock)));
            if (!b) return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
            b->used = 0;
            b->next = nullptr;
            if (dl.tail) dl.tail->next = b;
            else dl.head = b;
            dl.tail = b;
            // The first block of a header also starts the parser; later blocks are reached through
            // `next`.
            if (!dl.parseBlock) {
                dl.parseBlock = b;
                dl.parsePos = 0;
            }
        }
        // The piece is cut to the room in the block, then to the bytes left, then to READ_PIECE.
        // With 12,200 bytes used and 200 to come, 88 fill this block and the next turn puts 112 in
        // a new one.
        uint32_t n = HEADER_BLOCK_DATA - dl.tail->used;
        if (n > length) n = length;
        if (n > READ_PIECE) n = READ_PIECE;
        pReadBytes(dl.tail->data + dl.tail->used, n);
        dl.tail->used += n;
        dl.pending += n;
        dl.total += n;
        length -= n;
    }
    return 1;
}

FontHeaderData *AllocHeaderData(uint32_t bytes) {
    // Added in 64 bits, so that a large header cannot wrap to a small size before the limit is
    // tested.
    const uint64_t size = sizeof(FontHeaderData) + static_cast<uint64_t>(bytes);
    if (size > MEM_MAX_REQUEST) return nullptr;
    return static_cast<FontHeaderData *>(mem_Alloc(static_cast<uint32_t>(size)));
}

/* The name attribute of BeginFontHeader and BeginChar, and the data source. */
const AttributeEntry *NameAttr(const GsAttrRule *rules, int count, const AttributeEntry **found) {
    // Every rule passed in is treated as required: an entry still null after the walk is a missing
    // attribute. ReadChar relies on this for its code and size and uses just the null test of the
    // result. On null the error has already been set.
    if (!gs_WalkAttrs(rules, count, found)) return nullptr;
    for (int i = 0; i < count; i++)
        if (!found[i]) {
            Fail(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
            return nullptr;
        }
    return found[0];
}

void FileBitmapChar(FontRecord *f, BitmapChar *ch) {
    // Chains go by the low byte of the code, so 0x0041 and 0x0141 share one; the full code is
    // compared below.
    void **slot = &f->charTable[ch->code & 0xFF];
    for (BitmapChar **p = reinterpret_cast<BitmapChar **>(slot); *p; p = &(*p)->link) {
        if ((*p)->code == ch->code) {
            BitmapChar *old = *p;
            // The new record takes the old one's place in the chain before the old one is freed,
            // so a code occurs once at most. The table owns `ch` from here on.
            ch->link = old->link;
            *p = ch;
            mem_Free(old);
            return;
        }
    }
    ch->link = static_cast<BitmapChar *>(*slot);
    *slot = ch;
}

void UnlinkFromIdIndex(FontHeaderData *h, TrueTypeChar *t) {
    // Every chain is searched, so the caller need not know the glyph id. It has to run before the
    // record is freed, or the index would keep a dangling link.
    for (uint32_t i = 0; i < FONT_GLYPH_ID_CHAINS; i++)
        for (TrueTypeChar **p = &h->glyphIdIndex[i]; *p; p = &(*p)->idLink)
            if (*p == t) {
                *p = t->idLink;
                return;
            }
}

int ReadBitmapChar(FontRecord *f, uint16_t code, uint32_t size) {
    uint8_t head[10] = {};
    // Short data is read into a zeroed buffer, so the format and class are tested first and their
    // errors win over the missing data error.
    const uint32_t first = size < 10 ? size : 10;
    pReadBytes(head, first);
    if (head[0] == 1 || head[0] == 254) return Fail(ERR_FST_MISMATCH, SUBSYS_TEXT);
    if (head[0] != 0) return Fail(ERR_UNSUPPORTED_CHARACTER_FORMAT, SUBSYS_TEXT);
    if (head[1] != 0) return Fail(ERR_UNSUPPORTED_CHARACTER_CLASS, SUBSYS_TEXT);
    if (size < 10) return Fail(ERR_MISSING_DATA, SUBSYS_TEXT);
    // Ten header bytes plus the rows, each rounded up to whole bytes: 20 by 16 gives 3 * 16 + 10 =
    // 58. The 64-bit arithmetic keeps two large 16-bit values from overflowing.
    const uint64_t need = (static_cast<uint64_t>(BE16(head + 6)) + 7) / 8 * BE16(head + 8) + 10;
    if (size < need) return Fail(ERR_MISSING_DATA, SUBSYS_TEXT);
    if (size > need) return Fail(ERR_EXTRA_DATA, SUBSYS_TEXT);
    // The format and class bytes are not stored, hence need - 2: the data starts with header bytes
    // 2 to 9 and the bitmap follows at offset 8.
    const uint64_t bytes = sizeof(BitmapChar) + need - 2;
    if (bytes > MEM_MAX_REQUEST || static_cast<int64_t>(bytes) > memBudget)
        return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
    BitmapChar *ch = static_cast<BitmapChar *>(mem_Alloc(static_cast<uint32_t>(bytes)));
    if (!ch) return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
    ch->link = nullptr;
    ch->code = code;
    ch->dataBytes = static_cast<uint32_t>(need - 2);
    std::memcpy(ch->data(), head + 2, 8);
    pReadBytes(ch->data() + 8, static_cast<uint32_t>(need - 10));
    FileBitmapChar(f, ch);
    return 1;
}

int ReadTrueTypeChar(FontRecord *f, uint16_t code, uint32_t size) {
    uint8_t head[4] = {};
    pReadBytes(head, size < 4 ? size : 4);
    if (head[0] == 0) return Fail(ERR_FST_MISMATCH, SUBSYS_TEXT);
    if (head[0] != 1 && head[0] != 254) return Fail(ERR_UNSUPPORTED_CHARACTER_FORMAT, SUBSYS_TEXT);
    if (head[1] > 2) return Fail(ERR_UNSUPPORTED_CHARACTER_CLASS, SUBSYS_TEXT);
    if (size < 4) return Fail(ERR_MISSING_DATA, SUBSYS_TEXT);
    // The size word counts itself but not the format and class bytes, so the data must be exactly
    // s + 2 bytes long.
    const uint32_t s = BE16(head + 2);
    if (size < s + 2) return Fail(ERR_MISSING_DATA, SUBSYS_TEXT);
    if (size > s + 2) return Fail(ERR_EXTRA_DATA, SUBSYS_TEXT);
    // Class 2 carries 6 bytes of metrics, class 1 carries 4 and class 0 none.
    const uint32_t metricsBytes = head[1] == 2 ? 6 : head[1] == 1 ? 4 : 0;
    /* the size word, the metrics and at least the glyph id */
    if (s < 4 + metricsBytes) return Fail(ERR_ILLEGAL_CHARACTER_DATA, SUBSYS_TEXT);
    const uint32_t glyphBytes_ = s - 2 - metricsBytes;
    TrueTypeChar *t = static_cast<TrueTypeChar *>(mem_Alloc(sizeof(TrueTypeChar) + glyphBytes_));
    if (!t) return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
    // Clears the record header alone, which also zeroes the metrics that a class 0 or 1 character
    // does not supply; the glyph bytes are read in afterwards.
    std::memset(t, 0, sizeof *t);
    t->code = code;
    t->format = 2;
    t->charClass = head[1];
    // The size is restated as if all 6 metrics bytes were present: s = 20 is stored as 26 for
    // class 0, 22 for class 1 and 20 for class 2.
    t->size = static_cast<uint16_t>(s + (6 - metricsBytes));
    pReadBytes(t->metrics, metricsBytes);
    t->glyphBytes = glyphBytes_;
    pReadBytes(t->glyph(), glyphBytes_);

    FontHeaderData *h = f->header;
    // The index by glyph id is made with the font's first TrueType character. On failure `t` is in
    // no chain yet, so it is freed here.
    if (!h->glyphIdIndex) {
        const uint32_t bytes = FONT_GLYPH_ID_CHAINS * sizeof(TrueTypeChar *);
        h->glyphIdIndex = static_cast<TrueTypeChar **>(mem_Alloc(bytes));
        if (!h->glyphIdIndex) {
            mem_Free(t);
            return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
        }
        std::memset(h->glyphIdIndex, 0, bytes);
    }
    // Code 0xFFFF marks a character without a code of its own: it skips the character table and is
    // entered under its glyph id alone.
    if (code != 0xFFFF) {
        void **slot = &f->charTable[code & 0xFF];
        TrueTypeChar **p = reinterpret_cast<TrueTypeChar **>(slot);
        while (*p && (*p)->code != code) p = &(*p)->link;
        if (*p) {
            TrueTypeChar *old = *p;
            t->link = old->link;
            *p = t;
            // The old record is in two structures, the code chain and the id index, and must leave
            // both before it is freed. Its glyph id may differ from the new one's.
            UnlinkFromIdIndex(h, old);
            mem_Free(old);
        } else {
            t->link = static_cast<TrueTypeChar *>(*slot);
            *slot = t;
        }
    }
    // The glyph id is the first word of the glyph data; the size test above guarantees these two
    // bytes. New entries go to the front, so a search from the head meets the latest one first.
    const uint32_t id = BE16(t->glyph());
    t->idLink = h->glyphIdIndex[id % FONT_GLYPH_ID_CHAINS];
    h->glyphIdIndex[id % FONT_GLYPH_ID_CHAINS] = t;
    return 1;
}

/* EndFontHeader's memory retry: every glyph and band rendered early. */
FontHeaderData *RetryHeaderAlloc(uint32_t bytes) {
    // No retry is made while pages are outstanding.
    if (pagesOutstanding > 0) return nullptr;
    font_DeferAllGlyphs();
    // With no bands on the page there is nothing to render, which counts as success.
    const int rendered = pageBandCount ? scm_FlattenBands(0, pageBandCount - 1) : 1;
    if (!rendered) {
        /* bands left unrendered may still name them: they go at job end */
        fontRetryBlocked = 1;
        return nullptr;
    }
    // The deferred glyphs are freed only after every band has been rendered, because display lists
    // refer to glyph records in place.
    font_EmptyBandGlyphFreeLists();
    glyphBytes = 0;
    font_FlushScaler();
    font_ResetScalerRequest();
    return AllocHeaderData(bytes);
}

}  // namespace

void font_InitDownload(void) { dl = DownloadState{}; }

void font_ResetDownload(void) {
    // The chain is freed before the state is overwritten; the assignment alone would lose the
    // blocks.
    FreeBlocks();
    dl = DownloadState{};
}

/* A deleted font stops being loaded. */
void font_ForgetLoadingFont(const FontRecord *font) {
    // Deleting some other font leaves the download untouched.
    if (dl.loadingFont != font) return;
    FreeBlocks();
    dl = DownloadState{};
}

/* ------------------------------------------------------------------------
** The header operators.
*/
int font_BeginFontHeader(void) {
    static const GsAttrRule RULES[] = {
        {ATTR_FONT_NAME, {DT_UBYTE_ARRAY, DT_UINT16_ARRAY}, SUBSYS_KERNEL},
        {ATTR_FONT_FORMAT, {DT_UBYTE}, SUBSYS_KERNEL},
    };
    const AttributeEntry *found[2];
    if (!NameAttr(RULES, 2, found)) return 0;
    if (xl_AttrUInt(found[1], 0) != 0) return Fail(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT);
    if (!dataSourceOpen) return Fail(ERR_DATA_SOURCE_NOT_OPENED, SUBSYS_TEXT);
    FontName name;
    font_NameFromAttr(found[0], &name);
    // A name already in the list is refused, so a header download never replaces an existing font.
    if (font_FindFont(name)) return font_ErrorWithName(ERR_FONT_NAME_ALREADY_EXISTS, name);

    const uint32_t nameBytes = name.kind ? 2u * name.length : name.length;
    // FontRecord already includes FONT_NAME_ROOM bytes for the name. A longer name enlarges the
    // allocation, a shorter one still gets the full room; a 16-bit name needs 2 bytes per
    // character.
    const uint32_t room = nameBytes > FONT_NAME_ROOM ? nameBytes : FONT_NAME_ROOM;
    const uint32_t size = static_cast<uint32_t>(sizeof(FontRecord)) - FONT_NAME_ROOM + room;
    FontRecord *f = static_cast<FontRecord *>(mem_Alloc(size));
    if (!f) return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
    std::memset(f, 0, size);
    f->allocSize = size;
    f->flags = FONT_DOWNLOADED;
    f->nameKind = name.kind;
    f->nameLength = name.length;
    uint8_t *bytes = font_NameBytes(f);
    for (uint32_t i = 0; i < name.length; i++) {
        const uint32_t v = xl_AttrUInt(name.entry, i);
        if (name.kind == 0) {
            bytes[i] = static_cast<uint8_t>(v);
        } else {
            const uint16_t e = static_cast<uint16_t>(v);
            std::memcpy(bytes + 2 * i, &e, 2);
        }
    }
    f->fixedSet = 1;
    // Once added, the record belongs to the font list; until then a failure has to free it here.
    if (!font_AddFont(f)) {
        mem_Free(f);
        return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
    }

    // Drops whatever an earlier download left behind before this font becomes the one loading.
    FreeBlocks();
    dl = DownloadState{};
    dl.loadingFont = f;
    dl.headerLoading = 1;
    nextOperator = OP_READ_FONT_HEADER;
    nextOperatorAlt = 0;
    return 1;
}

int font_ReadFontHeader(void) {
    // The flag is set by BeginFontHeader and cleared by EndFontHeader; the pointer test covers a
    // font deleted in between.
    if (!dl.headerLoading || !dl.loadingFont) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    const AttributeEntry *e =
        gs_SingleAttr(GsAttrRule{ATTR_FONT_HEADER_LENGTH, {DT_UINT16}, SUBSYS_KERNEL});
    if (!e) return 0;
    const uint32_t wanted = xl_AttrUInt(e, 0);
    if (wanted == 0) return Fail(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT);
    uint32_t length = 0;
    if (!ReadBlockLength(wanted, &length)) return 0;
    // The bytes are stored before they are parsed, since the parser reads from the chain and not
    // from the stream.
    if (!AppendHeaderBytes(length)) return 0;
    if (!ParseFontHeader()) return 0;
    nextOperator = OP_READ_FONT_HEADER;
    nextOperatorAlt = OP_END_FONT_HEADER;
    return 1;
}

int font_EndFontHeader(void) {
    if (attrCount > 0) return Fail(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    if (!dl.headerLoading || !dl.loadingFont) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    FontRecord *f = dl.loadingFont;
    const uint32_t total = dl.total;
    FontHeaderData *h = AllocHeaderData(total);
    // The chain is still intact at this point, so the second attempt can copy from it just as the
    // first would have.
    if (!h) h = RetryHeaderAlloc(total);
    if (!h) return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
    h->totalPlus12 = total + 12;
    h->glyphIdIndex = nullptr;
    h->headerBytes = total;
    uint32_t at = 0;
    for (FontHeaderBlock *b = dl.head; b; b = b->next) {
        std::memcpy(h->bytes() + at, b->data, b->used);
        at += b->used;
    }
    // The chain can go now that its bytes are in one block; `total` was saved above because this
    // resets dl.total.
    FreeBlocks();
    dl.headerLoading = 0;
    if (f->header) mem_Free(f->header);
    f->header = h;

    const uint8_t *p = h->bytes();
    if (total < 8) return Fail(ERR_MISSING_REQUIRED_SEGMENT, SUBSYS_TEXT);
    f->symbolSet = static_cast<uint16_t>(BE16(p + 2));
    if (p[4] == 1) f->flags |= FONT_TRUETYPE;
    for (uint32_t pos = 8;;) {
        // `pos` never exceeds `total`, so the subtraction cannot wrap. For a 24-byte bitmap
        // header, BR starts at 8, its body ends at 18, and the null segment's 6 bytes end at 24.
        if (total - pos < 6) return Fail(ERR_MISSING_REQUIRED_SEGMENT, SUBSYS_TEXT);
        const uint16_t tag = static_cast<uint16_t>(BE16(p + pos));
        const uint32_t size = BE32(p + pos + 2);
        pos += 6;
        if (tag == TAG_NULL) break;
        // Compared with the bytes left and not as pos + size, which could overflow for a huge
        // declared size.
        if (size > total - pos) return Fail(ERR_MISSING_REQUIRED_SEGMENT, SUBSYS_TEXT);
        const uint8_t *body = p + pos;
        if (tag == Tag('V', 'T')) f->flags |= FONT_VERTICAL;
        // 300 leaves both resolution flags clear. The incremental parser has already tested this
        // body's size and values.
        if (tag == Tag('B', 'R')) {
            const uint32_t x = BE16(body);
            if (x == 600) f->flags |= FONT_RES_600;
            if (x == 1200) f->flags |= FONT_RES_1200;
        }
        // The first GC segment is copied out and its big-endian words are turned into native
        // order, so bytes 0x12 0x34 read as 0x1234 through a uint16_t. The header's own copy stays
        // as received, and an odd last byte is kept unchanged.
        if (tag == Tag('G', 'C') && !f->galleyData) {
            uint8_t *g = static_cast<uint8_t *>(mem_Alloc(size));
            if (!g) return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
            std::memcpy(g, body, size);
            for (uint32_t i = 0; i + 1 < size; i += 2) {
                const uint16_t v = static_cast<uint16_t>(BE16(body + i));
                std::memcpy(g + i, &v, 2);
            }
            f->galleyData = g;
            f->galleyBytes = size;
        }
        pos += size;
    }
    nextOperator = 0;
    nextOperatorAlt = 0;
    return 1;
}

/* ------------------------------------------------------------------------
** The character operators.
*/
int font_BeginChar(void) {
    static const GsAttrRule RULES[] = {{ATTR_FONT_NAME, {DT_UBYTE_ARRAY, DT_UINT16_ARRAY}, SUBSYS_KERNEL}};
    const AttributeEntry *found[1];
    if (!NameAttr(RULES, 1, found)) return 0;
    if (!dataSourceOpen) return Fail(ERR_DATA_SOURCE_NOT_OPENED, SUBSYS_TEXT);
    FontName name;
    font_NameFromAttr(found[0], &name);
    FontRecord *f = font_FindFont(name);
    if (!f) return font_ErrorWithName(ERR_FONT_UNDEFINED, name);
    // Characters can be added to downloaded fonts only; a built-in font is refused.
    if (!(f->flags & FONT_DOWNLOADED)) return Fail(ERR_CANNOT_REPLACE_CHARACTER, SUBSYS_TEXT);
    dl.loadingFont = f;
    dl.charLoading = 1;
    // The font's existing glyphs are dealt with here, before a ReadChar can replace and free the
    // character they were made from.
    font_PurgeFontGlyphs(f);
    font_QueueFontGlyphs(f);
    nextOperator = OP_READ_CHAR;
    nextOperatorAlt = 0;
    return 1;
}

int font_ReadChar(void) {
    if (!dl.charLoading || !dl.loadingFont) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    static const GsAttrRule RULES[] = {
        {ATTR_CHAR_CODE, {DT_UBYTE, DT_UINT16}, SUBSYS_KERNEL},
        {ATTR_CHAR_DATA_SIZE, {DT_UINT16, DT_UINT32}, SUBSYS_KERNEL},
    };
    const AttributeEntry *found[2];
    if (!NameAttr(RULES, 2, found)) return 0;
    const uint16_t code = static_cast<uint16_t>(xl_AttrUInt(found[0], 0));
    const uint32_t size = xl_AttrUInt(found[1], 0);
    if (size == 0) return Fail(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT);
    uint32_t length = 0;
    if (!ReadBlockLength(size, &length)) return 0;
    FontRecord *f = dl.loadingFont;
    // Header bytes 6 and 7 hold a count that must not be zero. The length test comes first, so
    // that they are present when read.
    if (!f->header || f->header->headerBytes < 8 || BE16(f->header->bytes() + 6) == 0)
        return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_TEXT, DETAIL_NO_CHARACTERS, nullptr, 0, nullptr, 0);
    // The table is allocated with the font's first character and cleared, since an empty chain is
    // a null head.
    if (!f->charTable) {
        const uint32_t bytes = FONT_CHAR_CHAINS * sizeof(void *);
        f->charTable = static_cast<void **>(mem_Alloc(bytes));
        if (!f->charTable) return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
        std::memset(f->charTable, 0, bytes);
    }
    // This choice also fixes the record type in the font's chains, so code that walks charTable
    // has to apply the same test before casting.
    const bool trueType = (f->flags & FONT_TRUETYPE) && !(f->flags & FONT_SCALABLE);
    if (!(trueType ? ReadTrueTypeChar(f, code, length) : ReadBitmapChar(f, code, length))) return 0;
    nextOperator = OP_READ_CHAR;
    nextOperatorAlt = OP_END_CHAR;
    return 1;
}

int font_EndChar(void) {
    if (attrCount > 0) return Fail(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    dl.charLoading = 0;
    nextOperator = 0;
    nextOperatorAlt = 0;
    return 1;
}
