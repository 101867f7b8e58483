/*
** band_player.cpp: the band player: one band's display list into a cleared
** 1-bit band bitmap.
**
** The command loop reads each command word, applies the state commands,
** selects the paint (the brush: white, ink or a halftone tile) and the clip
** window only when they differ from the previous command's, and hands the
** command to its executor, which reads its own operands. Stored bitmaps and
** raw row pieces are pasted; image run groups paint their boxes with the
** run's own paint as source and the group's paint as pattern.
*/
#include <cmath>
#include <cstring>

#include "bandint.h"
#include "bandplaylog.h"
#include "job.h"

// Playback state shared by the whole file, which band_PlayBandList refills for each band. Prefix
// functions and executors all take their operands from its one reader, so each must consume
// exactly its own words, in list order, or every later command is misread. The last paint and clip
// fields let a repeated selection be skipped.
XL_PLAYER_TLS BandPlayer bandPlayer;
XL_PLAYER_TLS BandBrush bandBrush = {BRUSH_INK, 0, 0, 0, 0, nullptr, 0};
// Kept apart from bandBrush because an image run group needs both at once: the group's paint stays
// in bandBrush while each run changes this one.
XL_PLAYER_TLS BandBrush bandRunBrush = {BRUSH_INK, 0, 0, 0, 0, nullptr, 0};

static int band_EconomyMode(void) { return printJobInfo.economyMode == 1; }

// setPattern is false for the run brush: a run's paint is the source of the raster operation, so
// it must leave ropPatternWord to the group's paint. The row and width fields keep their old
// values, so kind has to be tested before they mean anything.
static void brush_Solid(BandBrush *brush, int16_t kind, bool setPattern) {
    band_ForgetBrushPainter();
    brush->kind = kind;
    brush->rowData = nullptr;
    if (setPattern) ropPatternWord = kind == BRUSH_INK ? 0xFFFFFFFFu : 0u;
}

// Sizes of zero or less become 1, because rows is later used as a divisor and as a wrap limit. The
// appended flag decides which phase band_BrushRowIndex applies.
static void brush_Tile(BandBrush *brush, const HalftoneTile *tile, int32_t appended) {
    band_ForgetBrushPainter();
    brush->kind = BRUSH_TILE;
    brush->form = tile->form;
    brush->wordsPerRow = tile->wordsPerRow > 0 ? tile->wordsPerRow : 1;
    brush->rows = tile->rows > 0 ? tile->rows : 1;
    brush->width = tile->width > 0 ? tile->width : 1;
    /* a bit-form row never reaches past its words */
    if (brush->form != HALFTONE_FORM_WORD && brush->width > 32 * brush->wordsPerRow) brush->width = 32 * brush->wordsPerRow;
    brush->rowData = tile->rowData();
    brush->appended = appended;
}

/* Gray level g through the darkness map (and the economy rule). */
static void brush_FromGray(BandBrush *brush, const TileChunk *tiles, uint32_t g, bool economy, bool setPattern) {
    uint32_t d = grayDarknessMap[g & 0xFF];
    // Rounds to the nearest level: darkness 200 becomes 140, and 1 stays 1, so a faint gray does
    // not vanish. Even 255 drops below the solid limit, so full ink is painted with a tile in
    // economy mode.
    if (economy) d = static_cast<uint32_t>(std::floor(d * 0.7 + 0.5));
    if (d >= 255) {
        brush_Solid(brush, BRUSH_INK, setPattern);
        return;
    }
    if (d == 0) {
        brush_Solid(brush, BRUSH_WHITE, setPattern);
        return;
    }
    // Here d lies in 1 to 254, so the index runs from 253 for the lightest gray down to 0 for the
    // darkest.
    const HalftoneTile *tile = scm_TileAt(tiles, 254 - d);
    if (tile == nullptr) {
        /* no tile list: the nearer solid */
        brush_Solid(brush, d >= 128 ? BRUSH_INK : BRUSH_WHITE, setPattern);
        return;
    }
    brush_Tile(brush, tile, 0);
}

