/*
** img_strip.cpp: the image strip store. An image that is not recorded as
** boxes is drawn into a private 1-bit bitmap cut into one strip per band the
** image's box crosses; at EndImage each strip becomes a stored-band node of
** the image-strip kind and one command in its band: pasted through the
** current ROP and paint (DL_RASTER), copied as the whole band
** (DL_STORED_BAND), or pasted through the clip region's trapezoids
** (DL_RASTER_TRAPS).
**
** A strip row has the band's bit layout (two bits a device pixel, bit 31 the
** left-most, 1 = ink) and its first word is the band row's word of the
** image's left pixel, so strip words line up with the band's words. Strips
** are allocated when first written and compressed with the band raster
** codec when memory runs short.
*/
#include <algorithm>
#include <cstring>

#include "displaylist.h"
#include "gstate.h"
#include "imgint.h"
#include "job.h"
#include "path.h"

// Collects one image's ink in per-band bitmaps and hands them to the display list. img_SetupStrips
// sizes the strips from imageState's box, then the row writers reach memory through RowOf and
// img_GetStripRow, which allocate or restore a strip on demand. Under memory pressure
// img_FlushStrips compresses raw strips, so a row pointer holds good just until the next flush,
// compression or release. img_EmitStrips moves each strip's data into a stored-band node, issues
// its command and may trigger an early render from the two page counters. All of it shares the
// single store record, so one image is built at a time.
int32_t pageImageCount = 0;
// Grows by imageState.cells after an image's strips were emitted without failure, whereas
// pageImageCount already grows at the start of the emit.
int64_t pageImageCells = 0;

namespace {

enum : int32_t { STRIP_EMPTY = 0, STRIP_RAW = 1, STRIP_COMPRESSED = 3 };

// Corners are inclusive device pixels. size counts the bytes behind data: the full bitmap when
// STRIP_RAW, the coded stream when STRIP_COMPRESSED, 0 when STRIP_EMPTY. The strip owns data until
// img_EmitStrips passes it to a node.
struct ImageStrip {
    int16_t x0, x1;
    int16_t y0, y1;
    uint32_t size;
    uint8_t *data;
    int32_t state;
    int16_t firstWord, lastWord;
};

// Compared with memBudget before a strip is allocated or restored: at 921599 or less the raw
// strips are compressed first.
constexpr int32_t STRIP_FLUSH_BUDGET = 921600;
constexpr int32_t EARLY_RENDER_IMAGES = 400;

// The node last emitted in a band and the band's command count just after that strip's command.
struct BandSlot {
    StoredBand *node;
    int32_t count;
};

// count, words and cached describe the current image and are cleared by img_ReleaseStrips; the
// strips array, seenNewest and bandSlots outlive it.
struct StripStore {
    ImageStrip *strips;     /* 80 records, made at start-up */
    int32_t count;
    int32_t firstBand;
    uint32_t words;         /* words of a strip row */
    int64_t cells;
    int32_t cached;         /* the strip of the last row access, -1 none */
    StoredBand *seenNewest; /* storedBands' head at the last flush */
    BandSlot bandSlots[DL_BAND_COUNT];
};
StripStore store;

// Depends on store.words, so it gives 0 once the strips are released. A strip of 256 rows and 150
// words takes 256 * 150 * 4 = 153600 bytes.
uint64_t RawBytes(const ImageStrip &s) {
    return static_cast<uint64_t>(s.y1 - s.y0 + 1) * store.words * 4;
}

// Leaves the record reusable: the next access to one of its rows allocates a fresh zeroed bitmap.
void FreeStripData(ImageStrip &s) {
    if (s.data != nullptr) mem_Free(s.data);
    s.data = nullptr;
    s.size = 0;
    s.state = STRIP_EMPTY;
}

/* Strip index of a device row, -1 outside the store. */
int32_t StripOf(int32_t row) {
    // Negative rows are refused before the shift, and a row in the right band can still miss the
    // strip: with a box top of 300, row 299 gives index 0 but lies above y0, so the result is -1.
    if (row < 0 || store.strips == nullptr) return -1;
    const int32_t i = (row >> 8) - store.firstBand;
    if (i < 0 || i >= store.count) return -1;
    const ImageStrip &s = store.strips[i];
    return row >= s.y0 && row <= s.y1 ? i : -1;
}

}  // namespace

