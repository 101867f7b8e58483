/*
** jpeg_decode.cpp: the baseline JPEG decoder of image and raster-pattern
** blocks: the sequential Huffman process with 8-bit samples (SOF0, SOF1),
** its marker syntax, canonical Huffman codes with an 8-bit look-ahead,
** zigzag order, DC prediction, restart intervals, and the integer separable
** inverse DCT of Loeffler, Ligtenberg and Moschytz (13-bit constants, rows
** first, then columns).
**
** Only the frame's first component is kept, so a colour file prints its
** luminance; the other components are decoded for their bits and dropped.
** The data comes from the job through pReadBytes in pieces of at most
** 10,240 bytes, and every header must lie in the first piece. Input the
** decoder cannot take (table numbers past its four tables, codes that
** over-subscribe their lengths, coefficient positions past the block) is
** refused; where the entropy data runs out or meets a marker, zero bits
** stand in for the missing ones, and the blocks made of them alone are
** built from the first of them.
*/
#include <algorithm>
#include <cstring>

#include "gstate.h"
#include "imgint.h"
#include "path.h"

namespace {

// The headers must fit in one piece because ReadHeaders and Segment read d->piece directly and
// don't call NextPiece. Making this smaller would refuse files whose tables now just fit.
constexpr uint32_t PIECE_BYTES = 10240;
constexpr uint8_t DETAIL_MARKERS = 26;
constexpr uint8_t DETAIL_SPACE = 27;
constexpr uint8_t DETAIL_FRAME = 200;
constexpr int MAX_COMPONENTS = 4;
constexpr int TABLES = 4;

/* The natural position of each zigzag index. */
constexpr uint8_t ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// One canonical code set. Codes of one length are consecutive numbers and their values lie side by
// side, so a length's first code, last code and first value position are enough to map any code to
// its value. BuildHuffTable derives everything after values from counts and values, except
// valueCount, which ReadDht sets.
struct JpegHuffTable {
    uint8_t counts[17];      /* codes of each length 1..16 */
    uint8_t values[256];
    int32_t minCode[17];
    int32_t maxCode[18];     /* -1 for lengths without codes; 0xFFFFF after 16 */
    // The position in values of each length's first code. A code of that length finds its value at
    // valueIndex + code - minCode.
    int32_t valueIndex[17];
    int32_t valueCount;
    uint16_t lookahead[256]; /* length << 8 | value; length 0: not a short code */
};

// Filled in two steps: ReadSof sets all but the table numbers in the frame entry, then ReadSos
// copies that entry into the scan list and adds dcTable and acTable there. The decoding of blocks
// reads the scan copy, whose order may differ from the frame's.
struct JpegComponent {
    uint8_t id;
    uint8_t h, v;
    uint8_t quant;
    uint8_t dcTable, acTable;
    int32_t frameIndex;      /* its place in the frame (scan components) */
};

}  // namespace

struct JpegDecoder {
    int32_t colorMode;
    JpegComponent frame[MAX_COMPONENTS];
    JpegComponent scan[MAX_COMPONENTS];
    int32_t precision, width, height, frameCount, scanCount;
    int32_t hMax, vMax;
    uint8_t quant[TABLES][64];
    int32_t dcPred[MAX_COMPONENTS];
    uint32_t restartInterval, restartsLeft;
    /* input */
    uint8_t *piece;
    uint32_t pieceSize, cursor, pieceEnd;
    uint32_t blockLeft;      /* bytes of the block not yet read into a piece */
    uint32_t blockLength;
    uint64_t consumed;
    int32_t lastPiece;
    uint64_t bits;
    int32_t bitCount;
    int32_t atMarker;        /* the entropy data stopped at a marker or the block's end */
    /* geometry */
    uint32_t mcusPerRow, mcuRows, mcuRowsDone, linesOut, linesPerMcuRow, paddedWidth;
    uint32_t sampleWidth, sampleRows;  /* component 0's samples of one MCU row */
    uint32_t outWidth, outHeight;
    int32_t wholeImage;
    uint8_t *samples;
    uint8_t *mcuLines;
    uint8_t *output;
    int32_t ownOutput;
    uint64_t outputOffset;
    uint32_t linesDelivered;
    int32_t ended;
    /* the blocks that decode from zero bits alone (see "Blocks from zero bits") */
    int32_t zeroBuilt[MAX_COMPONENTS];   /* per scan component: its zero block is known */
    int32_t zeroDiff[MAX_COMPONENTS];    /* the DC difference such a block decodes to */
    int32_t zeroLevels[8][64];           /* the kept component's block with DC 0..7, before the level shift */
    int32_t zeroSamplesDc;               /* the DC of the samples last made from them */
    uint8_t zeroSamples[64];
};

JpegDecoder jpegDecoder;
uint8_t jpegPatternMapping = 0;
uint8_t jpegReuseZeroBlocks = 1;

namespace {

/* The eight Huffman tables live for the session, not for one block: the
** first block allocates them, BeginSession forgets them (jpeg_ResetTables)
** and EndSession and a failed block free them (jpeg_FreeTables). A table
** that a block does not define keeps what an earlier block of the session
** put in it, so a later image may use tables an earlier one defined. */
JpegHuffTable *dcTables[TABLES], *acTables[TABLES];
int32_t jpegTablesAllocated = 0;
uint8_t dcDefined[TABLES], acDefined[TABLES];

int Refuse(uint8_t detail) {
    return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_JPEG, detail, nullptr, 0, nullptr, 0);
}