// Resolves a paint id in three ranges: DL_PAINT_PTR goes through slot, ids below
// DL_PAINT_FIRST_APPENDED are gray levels, and the rest are places in the tile list. A missing
// tile in the first or last case falls back to ink, so the object still shows.
static void brush_Select(BandBrush *brush, const TileChunk *tiles, uint32_t paintId, const void *slot, bool economy,
                         bool setPattern) {
    if (paintId == DL_PAINT_PTR) {
        // The slot is the address of a tile list entry, which itself holds the tile's pointer,
        // hence the extra dereference.
        const HalftoneTile *tile =
            slot != nullptr ? *static_cast<HalftoneTile *const *>(slot) : nullptr;
        if (tile != nullptr) brush_Tile(brush, tile, 1);
        else brush_Solid(brush, BRUSH_INK, setPattern);
        return;
    }
    if (paintId < DL_PAINT_FIRST_APPENDED) {
        brush_FromGray(brush, tiles, paintId, economy, setPattern);
        return;
    }
    // Appended ids count from one, since AppendedId returns the tile count after the append: the
    // entry with id n sits at index n - 1.
    const HalftoneTile *tile = paintId < DL_PAINT_PTR ? scm_TileAt(tiles, paintId - 1) : nullptr;
    if (tile != nullptr) brush_Tile(brush, tile, 1);
    else brush_Solid(brush, BRUSH_INK, setPattern);
}

void band_SelectHalftoneBrush(const TileChunk *tiles, uint32_t paintId, const void *slot) {
    brush_Select(&bandBrush, tiles, paintId, slot, band_EconomyMode(), true);
}

/* The run paints of an image come with the economy rule already applied by
** the image code, so it is not applied a second time here. */
void band_SelectRunBrush(const TileChunk *tiles, uint32_t paintId, const void *slot) {
    brush_Select(&bandRunBrush, tiles, paintId, slot, false, false);
}

int32_t band_BrushRowIndex(const BandBrush *brush, int32_t y) {
    int64_t rows = brush->rows > 0 ? brush->rows : 1;
    if (brush->kind == BRUSH_GROUP) {
        /* a repeating tile by the page line, a rendered one from the group's top */
        if (bandGroupTile.repeats) return static_cast<int32_t>(((y % rows) + rows) % rows);
        return y - bandGroupTile.topLine;
    }
    int64_t at = brush->appended ? static_cast<int64_t>(y) - bandPlayer.phaseY
                                 : static_cast<int64_t>(y) + bandPlayer.grayPhaseY;
    return static_cast<int32_t>(((at % rows) + rows) % rows);
}

/* The row of a rendered group tile outside its lines: no pattern. */
static const uint32_t noGroupRow[BAND_MAX_WORDS + 2] = {};

// Returns null for a solid brush, which has no rows. A group brush never yields null: lines
// outside its tile get the all-zero row instead.
const uint32_t *band_BrushRow(const BandBrush *brush, int32_t y) {
    if (brush->kind == BRUSH_GROUP) {
        const int32_t index = band_BrushRowIndex(brush, y);
        if (index < 0 || index >= brush->rows || brush->rowData == nullptr) return noGroupRow;
        return brush->rowData + static_cast<size_t>(index) * brush->wordsPerRow;
    }
    if (brush->kind != BRUSH_TILE) return nullptr;
    return brush->rowData + static_cast<size_t>(band_BrushRowIndex(brush, y)) * brush->wordsPerRow;
}

// Here row counts from the top of the band, not the page, while a and b are pixel columns. The
// pointer is moved to the word holding a, so column 70 starts at word 2.
void band_FillBrushSpan(const BandBrush *brush, int32_t row, int32_t a, int32_t b, const uint32_t *tileRow) {
    uint32_t *dst = bandPlayer.bitmap + static_cast<size_t>(row) * bandPlayer.words + (a >> 5);
    band_PaintBrushSpan(brush, dst, a, b, tileRow);
}