/* ------------------------------------------------------------------------
** Start-up, set-up and release.
*/
void img_InitStripStore(void) {
    // Overwrites the whole record without freeing anything, so records from an earlier call must
    // already have gone through img_FreeStripRecords.
    store = StripStore{};
    store.cached = -1;
    store.strips = static_cast<ImageStrip *>(mem_Alloc(sizeof(ImageStrip) * DL_BAND_COUNT));
    if (store.strips == nullptr) {
        memFailed = 1;
        pageMemFailed = 1;
        return;
    }
    // Zeroed records read as STRIP_EMPTY with null data, which lets img_ReleaseStrips walk the
    // full array before any image was set up.
    std::memset(store.strips, 0, sizeof(ImageStrip) * DL_BAND_COUNT);
    pageImageCount = 0;
    pageImageCells = 0;
}

void img_ResetPage(void) {
    pageImageCount = 0;
    pageImageCells = 0;
}

void img_ResetBandSlots(void) {
    for (BandSlot &s : store.bandSlots) s = BandSlot{nullptr, 0};
}

// Frees bitmaps but keeps the records. With count at 0, StripOf finds no strip, so later row
// writes do nothing and report success. Data already handed to a node is not touched, because the
// emit nulls the strip's pointer first.
void img_ReleaseStrips(void) {
    if (store.strips != nullptr)
        for (int32_t i = 0; i < DL_BAND_COUNT; i++) FreeStripData(store.strips[i]);
    store.count = 0;
    store.words = 0;
    store.cells = 0;
    store.cached = -1;
}

void img_FreeStripRecords(void) {
    img_ReleaseStrips();
    if (store.strips != nullptr) mem_Free(store.strips);
    store.strips = nullptr;
}

// Returns 0 just when the records are missing. A box outside the page's bands leaves count at 0
// and still returns 1; the drawing calls then have nothing to do.
int img_SetupStrips(int64_t cells) {
    const ImageState &im = imageState;
    img_ReleaseStrips();
    if (store.strips == nullptr) return 0;
    // The box is 16.16 fixed point; the shift drops the fraction, and clamping to 0 cuts off what
    // lies above or left of the page.
    const int32_t top = std::max(0, im.boxTop >> 16), bottom = im.boxBottom >> 16;
    const int32_t x0 = std::max(0, im.boxLeft >> 16), x1 = std::max(x0, im.boxRight >> 16);
    store.firstBand = top >> 8;
    // Limits the strips to bands that exist both on the page and in the fixed array, so the index
    // i below stays within the records.
    const int32_t lastBand = std::min<int32_t>(bottom >> 8, static_cast<int32_t>(std::min<uint32_t>(pageBandCount, DL_BAND_COUNT)) - 1);
    store.count = std::max(0, lastBand - store.firstBand + 1);
    // Counts the band words touched from the left to the right pixel, both included. With
    // dotFactor 2, x0 = 20 and x1 = 100 give words 1 to 6, so a strip row has 6 words.
    store.words = static_cast<uint32_t>(((x1 * dotFactor) >> 5) - ((x0 * dotFactor) >> 5) + 1);
    store.cells = cells;
    for (int32_t i = 0; i < store.count; i++) {
        ImageStrip &s = store.strips[i];
        const int32_t band = store.firstBand + i;
        s = ImageStrip{};
        s.x0 = static_cast<int16_t>(x0);
        s.x1 = static_cast<int16_t>(x1);
        // The first and last strips are cut to the box, the others span their whole band. On a
        // page of at least four bands, rows 300 to 900 give strips 300-511, 512-767 and 768-900.
        s.y0 = static_cast<int16_t>(i == 0 ? top : band * DL_BAND_LINES);
        s.y1 = static_cast<int16_t>(i == store.count - 1 ? std::min(bottom, band * DL_BAND_LINES + 255)
                                                         : band * DL_BAND_LINES + 255);
        // Taken from pixel positions without dotFactor, so these are not indexes into a strip row:
        // x0 = 100 gives 3 here, but BandWordOfStrip gives 6 with dotFactor 2. They are just
        // passed on to the node.
        s.firstWord = static_cast<int16_t>(x0 >> 5);
        s.lastWord = static_cast<int16_t>(x1 >> 5);
    }
    return 1;
}