/* ------------------------------------------------------------------------
** Input.
*/
int NextPiece(JpegDecoder *d) {
    // A result of 0 covers both the end of the block and a failed read; jpeg_Start tells them
    // apart through inputFailed.
    if (d->lastPiece || d->blockLeft == 0) return 0;
    const uint32_t n = std::min(PIECE_BYTES, d->blockLeft);
    pReadBytes(d->piece, n);
    if (inputFailed) return 0;
    d->blockLeft -= n;
    // The new piece overwrites the old one, so no pointer or index into d->piece may be kept
    // across a call that can get here, PeekByte and TakeByte among them.
    d->cursor = 0;
    d->pieceEnd = n;
    d->lastPiece = d->blockLeft == 0;
    return 1;
}

/* The byte at the cursor without taking it; -1 at the block's end. */
int PeekByte(JpegDecoder *d) {
    if (d->cursor >= d->pieceEnd && !NextPiece(d)) return -1;
    return d->piece[d->cursor];
}
int TakeByte(JpegDecoder *d) {
    const int b = PeekByte(d);
    if (b >= 0) {
        d->cursor++;
        d->consumed++;
    }
    return b;
}

/* Keeps at least 25 bits in the buffer. A marker (0xFF and a code that is
** not 0) or the block's end stops the input: zero bits follow. At a marker
** its 0xFF has been taken and the cursor stands on its code (atMarker 2). */
void FillBits(JpegDecoder *d) {
    // Loading whole bytes while 56 bits or fewer are held leaves 57 to 64 in the buffer. That
    // covers a 16-bit code and the 11 bits of the largest difference without another fill in
    // between.
    while (d->bitCount <= 56) {
        int b = 0;
        if (!d->atMarker && d->cursor < d->pieceEnd && d->piece[d->cursor] != 0xFF) {
            /* the common case: a data byte inside the piece */
            b = d->piece[d->cursor++];
            d->consumed++;
        } else if (!d->atMarker) {
            b = TakeByte(d);
            if (b < 0) {
                d->atMarker = 1;
                b = 0;
            } else if (b == 0xFF) {
                // PeekByte loads the next piece if needed, so an 0xFF that ends one piece is still
                // judged together with the byte that opens the next. When 0x00 follows, the pair
                // is one data byte 0xFF and the zero is dropped.
                const int next = PeekByte(d);
                if (next == 0x00) {
                    TakeByte(d);
                } else {
                    // Once this is set the loop reads no more input and adds zero bytes, so
                    // nothing beyond the marker's 0xFF enters the bit buffer. Restart and the end
                    // check can therefore empty the buffer without losing the marker.
                    d->atMarker = next < 0 ? 1 : 2;
                    b = 0;
                }
            }
        }
        // The new byte goes right below the valid bits: with 12 bits held it is shifted by 44 and
        // fills bits 51 to 44.
        d->bits |= static_cast<uint64_t>(b) << (56 - d->bitCount);
        d->bitCount += 8;
    }
}

/* Takes the input up to the next marker's code: 1 when one was found (the
** cursor then stands on the code, fill bytes passed over). */
int FindMarker(JpegDecoder *d) {
    // State 1 means the input is exhausted. In state 2 the 0xFF is already taken, so the search
    // below is skipped, as it would run past this marker and stop at a later one.
    if (d->atMarker == 1) return 0;
    if (d->atMarker != 2) {
        for (;;) {
            const int b = TakeByte(d);
            if (b < 0) return 0;
            if (b != 0xFF) continue;
            const int next = PeekByte(d);
            if (next < 0) return 0;
            // A stuffed 0xFF 0x00 is entropy data, not a marker, so the search goes on behind it.
            if (next == 0x00) {
                TakeByte(d);
                continue;
            }
            break;
        }
    }
    while (PeekByte(d) == 0xFF) TakeByte(d);
    return PeekByte(d) >= 0;
}

uint32_t GetBits(JpegDecoder *d, int n) {
    // Without this the shift below would be by 64, which is undefined for a 64-bit value. Lengths
    // of 0 do occur, for a DC difference of 0.
    if (n == 0) return 0;
    if (d->bitCount < n) FillBits(d);
    const uint32_t v = static_cast<uint32_t>(d->bits >> (64 - n));
    d->bits <<= n;
    d->bitCount -= n;
    return v;
}

// Turns the s bits read after a symbol into a signed value: a leading 1 bit means positive, a
// leading 0 bit negative. With s = 3, the bits 101 give 5, while 010 is below 4 and gives 2 - 8 +
// 1 = -5.
int32_t Extend(uint32_t v, int s) {
    if (s == 0) return 0;
    return v < (1u << (s - 1)) ? static_cast<int32_t>(v) - (1 << s) + 1 : static_cast<int32_t>(v);
}

/* One symbol; -1 for a code no table value stands behind. */
int DecodeSymbol(JpegDecoder *d, const JpegHuffTable *t) {
    if (d->bitCount < 16) FillBits(d);
    const uint32_t peek = static_cast<uint32_t>(d->bits >> 56);
    const uint16_t e = t->lookahead[peek];
    // A nonzero high byte is the code's length. The length has to be tested and not the whole
    // entry's value byte, since 0 is a valid symbol.
    if (e >> 8) {
        const int len = e >> 8;
        d->bits <<= len;
        d->bitCount -= len;
        return e & 0xFF;
    }
    // Codes of up to 8 bits were settled by the look-ahead, so the search starts at 9. The
    // shortest length whose last code is not below the bits read is the match; lengths without
    // codes hold -1, which no code can be at or below.
    for (int len = 9; len <= 16; len++) {
        const int32_t code = static_cast<int32_t>(d->bits >> (64 - len));
        if (code <= t->maxCode[len]) {
            const int32_t index = t->valueIndex[len] + code - t->minCode[len];
            // Keeps the read inside the values this table was given, whatever the bits were.
            if (index < 0 || index >= t->valueCount) return -1;
            d->bits <<= len;
            d->bitCount -= len;
            return t->values[index];
        }
    }
    return -1;
}