/* ------------------------------------------------------------------------
** Paint and clip prefixes
*/
static void band_PaintPrefix(uint32_t paintId) {
    BandPlayer &pl = bandPlayer;
    const void *slot = nullptr;
    // The pointer has to be read before the repeat test below. Returning without reading it would
    // leave its words in the list to be taken for the next operands.
    if (paintId == DL_PAINT_PTR) slot = dl_ReadPointer(&pl.reader);
    // All pointer paints share one id, so for them the slot must match as well.
    if (static_cast<int64_t>(paintId) == pl.lastPaintId && (paintId != DL_PAINT_PTR || slot == pl.lastPaintSlot))
        return;
    pl.lastPaintId = paintId;
    pl.lastPaintSlot = slot;
    if (paintId == DL_PAINT_WHITE) {
        // In economy mode the solids go through the gray path as levels 255 and 0, because only
        // brush_FromGray applies the economy rule.
        if (band_EconomyMode()) brush_FromGray(&bandBrush, pl.tiles, 255, true, true);
        else brush_Solid(&bandBrush, BRUSH_WHITE, true);
    } else if (paintId == DL_PAINT_BLACK) {
        if (band_EconomyMode()) brush_FromGray(&bandBrush, pl.tiles, 0, true, true);
        else brush_Solid(&bandBrush, BRUSH_INK, true);
    } else {
        band_SelectHalftoneBrush(pl.tiles, paintId, slot);
    }
}

void band_SelectClipBox(const ClipBoxChunk *registry, uint32_t id, const void *entry) {
    BandPlayer &pl = bandPlayer;
    const ClipBoxEntry *box =
        id == DL_CLIP_PTR ? static_cast<const ClipBoxEntry *>(entry) : scm_ClipEntryAt(registry, id);
    if (box == nullptr) {
        // A left edge beyond the right one marks the window as empty. An entry that cannot be
        // found therefore clips everything away rather than nothing.
        pl.clipLeft = pl.clipTop = 1;
        pl.clipRight = pl.clipBottom = 0; /* empty */
        return;
    }
    // Clip boxes count columns in units of two pixels, with both edges inclusive. A box from 10 to
    // 10 becomes pixels 20 to 21, which is why the right edge is doubled after adding one.
    pl.clipLeft = 2 * box->left;
    pl.clipTop = box->top;
    pl.clipRight = 2 * (box->right + 1) - 1;
    pl.clipBottom = box->bottom;
    if (xl_ResolutionCode() == 2) {
        auto limit = [](int32_t v) { return v < -18170 ? -18170 : v > 18170 ? 18170 : v; };
        pl.clipLeft = limit(pl.clipLeft);
        pl.clipTop = limit(pl.clipTop);
        pl.clipRight = limit(pl.clipRight);
        pl.clipBottom = limit(pl.clipBottom);
    }
}

void band_ClipPrefix(uint32_t clipId) {
    BandPlayer &pl = bandPlayer;
    // The window and the remembered clip stay as they were, so a later command with the same clip
    // need not select it again.
    if (clipId == DL_CLIP_NONE) return;
    const void *entry = nullptr;
    if (clipId == DL_CLIP_PTR) entry = dl_ReadPointer(&pl.reader);
    // The entry is null for registry ids, so comparing both values works for either form of clip.
    if (static_cast<int64_t>(clipId) == pl.lastClipId && entry == pl.lastClipEntry) return;
    pl.lastClipId = clipId;
    pl.lastClipEntry = entry;
    band_SelectClipBox(pl.clips, clipId, entry);
    // Narrows the window to the band, as a clip box may span many bands. Left and top only grow
    // while right and bottom only shrink, so an empty window stays empty.
    if (pl.clipLeft < pl.leftLimit) pl.clipLeft = pl.leftLimit;
    if (pl.clipTop < pl.firstRow) pl.clipTop = pl.firstRow;
    if (pl.clipRight > pl.rightLimit - 1) pl.clipRight = pl.rightLimit - 1;
    if (pl.clipBottom > pl.lastRow) pl.clipBottom = pl.lastRow;
}