/* ------------------------------------------------------------------------
** Compression.
*/
int img_CompressStrip(int32_t index) {
    ImageStrip &s = store.strips[index];
    // Empty and already compressed strips count as done, so a flush can run over the store
    // repeatedly.
    if (s.state != STRIP_RAW || s.data == nullptr) return 1;
    uint8_t *stream = nullptr;
    uint32_t length = 0;
    const int coded = scm_CodeIntoBlock(s.data, static_cast<uint32_t>(RawBytes(s)), &stream, &length);
    if (coded < 0) return 0;
    // A result of 0 leaves the strip raw and still reports success, so a flush that succeeds need
    // not have freed memory. A positive result replaces the bitmap by the stream, which the strip
    // then owns.
    if (coded > 0) {
        mem_Free(s.data);
        s.data = stream;
        s.size = length;
        s.state = STRIP_COMPRESSED;
    }
    return 1;
}

int img_FlushStrips(void) {
    // scm_ReclaimMemory runs just when the head of the stored-band list differs from the one seen
    // at the last flush, which spares repeated calls while one image is being drawn.
    if (storedBands != store.seenNewest) {
        store.seenNewest = storedBands;
        scm_ReclaimMemory();
    }
    for (int32_t i = 0; i < store.count; i++) {
        if (!img_CompressStrip(i)) {
            // A failed compression gives up the whole image: the strips are released, and callers
            // must stop using any row pointer or strip data.
            img_ReleaseStrips();
            return 0;
        }
    }
    return 1;
}

int img_RestoreStrip(int32_t index) {
    ImageStrip &s = store.strips[index];
    if (s.state != STRIP_COMPRESSED) return 1;
    const uint64_t bytes = RawBytes(s);
    uint8_t *raw = static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(bytes)));
    if (raw == nullptr) {
        // The strip being restored is still STRIP_COMPRESSED here, so the flush passes over it and
        // its stream stays valid for the second attempt.
        if (!img_FlushStrips()) return 0;
        raw = static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(bytes)));
        if (raw == nullptr) return 0;
    }
    std::memset(raw, 0, bytes);
    scm_DecompressRaster(raw, static_cast<uint32_t>(bytes), s.data, s.size);
    // The stream is freed after decoding, as it is the source of the decode; until then both
    // blocks exist, so restoring needs room for the full bitmap on top of the stream.
    mem_Free(s.data);
    s.data = raw;
    s.size = static_cast<uint32_t>(bytes);
    s.state = STRIP_RAW;
    return 1;
}

/* ------------------------------------------------------------------------
** Row access.
*/
uint32_t *img_GetStripRow(int32_t row) {
    const int32_t i = StripOf(row);
    if (i < 0) return nullptr;
    ImageStrip &s = store.strips[i];
    if (s.state == STRIP_EMPTY) {
        if (memBudget <= STRIP_FLUSH_BUDGET - 1 && !img_FlushStrips()) return nullptr;
        const uint64_t bytes = RawBytes(s);
        s.data = static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(bytes)));
        if (s.data == nullptr) {
            // The flags are raised before the retry and taken back when it succeeds, so a shortage
            // that the flush cures does not mark the page as failed. If the flush or the second
            // allocation fails they stay set.
            memFailed = 1;
            pageMemFailed = 1;
            if (!img_FlushStrips()) return nullptr;
            s.data = static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(bytes)));
            if (s.data == nullptr) return nullptr;
            memFailed = 0;
            pageMemFailed = 0;
        }
        // Blank rows must start as 0 because the 1-bit writers OR their ink in and do not write
        // the white pixels.
        std::memset(s.data, 0, bytes);
        s.size = static_cast<uint32_t>(bytes);
        s.state = STRIP_RAW;
    } else if (s.state == STRIP_COMPRESSED) {
        // Flushing first compresses the other raw strips, so an image that jumps between bands
        // under low memory may code and decode strips repeatedly.
        if (memBudget < STRIP_FLUSH_BUDGET && !img_FlushStrips()) return nullptr;
        if (!img_RestoreStrip(i)) return nullptr;
    }
    store.cached = i;
    // store.words is the row pitch, counted from the strip's own y0 and not from the top of the
    // band.
    return reinterpret_cast<uint32_t *>(s.data) + static_cast<size_t>(store.words) * static_cast<size_t>(row - s.y0);
}