/* ------------------------------------------------------------------------
** Tables.
*/
int BuildHuffTable(JpegHuffTable *t) {
    // code is the next free code of the current length and k the number of values used so far.
    // With two codes of length 2 and one of length 3, the codes become 00, 01 and 100: minCode[2]
    // = 0, maxCode[2] = 1, then 2 is doubled to 4, so minCode[3] = maxCode[3] = 4 and
    // valueIndex[3] = 2.
    int32_t code = 0, k = 0;
    for (int len = 1; len <= 16; len++) {
        t->valueIndex[len] = k;
        t->minCode[len] = code;
        code += t->counts[len];
        k += t->counts[len];
        /* more codes than the length can hold */
        if (code > (1 << len)) return 0;
        t->maxCode[len] = t->counts[len] ? code - 1 : -1;
        code <<= 1;
    }
    t->maxCode[17] = 0xFFFFF;
    // Cleared first so that bytes which begin a longer code, or no code, keep length 0 and send
    // DecodeSymbol to its search.
    std::memset(t->lookahead, 0, sizeof t->lookahead);
    for (int len = 1, index = 0; len <= 8; len++) {
        for (int i = 0; i < t->counts[len]; i++, index++) {
            const int32_t c = t->minCode[len] + i;
            const int shift = 8 - len;
            // A short code owns every byte that starts with it. The 3-bit code 100 has shift 5 and
            // fills the 32 entries 128 to 159. The over-subscription check above keeps these
            // indexes below 256.
            for (int fill = 0; fill < (1 << shift); fill++)
                t->lookahead[(c << shift) | fill] = static_cast<uint16_t>(len << 8 | t->values[index]);
        }
    }
    return 1;
}

/* A segment's bytes: the cursor must stay in the first piece. */
struct Segment {
    // Reads past the end return 0 and clear ok, which stays cleared, so callers may read several
    // fields in a row and test once. The cursor moved is the decoder's own.
    JpegDecoder *d;
    uint32_t end;
    int ok = 1;
    uint8_t byte() {
        if (d->cursor >= end || d->cursor >= d->pieceEnd) {
            ok = 0;
            return 0;
        }
        return d->piece[d->cursor++];
    }
    uint32_t u16() {
        const uint32_t hi = byte();
        return hi << 8 | byte();
    }
    uint32_t left() const { return end > d->cursor ? end - d->cursor : 0; }
};

// One segment may hold several tables, so the loop runs until its bytes are used up. A high nibble
// of 1 selects an AC table, any other value a DC table. The table is overwritten in place and
// marked as defined once it has been built.
int ReadDht(Segment &s) {
    while (s.ok && s.left() > 0) {
        const uint8_t tcth = s.byte();
        const int ac = (tcth >> 4) == 1, number = tcth & 0x0F;
        if (number >= TABLES) return Refuse(DETAIL_MARKERS);
        JpegHuffTable *t = ac ? acTables[number] : dcTables[number];
        t->counts[0] = 0;
        int32_t total = 0;
        for (int len = 1; len <= 16; len++) total += t->counts[len] = s.byte();
        // Must come before the values are read: sixteen counts of up to 255 could add up to far
        // more than the 256 places in values.
        if (total > 256) return Refuse(DETAIL_FRAME);
        for (int32_t i = 0; i < total; i++) t->values[i] = s.byte();
        t->valueCount = total;
        if (!s.ok) break;
        if (!BuildHuffTable(t)) return Refuse(DETAIL_FRAME);
        (ac ? acDefined : dcDefined)[number] = 1;
    }
    return s.ok ? 1 : Refuse(DETAIL_MARKERS);
}

// Entries are stored in the order they arrive, which is zigzag order; DecodeBlock therefore looks
// them up by the zigzag index k and not by the natural position.
int ReadDqt(Segment &s, JpegDecoder *d) {
    while (s.ok && s.left() > 0) {
        const uint8_t pqtq = s.byte();
        const int number = pqtq & 0x0F;
        if (number >= TABLES) return Refuse(DETAIL_MARKERS);
        if ((pqtq >> 4) == 0) {
            for (int i = 0; i < 64; i++) d->quant[number][i] = s.byte();
        } else {
            /* 16-bit entries are not taken: the table's blocks print flat */
            for (int i = 0; i < 128; i++) s.byte();
            std::memset(d->quant[number], 0, 64);
        }
    }
    return s.ok ? 1 : Refuse(DETAIL_MARKERS);
}