/* ------------------------------------------------------------------------
** Stored bitmaps
*/
/* Copies rows of `rowWords` words into the bitmap from band row `target`,
** within the band and its row width. */
static void band_CopyRows(const uint32_t *rows, uint32_t rowCount, uint32_t rowWords, int32_t target) {
    BandPlayer &pl = bandPlayer;
    uint32_t words = static_cast<uint32_t>(pl.words);
    // Copies the narrower of the two widths, while rowWords remains the step between source rows.
    // When the stored rows are narrower, the remaining words of the band row keep their content.
    uint32_t copy = rowWords < words ? rowWords : words;
    for (uint32_t r = 0; r < rowCount; r++) {
        int64_t at = static_cast<int64_t>(target) + r;
        // The target may be negative when the bitmap starts above the band. With target -2, rows 0
        // and 1 are skipped and row 2 lands on band row 0.
        if (at < 0 || at >= DL_BAND_LINES) continue;
        std::memcpy(pl.bitmap + static_cast<size_t>(at) * words, rows + static_cast<size_t>(r) * rowWords,
                    copy * sizeof(uint32_t));
    }
}

void band_PasteStoredBitmap(uint32_t) {
    BandPlayer &pl = bandPlayer;
    StoredBand *node = static_cast<StoredBand *>(const_cast<void *>(dl_ReadPointer(&pl.reader)));
    if (node == nullptr || pl.reader.ended) return;
    // In a replay the node is consumed: it is unlinked before its data is used and freed only at
    // the end, once the rows have been copied.
    if (pl.replaying) band_PlayUnlinkNode(node);
    if (node->data != nullptr) {
        int32_t target = static_cast<int32_t>(node->firstLine) - pl.firstRow;
        uint32_t rowWords = scm_StoredRowWords(node);
        uint64_t bytes = scm_StoredRawBytes(node);
        if (node->compressedSize == 0) {
            band_CopyRows(reinterpret_cast<const uint32_t *>(node->data), node->rows, rowWords, target);
        } else if (rowWords == static_cast<uint32_t>(pl.words) && target >= 0 && target < DL_BAND_LINES) {
            // The decoder writes one continuous run of bytes, so it can go straight into the
            // bitmap only when both row widths agree and the start lies in the band. The limit
            // then stops it at the band's last line.
            uint64_t room = static_cast<uint64_t>(DL_BAND_LINES - target) * pl.words * 4;
            uint32_t limit = static_cast<uint32_t>(bytes < room ? bytes : room);
            scm_DecompressRaster(reinterpret_cast<uint8_t *>(pl.bitmap + static_cast<size_t>(target) * pl.words),
                                 limit, node->data, node->compressedSize);
        } else {
            // Other widths or starting rows need an unpacked copy that band_CopyRows can place row
            // by row. If that copy cannot be made nothing is pasted, yet a replayed node is still
            // freed below.
            uint32_t *raw = scm_UnpackStoredRaster(node);
            if (raw != nullptr) {
                band_CopyRows(raw, node->rows, rowWords, target);
                band_PlayFree(raw);
            }
        }
    }
    if (pl.replaying) band_PlayFreeNode(node);
}