namespace {

/* The row pointer of a device row and the strip word of band position 0. */
uint32_t *RowOf(int32_t row, int *failed) {
    *failed = 0;
    const int32_t i = StripOf(row);
    // A null result with *failed at 0 means the row is outside the store and the caller skips it;
    // *failed at 1 means memory ran out and the caller must stop.
    if (i < 0) return nullptr;
    const ImageStrip &s = store.strips[i];
    // The state is tested as well as the index, because a flush or FinishedRow may have compressed
    // the cached strip since its last access.
    if (i == store.cached && s.state == STRIP_RAW)
        return reinterpret_cast<uint32_t *>(s.data) + static_cast<size_t>(store.words) * static_cast<size_t>(row - s.y0);
    uint32_t *p = img_GetStripRow(row);
    if (p == nullptr) *failed = 1;
    return p;
}

/* A finished strip of a wide image is compressed at once. */
int FinishedRow(int32_t row, int32_t direction) {
    if (!imageState.wideImage) return 1;
    const int32_t i = StripOf(row);
    if (i < 0) return 1;
    const ImageStrip &s = store.strips[i];
    // The direction picks the strip edge that img_StoreRow reaches last: y1 going down, y0 going
    // up. The caller's row pointer into the strip is stale afterwards.
    if ((direction > 0 && row == s.y1) || (direction < 0 && row == s.y0)) return img_CompressStrip(i);
    return 1;
}

int32_t BandWordOfStrip() { return (store.strips[0].x0 * dotFactor) >> 5; }

}  // namespace

// leftBit and rightBit are inclusive band bit positions, not pixels. They are clipped to the words
// the strips hold: first word 1 and 6 words allow bits 32 to 223. An empty span counts as success.
int img_FillStripRect(int32_t top, int32_t bottom, int32_t leftBit, int32_t rightBit) {
    if (store.count == 0 || leftBit > rightBit) return 1;
    const int32_t firstWord = BandWordOfStrip();
    const int32_t lastBit = (firstWord + static_cast<int32_t>(store.words)) * 32 - 1;
    leftBit = std::max(leftBit, firstWord * 32);
    rightBit = std::min(rightBit, lastBit);
    if (leftBit > rightBit) return 1;
    for (int32_t y = top; y <= bottom; y++) {
        int failed;
        uint32_t *row = RowOf(y, &failed);
        if (failed) return 0;
        if (row == nullptr) continue;
        // The strip row begins at band word firstWord, so that is subtracted from the word index,
        // while the bit positions passed on stay those of the band.
        img_FillSpanWithPaint(row + ((leftBit >> 5) - firstWord), leftBit, rightBit, y);
    }
    return 1;
}

/* ------------------------------------------------------------------------
** 1-bit rows.
*/
int img_StoreRow(const uint8_t *source, uint32_t stride, uint32_t bitPhase, int32_t firstRow, int32_t rows,
                 int32_t direction, int32_t x0, int32_t x1) {
    if (store.count == 0) return 1;
    const int32_t firstWord = BandWordOfStrip();
    /* source words readable in a row, from the first */
    const uint32_t srcWords = static_cast<uint32_t>((bitPhase + (x1 - x0) + 32) / 32);
    for (int32_t k = 0; k < rows; k++) {
        const int32_t y = firstRow + k * direction;
        int failed;
        uint32_t *row = RowOf(y, &failed);
        if (failed) return 0;
        const uint8_t *src = source + static_cast<size_t>(k) * stride;
        if (row != nullptr) {
            auto word = [src, srcWords](uint32_t i) -> uint64_t {
                // The loop below fetches a word and its successor each time; past the end of the
                // row the successor reads as 0 instead of touching memory behind the source.
                if (i >= srcWords) return 0;
                uint32_t v;
                std::memcpy(&v, src + 4 * static_cast<size_t>(i), 4);
                return v;
            };
            /* only the columns the strips hold */
            for (int32_t x = std::max<int32_t>(x0, store.strips[0].x0); x <= std::min<int32_t>(x1, store.strips[0].x1);) {
                const int32_t last = std::min<int32_t>(x1, store.strips[0].x1);
                // Groups end at a multiple of 16 pixels, so their doubled bits fit one band word.
                // At x = 37, n is at most 11; the 22 bits start at position 74, which is word 2,
                // shift 10, and end exactly at its last bit.
                const int32_t n = std::min<int32_t>(16 - (x & 15), last - x + 1);
                const uint32_t at = bitPhase + static_cast<uint32_t>(x - x0);
                const uint64_t pair = word(at >> 5) << 32 | word((at >> 5) + 1);
                // Two joined words let a group straddle a source word: after a shift of up to 31,
                // at least 33 valid bits remain and n is at most 16. The bits are then moved to
                // the top of a 16-bit value for the two table lookups.
                const uint32_t bits = static_cast<uint32_t>((pair << (at & 31)) >> (64 - n));
                const uint32_t v16 = bits << (16 - n);
                const uint32_t wide = static_cast<uint32_t>(bitDoublingTable[v16 >> 8]) << 16 | bitDoublingTable[v16 & 0xFF];
                const int32_t pos = x * 2;
                // ORing keeps ink already in the word, both from neighbouring groups and from
                // earlier rows on the same device row.
                row[(pos >> 5) - firstWord] |= wide >> (pos & 31);
                x += n;
            }
        }
        // Runs for skipped rows too, where StripOf finds nothing and it returns 1.
        if (!FinishedRow(y, direction)) return 0;
    }
    return 1;
}