int ReadSof(Segment &s, JpegDecoder *d) {
    d->precision = s.byte();
    d->height = static_cast<int32_t>(s.u16());
    d->width = static_cast<int32_t>(s.u16());
    d->frameCount = s.byte();
    if (!s.ok) return Refuse(DETAIL_MARKERS);
    if (d->precision != 8 || d->width == 0 || d->height == 0) return Refuse(DETAIL_FRAME);
    const int32_t space = colorState.colorSpace;
    if (d->frameCount == 4) return xl_SetError(ERR_COLOR_SPACE_MISMATCH, SUBSYS_JPEG);
    if (d->frameCount != 1 && d->frameCount != 3) return Refuse(DETAIL_FRAME);
    d->hMax = d->vMax = 1;
    for (int i = 0; i < d->frameCount; i++) {
        JpegComponent &c = d->frame[i];
        c.id = s.byte();
        const uint8_t hv = s.byte();
        c.h = hv >> 4;
        c.v = hv & 0x0F;
        c.quant = s.byte();
        c.frameIndex = i;
        if (!s.ok) return Refuse(DETAIL_MARKERS);
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return Refuse(DETAIL_FRAME);
        if (c.quant >= TABLES) return Refuse(DETAIL_MARKERS);
        d->hMax = std::max<int32_t>(d->hMax, c.h);
        d->vMax = std::max<int32_t>(d->vMax, c.v);
    }
    if (d->frameCount == 1) {
        d->colorMode = 1;
        if (gs_IsThreeComponentSpace(space)) return xl_SetError(ERR_COLOR_SPACE_MISMATCH, SUBSYS_JPEG);
        if (space == COLOR_SPACE_CIELAB) return Refuse(DETAIL_SPACE);
    } else {
        const uint8_t a = d->frame[0].id, b = d->frame[1].id, c = d->frame[2].id;
        if (a == 1 && b == 2 && c == 3) {
            d->colorMode = 3;
            if (gs_IsThreeComponentSpace(space) && space != COLOR_SPACE_RGB)
                return xl_SetError(ERR_COLOR_SPACE_MISMATCH, SUBSYS_JPEG);
            if (space == COLOR_SPACE_CIELAB) return Refuse(DETAIL_SPACE);
        } else if (a == 1 && b == 4 && c == 5) {
            return xl_SetError(ERR_COLOR_SPACE_MISMATCH, SUBSYS_JPEG);
        }
    }
    /* component 0's lines must repeat a whole number of times */
    const JpegComponent &c0 = d->frame[0];
    if (d->hMax % c0.h != 0 || d->vMax % c0.v != 0) return Refuse(DETAIL_FRAME);
    return 1;
}

// The scan must hold all the frame's components, so one interleaved scan carries the whole image.
// Each selector must match a frame component not used yet, and both of its Huffman tables must
// already be defined.
int ReadSos(Segment &s, JpegDecoder *d) {
    d->scanCount = s.byte();
    if (!s.ok || d->scanCount != d->frameCount) return Refuse(DETAIL_MARKERS);
    bool used[MAX_COMPONENTS] = {false, false, false, false};
    for (int i = 0; i < d->scanCount; i++) {
        const uint8_t selector = s.byte(), tables = s.byte();
        int match = -1;
        for (int f = 0; f < d->frameCount; f++)
            if (d->frame[f].id == selector) {
                match = f;
                break;
            }
        /* every frame component once: the kept one among them */
        if (!s.ok || match < 0 || used[match]) return Refuse(DETAIL_MARKERS);
        used[match] = true;
        JpegComponent &c = d->scan[i];
        c = d->frame[match];
        c.dcTable = tables >> 4;
        c.acTable = tables & 0x0F;
        if (c.dcTable >= TABLES || c.acTable >= TABLES || !dcDefined[c.dcTable] || !acDefined[c.acTable])
            return Refuse(DETAIL_MARKERS);
    }
    /* Ss, Se, Ah and Al are not read */
    for (int i = 0; i < 3; i++) s.byte();
    return s.ok ? 1 : Refuse(DETAIL_MARKERS);
}

// Walks the markers from the cursor to the start of scan and leaves the cursor on the first
// entropy-coded byte. Everything is read from the first piece; running off its end is a refusal.
// Quantisation, frame and Huffman segments must each have been seen in this file before the scan,
// even if Huffman tables remain from an earlier one.
int ReadHeaders(JpegDecoder *d) {
    bool sawDqt = false, sawSof = false, sawDht = false;
    for (;;) {
        if (d->cursor >= d->pieceEnd) return Refuse(DETAIL_MARKERS);
        if (d->piece[d->cursor++] != 0xFF) continue;
        uint8_t code;
        do {
            if (d->cursor >= d->pieceEnd) return Refuse(DETAIL_MARKERS);
            code = d->piece[d->cursor++];
        } while (code == 0xFF);
        if (code == 0x00) continue;
        // Frame types other than baseline and extended sequential Huffman. 0xC4 lies in the same
        // range but defines Huffman tables, so it is left out of the test.
        if (code == 0xC2 || code == 0xC3 || (code >= 0xC5 && code <= 0xC8) || code == 0xCA || code == 0xCB ||
            (code >= 0xCD && code <= 0xCF))
            return xl_SetError(ERR_UNSUPPORTED_COMPRESSED_FORMAT, SUBSYS_JPEG);
        // The piece's end is the limit while the length is read; afterwards the limit narrows to
        // the segment itself. The length counts its own two bytes, so start + length is where the
        // next marker is expected.
        Segment s{d, d->pieceEnd};
        const uint32_t start = d->cursor;
        const uint32_t length = s.u16();
        if (!s.ok || length < 2) return Refuse(DETAIL_MARKERS);
        if (static_cast<uint64_t>(start) + length > d->pieceEnd) return Refuse(DETAIL_MARKERS);
        s.end = start + length;
        int ok = 1;
        switch (code) {
        case 0xC0:
        case 0xC1: ok = ReadSof(s, d); sawSof = true; break;
        case 0xC4: ok = ReadDht(s); sawDht = true; break;
        case 0xDB: ok = ReadDqt(s, d); sawDqt = true; break;
        case 0xDD:
            d->restartInterval = s.u16();
            s.end = start + 4;
            break;
        case 0xE0:
            // 9 is the two length bytes, five identifier bytes and two version bytes; a shorter
            // segment is passed over unread. The byte after the identifier must be 1.
            if (length >= 9) {
                for (int i = 0; i < 5; i++) s.byte();  /* the identifier is not checked */
                if (s.byte() != 1) ok = Refuse(DETAIL_MARKERS);
            }
            break;
        case 0xDA:
            if (!sawDqt || !sawSof || !sawDht) return Refuse(DETAIL_MARKERS);
            if (!ReadSos(s, d)) return 0;
            d->cursor = s.end;
            // The first piece starts at the block's first byte, so up to here the cursor is also
            // the number of bytes consumed.
            d->consumed = d->cursor;
            return 1;
        default: break;
        }
        if (!ok) return 0;
        d->cursor = s.end;
        // The length check above bounds start + length, but the restart interval case puts its own
        // end at start + 4, which may lie past the piece.
        if (d->cursor > d->pieceEnd) return Refuse(DETAIL_MARKERS);
    }
}