/* ------------------------------------------------------------------------
** Image run groups
*/
void band_FillRunBox(uint32_t word) {
    BandPlayer &pl = bandPlayer;
    uint32_t paintId = dl_Operand(word);
    const void *slot = nullptr;
    if (paintId == DL_PAINT_PTR) slot = dl_ReadPointer(&pl.reader);
    // The corners follow the optional paint pointer. Everything is read before any early return,
    // so a box that paints nothing still leaves the reader at the next span.
    uint32_t c0 = dl_ReadWord(&pl.reader), c1 = dl_ReadWord(&pl.reader);
    if (pl.reader.ended) return;

    if (static_cast<int64_t>(paintId) != pl.lastRunPaintId || (paintId == DL_PAINT_PTR && slot != pl.lastRunSlot)) {
        pl.lastRunPaintId = paintId;
        pl.lastRunSlot = slot;
        if (paintId == DL_PAINT_WHITE) brush_Solid(&bandRunBrush, BRUSH_WHITE, false);
        else if (paintId == DL_PAINT_BLACK) brush_Solid(&bandRunBrush, BRUSH_INK, false);
        else band_SelectRunBrush(pl.tiles, paintId, slot);
    }

    int64_t x0 = dl_PointX(c0), y0 = dl_PointY(c0), x1 = dl_PointX(c1), y1 = dl_PointY(c1);
    // Columns are doubled and the right edge is inclusive: x0 = 5 and x1 = 7 give pixels 10 to 15.
    int64_t a = 2 * x0, b = 2 * (x1 + 1) - 1;
    if (a < pl.leftLimit) a = pl.leftLimit;
    if (b > pl.rightLimit - 1) b = pl.rightLimit - 1;
    int64_t top = y0 > pl.firstRow ? y0 : pl.firstRow;
    int64_t bottom = y1 < pl.lastRow ? y1 : pl.lastRow;
    if (a > b || top > bottom) return;
    const BandBrush &group = bandBrush;
    const BandBrush &run = bandRunBrush;
    if (group.kind == BRUSH_TILE && group.form != HALFTONE_FORM_WORD) return; /* nothing is painted */

    // Both row indexes are worked out once for the top line, then stepped and wrapped in the loop.
    // The run follows the source phase, not the brush phase: with 4 rows, sourcePhaseY 3 and top
    // 6, it starts at row 1.
    int32_t groupRow = group.kind == BRUSH_TILE ? band_BrushRowIndex(&group, static_cast<int32_t>(top)) : 0;
    int64_t runRows = run.rows > 0 ? run.rows : 1;
    int32_t runRow = static_cast<int32_t>((((top + pl.sourcePhaseY) % runRows) + runRows) % runRows);
    for (int64_t y = top; y <= bottom; y++) {
        uint32_t *dst = pl.bitmap + static_cast<size_t>(y - pl.firstRow) * pl.words + (a >> 5);
        const uint32_t *runWords =
            run.kind == BRUSH_TILE ? run.rowData + static_cast<size_t>(runRow) * run.wordsPerRow : nullptr;
        if (group.kind == BRUSH_TILE) {
            const uint32_t *groupWords = group.rowData + static_cast<size_t>(groupRow) * group.wordsPerRow;
            // The run supplies the source and the group's tile the pattern. A solid run has no row
            // words, so a constant of all ones or all zeros stands as its source.
            if (runWords != nullptr)
                band_RopSpanWordTile(dst, static_cast<int32_t>(a), static_cast<int32_t>(b), runWords, groupWords,
                                     group.wordsPerRow);
            else
                band_RopSpanConstTile(dst, static_cast<int32_t>(a), static_cast<int32_t>(b),
                                      run.kind == BRUSH_INK ? -1 : 0, groupWords, group.wordsPerRow);
            if (++groupRow >= group.rows) groupRow = 0;
        } else {
            uint32_t s;
            if (runWords != nullptr) {
                uint32_t r = pl.sourcePhaseX & 31;
                // Rotates the word right by the source phase, so bits pushed off the right end
                // return on the left: a phase of 4 turns 0x0000000F into 0xF0000000. Phase 0 is
                // handled apart because shifting 32 bits by 32 is undefined.
                s = r ? (runWords[0] >> r | runWords[0] << (32 - r)) : runWords[0];
            } else {
                s = run.kind == BRUSH_INK ? 0xFFFFFFFFu : 0u;
            }
            band_RopSpanWord(dst, static_cast<int32_t>(a), static_cast<int32_t>(b), &s);
        }
        if (run.kind == BRUSH_TILE && ++runRow >= run.rows) runRow = 0;
    }
}