int img_StoreRowRotated(const uint8_t *source, uint32_t stride, uint32_t sourceRows, uint32_t sourcePixels,
                        int32_t column0, int32_t columnDirection, int32_t row0, int32_t rowDirection, int32_t left,
                        int32_t right, int32_t top, int32_t bottom, int32_t polarity) {
    if (store.count == 0 || sourceRows == 0 || sourcePixels == 0) return 1;
    const int32_t firstWord = BandWordOfStrip();
    /* the source rows whose columns lie within left..right */
    int64_t kLow = 0, kHigh = static_cast<int64_t>(sourceRows) - 1;
    if (columnDirection > 0) {
        // Solves the column formula for k. With columnDirection -1, the other branch turns column0
        // = 500 and columns 450 to 480 into source rows 20 to 50.
        kLow = std::max<int64_t>(kLow, left - column0);
        kHigh = std::min<int64_t>(kHigh, right - column0);
    } else {
        kLow = std::max<int64_t>(kLow, column0 - right);
        kHigh = std::min<int64_t>(kHigh, column0 - left);
    }
    if (kLow > kHigh) return 1;
    /* only the columns the strips hold */
    if (columnDirection > 0) {
        kLow = std::max<int64_t>(kLow, store.strips[0].x0 - column0);
        kHigh = std::min<int64_t>(kHigh, store.strips[0].x1 - column0);
    } else {
        kLow = std::max<int64_t>(kLow, column0 - store.strips[0].x1);
        kHigh = std::min<int64_t>(kHigh, column0 - store.strips[0].x0);
    }
    if (kLow > kHigh) return 1;
    // Swapping the ends lets the loop run downward on the page for both row directions; p is then
    // recovered from y.
    int64_t yLow = row0, yHigh = row0 + (static_cast<int64_t>(sourcePixels) - 1) * rowDirection;
    if (yLow > yHigh) std::swap(yLow, yHigh);
    yLow = std::max<int64_t>(yLow, top);
    yHigh = std::min<int64_t>(yHigh, bottom);
    // Any polarity other than POLARITY_ONE_WHITE, POLARITY_UNDECIDED included, takes 1 as ink.
    const uint8_t inkWhen = polarity == POLARITY_ONE_WHITE ? 0 : 1;
    for (int64_t y = yLow; y <= yHigh; y++) {
        const int64_t p = (y - row0) * rowDirection;
        int failed;
        uint32_t *row = RowOf(static_cast<int32_t>(y), &failed);
        if (failed) return 0;
        if (row == nullptr) continue;
        const size_t byte = static_cast<size_t>(p >> 3);
        // The source is addressed by bytes with the left-most pixel in bit 7, not by words as in
        // img_StoreRow. With row0 = 100 and rowDirection -1, y = 97 is pixel 3: byte 0, shift 4.
        const uint32_t shift = 7 - static_cast<uint32_t>(p & 7);
        for (int64_t k = kLow; k <= kHigh; k++) {
            const uint8_t bit = (source[static_cast<size_t>(k) * stride + byte] >> shift) & 1;
            if (bit != inkWhen) continue;
            const int64_t pos = (column0 + k * columnDirection) * 2;
            // Two ink bits for one device pixel; the position is even, so the pair does not cross
            // a word boundary.
            row[(pos >> 5) - firstWord] |= 0xC0000000u >> (pos & 31);
        }
        if (!FinishedRow(static_cast<int32_t>(y), rowDirection)) return 0;
    }
    return 1;
}