/* ------------------------------------------------------------------------
** The inverse DCT.
*/
constexpr int32_t C0_298 = 2446, C0_390 = 3196, C0_541 = 4433, C0_765 = 6270, C0_899 = 7373, C1_175 = 9633,
                  C1_501 = 12299, C1_847 = 15137, C1_961 = 16069, C2_053 = 16819, C2_562 = 20995, C3_072 = 25172;

/* One 8-point pass over in[0], in[step], ..., descaled by `shift`. */
inline void Idct8(const int32_t *in, int step, int32_t *out, int outStep, int shift, int64_t round) {
    // The even inputs 0, 2, 4 and 6 give e10 to e13, the odd ones o0 to o3, and each output pair i
    // and 7 - i is the sum and difference of one of each. The constants are scaled by 8192, so the
    // inputs that need no constant are multiplied by 8192 to match. Sums are 64 bits wide because
    // 16-bit coefficients times these factors exceed 32 bits.
    int64_t z2 = in[2 * step], z3 = in[6 * step];
    int64_t z1 = (z2 + z3) * C0_541;
    const int64_t t2 = z1 - z3 * C1_847, t3 = z1 + z2 * C0_765;
    const int64_t t0 = (static_cast<int64_t>(in[0]) + in[4 * step]) * 8192;
    const int64_t t1 = (static_cast<int64_t>(in[0]) - in[4 * step]) * 8192;
    const int64_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
    int64_t o0 = in[7 * step], o1 = in[5 * step], o2 = in[3 * step], o3 = in[step];
    z1 = o0 + o3;
    z2 = o1 + o2;
    z3 = o0 + o2;
    int64_t z4 = o1 + o3;
    const int64_t z5 = (z3 + z4) * C1_175;
    o0 *= C0_298;
    o1 *= C2_053;
    o2 *= C3_072;
    o3 *= C1_501;
    z1 *= -C0_899;
    z2 *= -C2_562;
    z3 = z3 * -C1_961 + z5;
    z4 = z4 * -C0_390 + z5;
    o0 += z1 + z3;
    o1 += z2 + z4;
    o2 += z2 + z3;
    o3 += z1 + z4;
    auto put = [&](int i, int64_t v) { out[i * outStep] = static_cast<int32_t>((v + round) >> shift); };
    put(0, e10 + o3);
    put(7, e10 - o3);
    put(1, e11 + o2);
    put(6, e11 - o2);
    put(2, e12 + o1);
    put(5, e12 - o1);
    put(3, e13 + o0);
    put(4, e13 - o0);
}

/* Both passes: the block's 64 results, row by row, before the level shift. */
void InverseDctLevels(const int32_t *coef, int32_t *levels) {
    int32_t work[64];
    for (int r = 0; r < 8; r++) {
        const int32_t *row = coef + 8 * r;
        if (!(row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7])) {
            for (int i = 0; i < 8; i++) work[8 * r + i] = row[0] * 4;
            continue;
        }
        Idct8(row, 1, work + 8 * r, 1, 11, 1024);
    }
    for (int c = 0; c < 8; c++) Idct8(work + c, 8, levels + c, 8, 18, 0x20000);
}

/* Results moved by `shift`, clamped to samples. */
void PutSamples(const int32_t *levels, int32_t shift, uint8_t *dst, uint32_t stride) {
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            dst[static_cast<size_t>(r) * stride + c] = static_cast<uint8_t>(std::clamp(levels[8 * r + c] + shift, 0, 255));
}

void InverseDct(const int32_t *coef, uint8_t *dst, uint32_t stride) {
    int32_t levels[64];
    InverseDctLevels(coef, levels);
    PutSamples(levels, 128, dst, stride);
}

/* ------------------------------------------------------------------------
** Entropy-coded data.
*/
int32_t Saturate16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }

/* One block of scan component `sc`; kept blocks are dequantised into coef. */
int DecodeBlock(JpegDecoder *d, int sc, int32_t *coef, bool keep) {
    const JpegComponent &c = d->scan[sc];
    const uint8_t *q = d->quant[c.quant];
    if (keep) std::memset(coef, 0, 64 * sizeof(int32_t));
    // The DC symbol is the bit length of the difference from this component's previous block.
    // Dropped components go through the same steps, since their codes must be read to reach the
    // next kept block.
    const int s = DecodeSymbol(d, dcTables[c.dcTable]);
    if (s < 0 || s > 11) return Refuse(DETAIL_FRAME);
    const int32_t diff = Extend(GetBits(d, s), s);
    const int32_t pred = Saturate16(static_cast<int64_t>(d->dcPred[sc]) + diff);
    d->dcPred[sc] = pred;
    if (keep) coef[0] = Saturate16(static_cast<int64_t>(pred) * q[0]);
    for (int k = 1; k < 64;) {
        const int rs = DecodeSymbol(d, acTables[c.acTable]);
        if (rs < 0) return Refuse(DETAIL_FRAME);
        const int r = rs >> 4, size = rs & 15;
        if (size == 0) {
            // With size 0, a run of 15 stands for sixteen zero coefficients, and any other run
            // ends the block. Stepping by 16 may take k past 63, which also ends it.
            if (r != 15) break;
            k += 16;
            continue;
        }
        k += r;
        // Must precede the ZIGZAG lookup, as a run can carry k past the table. For example, symbol
        // 0x23 at k = 1 skips two zeros and lands on k = 3, natural position 16, the first column
        // of the third row, with three bits to follow.
        if (k > 63 || size > 10) return Refuse(DETAIL_FRAME);
        const int32_t v = Extend(GetBits(d, size), size);
        if (keep) coef[ZIGZAG[k]] = Saturate16(static_cast<int64_t>(v) * q[k]);
        k++;
    }
    return 1;
}