void band_PlayRunGroup(uint32_t word) {
    BandPlayer &pl = bandPlayer;
    band_PaintPrefix(dl_Operand(word));
    // The 64-bit count follows the paint pointer words, in the order scm_OpenImageRunGroup writes
    // them. The loop also stops at the end of the list, so a count that is too large cannot keep
    // it running.
    uint64_t spans = dl_ReadWord64(&pl.reader);
    for (uint64_t i = 0; i < spans && !pl.reader.ended; i++) {
        uint32_t sub = dl_ReadWord(&pl.reader);
        if (pl.reader.ended) break;
        if (dl_Code(sub) == DL_BOX) band_FillRunBox(sub);
        else band_PlayTraps(sub);
    }
}

/* ------------------------------------------------------------------------
** The command loop
*/
void band_PlayPainting(uint32_t word, int inGroup) {
    const uint32_t code = dl_Code(word);
    // Only these four codes carry a clip id in their low field. Its pointer, if there is one,
    // comes before the command's own operands, so it must be read before the executor runs.
    if (code == DL_GLYPH || code == DL_PEN_DOT || code == DL_TRAPEZOID || code == DL_TRIANGLE)
        band_ClipPrefix(dl_LowField(word));
    switch (code) {
    case DL_GLYPH:
    case DL_PEN_DOT: band_PlayBitmap(word); break;
    case DL_GLYPH_TRAPS:
    case DL_PEN_DOT_TRAPS: band_PlayBitmapTraps(word); break;
    case DL_BOX: band_PlayBox(word); break;
    case DL_RECT: band_PlayRect(word); break;
    case DL_TRAPS: inGroup ? band_PaintGroupTraps(word) : band_PlayTraps(word); break;
    case DL_TRAPEZOID: inGroup ? band_PaintGroupTrapezoid(word) : band_PlayTrapezoid(word); break;
    case DL_TRIANGLE: band_PlayTriangle(word); break;
    case DL_RASTER: band_PlayRaster(word); break;
    case DL_RASTER_TRAPS: inGroup ? band_PaintGroupRasterTraps(word) : band_PlayRasterTraps(word); break;
    default: break;
    }
}