/* ------------------------------------------------------------------------
** Emitting the strips.
*/
namespace {

/* One band's command for a strip's node; *cost gets its estimate. 0 when
** a block was refused. */
int EmitStripCommand(uint32_t band, StoredBand *node, const ImageStrip &s, int64_t *cost) {
    const ImageState &im = imageState;
    const uint32_t rows = static_cast<uint32_t>(s.y1 - s.y0 + 1);
    // Room for the command word, a paint pointer and the node pointer, so a pointer may take two
    // words at most.
    uint32_t words[5];
    uint32_t n = 0;
    auto paintPointer = [&words, &n]() {
        if (curPaintId == DL_PAINT_PTR && !patternRecording) n += scm_PointerWords(words + n, curPaintTile);
    };
    *cost = 6;
    if (im.visibility == IMG_VISIBLE_REGION) {
        const int32_t open = scm_OpenBandCommand(band, 0, nullptr);
        if (open == BAND_REFUSED) return 0;
        // A skipped band counts as success: no command is written, and the node stays linked with
        // the data it owns.
        if (open == BAND_SKIP) return 1;
        const uint32_t head = dl_PaintClipWord(DL_RASTER_TRAPS, curPaintId, 0);
        words[n++] = head;
        paintPointer();
        n += scm_PointerWords(words + n, node);
        // Taken before the write, so the run slot remembers where the command was about to start,
        // next to the write position after it.
        uint32_t *at = curBand->writePos;
        if (!scm_PutBandCommand(band, words, n)) return 0;
        /* the region's pieces of the strip join this command as its records */
        bandRunSlots[band] = RunSlot{at, 1, curBand->writePos, head,
                                     curPaintId == DL_PAINT_PTR ? static_cast<const void *>(curPaintTile) : nullptr,
                                     node, patternRecording ? 1 : 0};
        scm_NoteRunOpen(band);
        curStripNode = node;
        emitMode = EMIT_RASTER;
        trapezoidSink = fill_EmitTrapezoid;
        // The edges passed are exclusive, hence the + 1 on the inclusive strip corners. The run
        // slot must be open and the sink and node set before this call, and the slot is closed
        // right after it.
        const int ok = scm_EmitBitmapToRegion(static_cast<Fixed>(s.x0) << 16, static_cast<Fixed>(s.y0) << 16,
                                              static_cast<Fixed>(s.x1 + 1) << 16, static_cast<Fixed>(s.y1 + 1) << 16);
        bandRunSlots[band].open = 0;
        return ok && !pageMemFailed;
    }
    curBand = &bandTable[band];
    // A plain copy needs rows as wide as the band's, starting at its word 0, in a band with no
    // command yet, outside pattern recording and with effectiveRop 204. Otherwise the strip is
    // pasted with DL_RASTER.
    const bool wholeBand = store.words == wordsPerRow && ((s.x0 * dotFactor) >> 5) == 0 && curBand->count == 0 &&
                           !patternRecording && graphicsState.effectiveRop == 204;
    if (wholeBand) {
        // Replaces what img_EmitStrips stored: for a whole-band copy wordsPerRow really counts
        // words, while for the other commands it holds x1 - x0 in pixels.
        node->x = 0;
        node->wordsPerRow = static_cast<uint16_t>(wordsPerRow);
        if (curBand->first == nullptr && !scm_NewBlock()) return 0;
        if (rows < DL_BAND_LINES) scm_EmitRop(band);
        words[n++] = dl_Word(DL_STORED_BAND, 0);
    } else {
        const int32_t open = scm_OpenBandCommand(band, 0, nullptr);
        if (open == BAND_REFUSED) return 0;
        if (open == BAND_SKIP) return 1;
        words[n++] = dl_Word(DL_RASTER, curPaintId);
        paintPointer();
    }
    n += scm_PointerWords(words + n, node);
    if (!scm_PutBandCommand(band, words, n)) return 0;
    // An estimate from bitmap area and row count: 150 words by 256 rows give 1200 * 3 + 85 * 3 =
    // 3855. Small strips keep the floor of 6, as 2 words by 4 rows give just 3.
    const int64_t c = ((static_cast<int64_t>(store.words) * 32 * rows) >> 10) * 3 + (rows / 3) * 3;
    if (s.state != STRIP_COMPRESSED && c > 6) *cost = c;
    return 1;
}

}  // namespace