/* The next marker of a restart: the bit buffer is emptied and the input
** taken up to and with the next marker, whatever its number. */
void Restart(JpegDecoder *d) {
    d->bits = 0;
    d->bitCount = 0;
    // If the entropy data has not reached the marker yet, the bytes before it are skipped. When no
    // marker is found nothing is taken, and the next FillBits meets the end again.
    if (FindMarker(d)) TakeByte(d);
    d->atMarker = 0;
    for (int i = 0; i < MAX_COMPONENTS; i++) d->dcPred[i] = 0;
    d->restartsLeft = d->restartInterval;
}

/* ------------------------------------------------------------------------
** Blocks from zero bits. Once the entropy data has stopped at a marker or at
** the block's end and no data bit is left in the buffer, every block up to
** the next restart decodes from zero bits: the same symbols each time, so
** the same DC difference and the same AC coefficients; only the DC
** prediction moves from block to block. A frame far larger than its data is
** then made at the speed of writing its samples: the first such block of
** each component is decoded as any other and its difference kept; the later
** ones take that difference, and the kept component's samples come from its
** coefficients with the DC term alone changed.
**
** The inverse DCT adds 8192 times its first input to every result of a
** pass: the row pass's results of row 0 move by 4 DC exactly (8192 DC is a
** multiple of 2048), and the column pass gives each result
** (32768 DC + rest) >> 18. With DC = 8m + r (0 <= r < 8) that is m plus the
** result of the same block with DC r. So the eight transforms of the block
** with DC 0 to 7 give every sample of every DC value, exactly.
*/

/* Only zero bits are left before the next restart. */
bool OnlyZeroBits(const JpegDecoder *d) {
    if (d->bits != 0) return false;
    if (d->atMarker == 2) return true;  /* the cursor stays on the code */
    return d->cursor >= d->pieceEnd && (d->lastPiece || d->blockLeft == 0);
}

/* One block of scan component `sc` from zero bits; a kept block's samples go
** to dst. 0 when it does not decode (as then no such block does). */
int ZeroBitBlock(JpegDecoder *d, int sc, uint8_t *dst) {
    if (!d->zeroBuilt[sc]) {
        /* decoded from a prediction of 0, its DC is the difference alone */
        int32_t coef[64];
        const int32_t pred = d->dcPred[sc];
        d->dcPred[sc] = 0;
        const int ok = DecodeBlock(d, sc, coef, dst != nullptr);
        d->zeroDiff[sc] = d->dcPred[sc];
        d->dcPred[sc] = pred;
        if (!ok) return 0;
        if (dst != nullptr) {
            for (int32_t r = 0; r < 8; r++) {
                coef[0] = r;
                InverseDctLevels(coef, d->zeroLevels[r]);
            }
            d->zeroSamplesDc = INT32_MIN;
        }
        d->zeroBuilt[sc] = 1;
    }
    const int32_t pred = Saturate16(static_cast<int64_t>(d->dcPred[sc]) + d->zeroDiff[sc]);
    d->dcPred[sc] = pred;
    if (dst != nullptr) {
        /* a run of blocks with one DC (the prediction held at its limit)
        ** copies the samples made for the first */
        const int32_t dc = Saturate16(static_cast<int64_t>(pred) * d->quant[d->scan[sc].quant][0]);
        if (dc != d->zeroSamplesDc) {
            PutSamples(d->zeroLevels[dc & 7], (dc >> 3) + 128, d->zeroSamples, 8);
            d->zeroSamplesDc = dc;
        }
        for (int r = 0; r < 8; r++) std::memcpy(dst + static_cast<size_t>(r) * d->sampleWidth, d->zeroSamples + 8 * r, 8);
    }
    return 1;
}

/* One block of scan component `sc`; a kept block's samples go to dst
** (nullptr: the block is decoded for its bits and dropped). */
int NextBlock(JpegDecoder *d, int sc, uint8_t *dst) {
    if (jpegReuseZeroBlocks && OnlyZeroBits(d)) return ZeroBitBlock(d, sc, dst);
    int32_t coef[64];
    if (!DecodeBlock(d, sc, coef, dst != nullptr)) return 0;
    if (dst != nullptr) InverseDct(coef, dst, d->sampleWidth);
    return 1;
}