// Returns 0 only when a pattern group fails. An empty list, one that ends early and one with an
// unknown code all return 1, keeping what was painted so far. rightLimit is exclusive, while
// lastRow is inclusive.
int band_PlayBandList(int32_t firstRow, int32_t lastRow, int32_t leftLimit, int32_t rightLimit, int32_t words,
                      int32_t count, const DlBlock *first, uint32_t *bitmap, const TileChunk *tiles,
                      const ClipBoxChunk *clips, const uint32_t *end) {
    BandPlayer &pl = bandPlayer;
    /* an unpacked pen dot lives for one band: its record may be freed later */
    struct MaskCacheScope {
        // Dropping the cache on entry and again in the destructor covers every return path below.
        MaskCacheScope() { band_DropMaskCache(); }
        ~MaskCacheScope() { band_DropMaskCache(); }
    } maskCache;
    pl.firstRow = firstRow;
    pl.lastRow = lastRow;
    pl.leftLimit = leftLimit;
    pl.rightLimit = rightLimit;
    pl.words = words;
    pl.bitmap = bitmap;
    /* a worker plays as the band reduction does */
    pl.replaying = bandPlayLog != nullptr ? 1 : bandReplaying;
    band_ForgetBrushPainter(); /* tiles of an earlier band may be gone */
    pl.tiles = tiles;
    pl.clips = clips;
    band_SetRop(ROP_BAND_DEFAULT);
    bandPhaseX = 0;
    pl.phaseY = 0;
    // The fields are wider than a 32-bit id, so -1 matches none and the first command always
    // selects its paint.
    pl.lastPaintId = pl.lastClipId = pl.lastRunPaintId = -1;
    pl.lastPaintSlot = pl.lastClipEntry = pl.lastRunSlot = nullptr;
    pl.clipLeft = pl.leftLimit;
    pl.clipTop = firstRow;
    pl.clipRight = rightLimit - 1;
    pl.clipBottom = lastRow;
    pl.grayPhaseY = tiles != nullptr ? tiles->secondPhaseY : 0;
    pl.sourcePhaseY = tiles != nullptr ? tiles->phaseY : 0;
    pl.sourcePhaseX = tiles != nullptr ? tiles->phaseXAgain : 0;
    pl.patternPhase = tiles != nullptr ? tiles->phaseXWide : 0;
    if (count <= 0 || words <= 0 || bitmap == nullptr) return 1;
    dl_StartReader(&pl.reader, first, end);

    for (int32_t i = 0; i < count; i++) {
        uint32_t word = dl_ReadWord(&pl.reader);
        if (pl.reader.ended) break;
        uint32_t code = dl_Code(word);
        switch (code) {
        case DL_IMAGE_RUNS:
            // Forgetting the last run paint makes the first box of each group select its brush
            // afresh.
            pl.lastRunPaintId = -1;
            pl.lastRunSlot = nullptr;
            band_PlayRunGroup(word);
            break;
        case DL_SET_ROP:
            band_SetRop(word & 0xFF);
            break;
        case DL_PHASE_ALT:
        case DL_SET_PHASE:
            // The vertical phase is applied when a row index is computed, so a change takes effect
            // without selecting the brush again.
            bandPhaseX = dl_PhaseX(word);
            pl.phaseY = dl_PhaseY(word);
            break;
        case DL_STORED_BAND:
        case DL_RAW_ROWS:
            band_PasteStoredBitmap(word);
            break;
        case DL_PATTERN_GROUP: {
            uint32_t c0 = dl_ReadWord(&pl.reader), c1 = dl_ReadWord(&pl.reader);
            const void *pattern = dl_ReadPointer(&pl.reader);
            // This leaves only the switch; the test after it ends the command loop.
            if (pl.reader.ended) break;
            // scm_OpenPatternGroup writes the same full box into every band it touches, so the
            // rows are cut to this band here.
            int32_t top = dl_PointY(c0) > firstRow ? dl_PointY(c0) : firstRow;
            int32_t bottom = dl_PointY(c1) < lastRow ? dl_PointY(c1) : lastRow;
            int ok = band_PlayTileGroup(pattern, dl_PointX(c0), top, dl_PointX(c1), bottom, dl_Operand(word), clips,
                                        tiles);
            // The group may have changed the brush and the pattern word. Both return to ink, and
            // the remembered paint is cleared so that the next command selects its own even if the
            // id is the same as before.
            ropPatternWord = 0xFFFFFFFFu;
            bandBrush.kind = BRUSH_INK;
            pl.lastPaintId = -1;
            pl.lastPaintSlot = nullptr;
            if (!ok) return 0;
            break;
        }
        case DL_GLYPH:
        case DL_GLYPH_TRAPS:
        case DL_PEN_DOT:
        case DL_PEN_DOT_TRAPS:
        case DL_BOX:
        case DL_RECT:
        case DL_TRAPS:
        case DL_TRAPEZOID:
        case DL_TRIANGLE:
        case DL_RASTER:
        case DL_RASTER_TRAPS: {
            // These three keep the paint id in the operand field; the others use the smaller paint
            // field, leaving room for a low field in the same word.
            bool paintForm = code == DL_BOX || code == DL_RECT || code == DL_RASTER;
            band_PaintPrefix(paintForm ? dl_Operand(word) : dl_PaintField(word));
            band_PlayPainting(word, 0);
            break;
        }
        default:
            /* not a code of the list format: the rest cannot be read */
            return 1;
        }
        // An executor may have run out of words in the middle of its operands, so nothing after
        // this point can be read as a command.
        if (pl.reader.ended) break;
    }
    return 1;
}