// On success the store is empty and the bitmaps belong to the stored-band list. On failure it
// returns at once; nodes linked so far stay in the list, and strips not yet reached keep their
// data until the next release.
int img_EmitStrips(void) {
    ImageState &im = imageState;
    if (patternRecording) {
        curRopWord = dl_RopWord(graphicsState.effectiveRop);
        if (!scm_OpenPatternGroup(im.boxLeft, im.boxTop, im.boxRight, im.boxBottom)) return 0;
    }
    curRopWord = dl_RopWord(graphicsState.effectiveRop);
    pageImageCount++;
    for (int32_t i = 0; i < store.count; i++) {
        ImageStrip &s = store.strips[i];
        // A strip no row was written to has no bitmap and leaves neither node nor command in its
        // band.
        if (s.state == STRIP_EMPTY || s.data == nullptr) continue;
        const uint32_t band = static_cast<uint32_t>(store.firstBand + i);
        if (band >= DL_BAND_COUNT) break;
        curBand = &bandTable[band];
        if (curBand->first == nullptr && !scm_NewBlock()) return 0;
        StoredBand *node = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
        if (node == nullptr) return 0;
        std::memset(node, 0, sizeof(StoredBand));
        node->x = static_cast<uint16_t>(s.x0);
        node->firstLine = static_cast<uint16_t>(s.y0);
        node->wordsPerRow = static_cast<uint16_t>(s.x1 - s.x0);
        node->rows = static_cast<uint16_t>(s.y1 - s.y0 + 1);
        node->firstWord = static_cast<uint16_t>(s.firstWord);
        node->lastWord = static_cast<uint16_t>(s.lastWord);
        // 0 marks the node's data as an uncompressed bitmap, so the size is passed on just for a
        // coded stream.
        node->compressedSize = s.state == STRIP_COMPRESSED ? s.size : 0;
        node->data = s.data;
        node->kind = STORED_KIND_STRIP;
        node->rowWords = store.words;
        /* the node owns the data from here on, linked at the head */
        s.data = nullptr;
        s.state = STRIP_EMPTY;
        node->prev = nullptr;
        node->next = storedBands;
        if (storedBands != nullptr) storedBands->prev = node;
        else storedBandTail = node;
        // The new head also differs from store.seenNewest, so the next flush calls
        // scm_ReclaimMemory again.
        storedBands = node;
        int64_t cost = 0;
        if (!EmitStripCommand(band, node, s, &cost)) return 0;
        if (!patternRecording) scm_AddCost(band, cost);
        store.bandSlots[band] = BandSlot{node, curBand->count};
    }
    img_ReleaseStrips();
    pageImageCells += im.cells;

    /* the early render */
    if (patternRecording) return 1;
    // Any one condition is enough: the 401st image; more than 393216 cells with memBudget at
    // 655359 or less; or, for an image with xStepX 0 and strip rows of at least two words, the
    // 11th image or later with memBudget at 1376255 or less.
    const bool many = pageImageCount > EARLY_RENDER_IMAGES;
    const bool big = pageImageCells > 0x60000 && memBudget <= 0x9FFFF;
    const bool turned = im.xStepX == 0 && store.words >= 2 && memBudget <= 0x14FFFF && pageImageCount >= 11;
    if (many || big || turned) {
        const int ok = scm_FlattenBands(0, pageBandCount - 1);
        // The counters and band slots restart even when flattening failed, and the slots then hold
        // no node from before it.
        pageImageCount = 0;
        pageImageCells = 0;
        img_ResetBandSlots();
        if (!ok) return 0;
    }
    return 1;
}