/* One MCU row into the sample buffer (component 0's blocks). */
int DecodeMcuRow(JpegDecoder *d) {
    const int keepIndex = [d] {
        for (int i = 0; i < d->scanCount; i++)
            if (d->scan[i].frameIndex == 0) return i;
        return 0;
    }();
    uint32_t blockRows = 1;
    if (d->scanCount == 1) {
        /* V0 block rows a call, as far as the frame has them */
        const uint32_t done = d->mcuRowsDone * d->frame[0].v, all = (d->outHeight + 7) / 8;
        blockRows = std::min<uint32_t>(d->frame[0].v, all - done);
    }
    for (uint32_t br = 0; br < blockRows; br++) {
        for (uint32_t m = 0; m < d->mcusPerRow; m++) {
            if (d->restartInterval) {
                if (d->restartsLeft == 0) Restart(d);
                d->restartsLeft--;
            }
            if (d->scanCount == 1) {
                if (!NextBlock(d, 0, d->samples + static_cast<size_t>(br) * 8 * d->sampleWidth + m * 8)) return 0;
                continue;
            }
            for (int sc = 0; sc < d->scanCount; sc++) {
                const JpegComponent &c = d->scan[sc];
                for (int by = 0; by < c.v; by++)
                    for (int bx = 0; bx < c.h; bx++) {
                        uint8_t *dst = sc != keepIndex ? nullptr
                                                       : d->samples + static_cast<size_t>(by) * 8 * d->sampleWidth +
                                                             (static_cast<size_t>(m) * c.h + bx) * 8;
                        if (!NextBlock(d, sc, dst)) return 0;
                    }
            }
        }
    }
    return 1;
}

/* Component 0's samples as the MCU row's lines. */
void OutputMcuRow(JpegDecoder *d) {
    const JpegComponent &c0 = d->frame[0];
    // How often each sample is repeated across and down. ReadSof has made sure both divisions are
    // exact.
    const uint32_t hx = static_cast<uint32_t>(d->hMax / c0.h), vy = static_cast<uint32_t>(d->vMax / c0.v);
    if (d->scanCount == 1) return;  /* the samples are the lines */
    for (uint32_t y = 0; y < d->linesPerMcuRow; y++) {
        const uint8_t *src = d->samples + static_cast<size_t>(y / vy) * d->sampleWidth;
        uint8_t *dst = d->mcuLines + static_cast<size_t>(y) * d->paddedWidth;
        if (hx == 1) std::memcpy(dst, src, d->paddedWidth);
        else
            for (uint32_t x = 0; x < d->paddedWidth; x++) dst[x] = src[x / hx];
    }
}

// Sizes are compared in 64 bits before they are narrowed for mem_Alloc. A negative memBudget
// counts as 0, and a request for 0 bytes fails like one that is too large.
uint8_t *Take(uint64_t bytes) {
    if (bytes == 0 || bytes > MEM_MAX_REQUEST || bytes > static_cast<uint64_t>(std::max(memBudget, 0))) return nullptr;
    return static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(bytes)));
}

}  // namespace

/* ------------------------------------------------------------------------
** The interface.
*/
void jpeg_ResetTables(void) {
    // Forgets the tables without freeing them; jpeg_FreeTables is the call to use while they are
    // still allocated.
    jpegTablesAllocated = 0;
    for (int i = 0; i < TABLES; i++) dcTables[i] = acTables[i] = nullptr, dcDefined[i] = acDefined[i] = 0;
}

void jpeg_FreeTables(void) {
    if (jpegTablesAllocated) {
        for (int i = 0; i < TABLES; i++) {
            mem_Free(dcTables[i]);
            mem_Free(acTables[i]);
        }
    }
    jpeg_ResetTables();
}

namespace {

int InitDecoder(JpegDecoder *d) {
    if (!jpegTablesAllocated) {
        for (int i = 0; i < TABLES; i++) {
            dcTables[i] = static_cast<JpegHuffTable *>(mem_Alloc(sizeof(JpegHuffTable)));
            acTables[i] = static_cast<JpegHuffTable *>(mem_Alloc(sizeof(JpegHuffTable)));
        }
        jpegTablesAllocated = 1;
        for (int i = 0; i < TABLES; i++)
            if (dcTables[i] == nullptr || acTables[i] == nullptr) {
                jpeg_FreeTables();
                return xl_NoMemoryFlagMemAndPage();
            }
        for (int i = 0; i < TABLES; i++) {
            std::memset(dcTables[i], 0, sizeof(JpegHuffTable));
            std::memset(acTables[i], 0, sizeof(JpegHuffTable));
            dcDefined[i] = acDefined[i] = 0;
        }
    }
    *d = JpegDecoder{};
    return 1;
}

}  // namespace

// With alsoOutput 0 the output buffer and its ownership flag stay, so the finished image can be
// used after the work buffers are gone and freed by a later call. A buffer supplied by the caller
// is not freed in either case.
void jpeg_ReleaseBuffers(int alsoOutput, JpegDecoder *d) {
    if (d->piece != nullptr) mem_Free(d->piece);
    if (d->samples != nullptr) mem_Free(d->samples);
    if (d->mcuLines != nullptr && d->mcuLines != d->samples) mem_Free(d->mcuLines);
    d->piece = d->samples = d->mcuLines = nullptr;
    if (alsoOutput && d->ownOutput && d->output != nullptr) mem_Free(d->output);
    if (alsoOutput) d->output = nullptr;
}

int jpeg_Start(int wholeImage, uint32_t blockLength, uint32_t width, uint32_t height, JpegDecoder *d,
               uint8_t *output, int allocateOutput) {
    if (!InitDecoder(d)) return 0;
    d->blockLength = blockLength;
    d->blockLeft = blockLength;
    d->wholeImage = wholeImage;
    d->outWidth = width;
    d->outHeight = height;
    d->piece = static_cast<uint8_t *>(mem_Alloc(PIECE_BYTES));
    if (d->piece == nullptr) return xl_NoMemoryFlagMemAndPage();
    if (!NextPiece(d)) return inputFailed ? 0 : xl_SetError(ERR_MISSING_DATA, SUBSYS_JPEG);
    if (d->pieceEnd < 2 || d->piece[0] != 0xFF || d->piece[1] != 0xD8) return xl_SetError(ERR_MISSING_DATA, SUBSYS_JPEG);
    d->cursor = 2;
    if (!ReadHeaders(d)) return 0;
    if (static_cast<uint32_t>(d->width) != width || static_cast<uint32_t>(d->height) != height)
        return xl_SetError(ERR_MISSING_DATA, SUBSYS_JPEG);
    d->restartsLeft = d->restartInterval;

    /* geometry: component 0's samples of one MCU row and the lines they make */
    const JpegComponent &c0 = d->frame[0];
    if (d->scanCount == 1) {
        d->mcusPerRow = (width + 7) / 8;
        d->mcuRows = (height + 7) / 8;
        const uint32_t rowsPerCall = c0.v;
        d->mcuRows = (d->mcuRows + rowsPerCall - 1) / rowsPerCall;
        d->linesPerMcuRow = 8 * rowsPerCall;
        d->paddedWidth = d->mcusPerRow * 8;
        d->sampleWidth = d->paddedWidth;
        d->sampleRows = d->linesPerMcuRow;
    } else {
        d->mcusPerRow = (width + 8 * d->hMax - 1) / (8 * d->hMax);
        d->mcuRows = (height + 8 * d->vMax - 1) / (8 * d->vMax);
        d->linesPerMcuRow = 8 * d->vMax;
        d->paddedWidth = d->mcusPerRow * 8 * d->hMax;
        d->sampleWidth = d->mcusPerRow * 8 * c0.h;
        d->sampleRows = 8 * c0.v;
    }
    d->samples = Take(static_cast<uint64_t>(d->sampleWidth) * d->sampleRows);
    if (d->samples == nullptr) return xl_NoMemoryFlagMemAndPage();
    std::memset(d->samples, 0, static_cast<size_t>(d->sampleWidth) * d->sampleRows);
    if (d->scanCount == 1) {
        d->mcuLines = d->samples;
    } else {
        d->mcuLines = Take(static_cast<uint64_t>(d->paddedWidth) * d->linesPerMcuRow);
        if (d->mcuLines == nullptr) return xl_NoMemoryFlagMemAndPage();
    }
    const uint64_t outBytes = static_cast<uint64_t>(width) * (wholeImage ? height : d->linesPerMcuRow);
    if (allocateOutput) {
        d->output = Take(outBytes);
        if (d->output == nullptr) return xl_NoMemoryFlagMemAndPage();
        d->ownOutput = 1;
    } else {
        d->output = output;
        d->ownOutput = 0;
    }
    return 1;
}

// Decodes one MCU row per call and sets linesDelivered. After the last row one more call is
// needed, which delivers no lines but checks the ending and sets ended. Without atOffset each call
// writes from the start of the output buffer, so the caller must use the lines before calling
// again.
int jpeg_ReadScanlines(int atOffset, JpegDecoder *d) {
    d->linesDelivered = 0;
    if (d->mcuRowsDone >= d->mcuRows) {
        /* the data must end with EOI, and the block with it */
        d->bits = 0;
        d->bitCount = 0;
        if (!FindMarker(d) || PeekByte(d) != 0xD9) return Refuse(DETAIL_MARKERS);
        TakeByte(d);
        d->consumed -= 2;
        const uint64_t total = d->consumed + 2;
        // Success needs the bytes consumed up to and including EOI to equal the block length
        // exactly.
        if (total < d->blockLength) return xl_SetError(ERR_MISSING_DATA, SUBSYS_JPEG);
        if (total > d->blockLength) return xl_SetError(ERR_EXTRA_DATA, SUBSYS_JPEG);
        d->ended = 1;
        return 1;
    }
    if (!DecodeMcuRow(d)) return 0;
    OutputMcuRow(d);
    d->mcuRowsDone++;
    // The last row is cut to the image: a height of 20 with 16 lines per MCU row delivers 16 and
    // then 4 lines.
    const uint32_t lines = std::min(d->linesPerMcuRow, d->outHeight - d->linesOut);
    uint8_t *out = d->output + (atOffset ? d->outputOffset : 0);
    const bool indexed = imageActive ? imageState.colorMapping == 1 : jpegPatternMapping == 1;
    const uint8_t *pal = colorState.palette;
    // A missing palette counts as size 0, so the lookup below gives 0 for every sample and does
    // not touch the null pointer.
    const uint32_t palSize = pal ? colorState.paletteSize : 0;
    for (uint32_t y = 0; y < lines; y++) {
        const uint8_t *src = d->mcuLines + static_cast<size_t>(y) * d->paddedWidth;
        uint8_t *dst = out + static_cast<size_t>(y) * d->outWidth;
        if (!indexed) {
            std::memcpy(dst, src, d->outWidth);
        } else {
            for (uint32_t x = 0; x < d->outWidth; x++) dst[x] = src[x] < palSize ? pal[src[x]] : 0;
        }
    }
    d->linesOut += lines;
    d->linesDelivered = lines;
    if (atOffset) d->outputOffset += static_cast<uint64_t>(lines) * d->outWidth;
    return 1;
}

int jpeg_DecodeAll(JpegDecoder *d) {
    while (!d->ended)
        if (!jpeg_ReadScanlines(JPEG_AT_RUNNING_OFFSET, d)) return 0;
    return 1;
}

int jpeg_Ended(const JpegDecoder *d) { return d->ended; }
uint32_t jpeg_LinesDelivered(const JpegDecoder *d) { return d->linesDelivered; }
uint8_t *jpeg_Output(const JpegDecoder *d) { return d->output; }
