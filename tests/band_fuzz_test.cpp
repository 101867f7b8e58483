// Random display lists, well formed but with any geometry, counts, ids,
// phases, ROPs and record contents, played into bands: nothing is written
// outside the band and the reader never runs past the list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "font.h"
#include "job.h"
#include "path.h"
#include "support/band_fixture.h"

namespace {

// Plays random but well-formed display lists into a bitmap with guard words on both sides and
// checks that the guards survive. Make builds a stock of glyph masks, pen dots, halftone tiles and
// clip boxes, and Command then assembles one random command whose pointers lead into that stock,
// so Make has to run first. The test records a batch of commands in one band, plays it, checks the
// guards and clears the band for the next trial. All choices come from the one generator, so the
// seed fixes the whole run.
class BandFuzz : public xltest::BandFixture {
protected:
    // XL_BAND_FUZZ_SEED picks another list for a longer run by hand
    std::mt19937 rng{std::getenv("XL_BAND_FUZZ_SEED") ? static_cast<uint32_t>(std::atoi(std::getenv("XL_BAND_FUZZ_SEED")))
                                                      : 20240601u};
    // glyphs and dots point into these inner buffers. The outer vector may grow, since moving an
    // inner vector leaves its heap buffer where it is, but resizing an inner one would leave those
    // pointers dangling.
    std::vector<std::vector<uint8_t>> store;  // masks, tiles, dots: test memory
    std::vector<GlyphRecord *> glyphs;
    std::vector<PenDot *> dots;
    std::vector<std::vector<uint32_t>> tiles;

    // A quarter of the values span the signed 16-bit range, a quarter run from -100 to 2899, and
    // half from 0 to 699. Most shapes thus land on or near the bands played, while the rest
    // exercise clipping at the extremes.
    int32_t Coord() {
        switch (rng() % 4) {
        case 0: return static_cast<int32_t>(rng() % 65536) - 32768;
        case 1: return static_cast<int32_t>(rng() % 3000) - 100;
        default: return static_cast<int32_t>(rng() % 700);
        }
    }
    uint32_t Paint() {
        switch (rng() % 5) {
        case 0: return DL_PAINT_WHITE;
        case 1: return DL_PAINT_BLACK;
        case 2: return DL_PAINT_PTR;
        // Gives ids from 255 to 4093, far more than the 300 tiles Make appends, so ids that match
        // none of them turn up as well.
        case 3: return 255 + rng() % 3839;
        default: return 1 + rng() % 254;
        }
    }
    void Make() {
        for (int i = 0; i < 12; i++) {
            // The first glyph may be up to 9000 pixels wide, the others up to 300, so rows with
            // far more words than a typical mask are tried too.
            uint16_t w = static_cast<uint16_t>(1 + rng() % (i == 0 ? 9000 : 300));
            uint16_t h = static_cast<uint16_t>(1 + rng() % 300);
            // Rows are padded to whole words: a width of 33 takes 2.
            uint32_t words = (w + 31) / 32;
            auto &mem = store.emplace_back(sizeof(GlyphRecord) + size_t(words) * h * 4 + 4);
            GlyphRecord *g = reinterpret_cast<GlyphRecord *>(mem.data());
            g->width = w;
            g->height = h;
            // The padding bits past the width are random as well, so a reader that draws them puts
            // down ink outside the glyph.
            for (uint32_t k = 0; k < words * h; k++) g->rows()[k] = rng();
            glyphs.push_back(g);
        }
        for (int i = 0; i < 6; i++) {
            uint16_t w = static_cast<uint16_t>(1 + rng() % 200), h = static_cast<uint16_t>(1 + rng() % 200);
            uint32_t words = (w + 31) / 32;
            std::vector<uint32_t> mask(words * h);
            // ANDing two random words leaves about a quarter of the bits set, which gives longer
            // runs than plain noise would.
            for (auto &m : mask) m = rng() & rng();
            auto &mem = store.emplace_back(sizeof(PenDot) + mask.size() * 4 + 64);
            PenDot *d = reinterpret_cast<PenDot *>(mem.data());
            *d = PenDot{};
            d->width = w;
            d->height = h;
            // Odd dots carry a run-coded mask and even ones a plain bitmap, so both mask forms are
            // played.
            if (i % 2) {
                d->runCoded = 1;
                // The same size as was allocated behind the PenDot header, so the encoder's limit
                // matches the memory that is there.
                uint32_t room = static_cast<uint32_t>(mask.size() * 4 + 64);
                if (!scm_EncodeBitmapRuns(w, h, mask.data(), reinterpret_cast<uint8_t *>(d->mask()), room,
                                          &d->maskBytes)) {
                    d->maskBytes = room;  // a cut stream: decoding must fail cleanly
                }
                // The last dot has its coded bytes scrambled after maskBytes is known, so the
                // decoder also meets a stream that no encoder made.
                if (i == 5)
                    for (uint32_t k = 0; k < d->maskBytes; k++)
                        reinterpret_cast<uint8_t *>(d->mask())[k] ^= static_cast<uint8_t>(rng());
            } else {
                std::memcpy(d->mask(), mask.data(), mask.size() * 4);
            }
            dots.push_back(d);
        }
        for (int i = 0; i < 300; i++) {
            int form = rng() % 3 ? HALFTONE_FORM_WORD : HALFTONE_FORM_BITS;
            int wpr = 1 + rng() % 80, rows = 1 + rng() % 40;
            // In the word form the width is exactly the row's bits. In the bits form it runs from
            // 1 to 50 more than the row holds: with 2 words, from 1 to 114 where 64 exist.
            int width = form == HALFTONE_FORM_WORD ? 32 * wpr : 1 + rng() % (32 * wpr + 50);
            // The four leading words are laid out as the HalftoneTile header that the cast below
            // reads; the pattern words follow directly.
            std::vector<uint32_t> t = {static_cast<uint32_t>(form), static_cast<uint32_t>(wpr),
                                       static_cast<uint32_t>(rows), static_cast<uint32_t>(width)};
            for (int k = 0; k < wpr * rows; k++) t.push_back(rng());
            tiles.push_back(std::move(t));
        }
        for (auto &t : tiles) ASSERT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(t.data())), 1);
        // One chunk serves as both head and tail of the registry and is filled completely, so the
        // count set below equals its capacity.
        clipBoxRegistry = clipBoxLastChunk = static_cast<ClipBoxChunk *>(mem_Alloc(sizeof(ClipBoxChunk)));
        std::memset(clipBoxRegistry, 0, sizeof(ClipBoxChunk));
        for (int i = 0; i < CLIP_CHUNK_ENTRIES; i++) {
            // Nothing orders the first pair of values against the second, so empty and inverted
            // boxes occur among the entries.
            clipBoxRegistry->entries[i] = ClipBoxEntry{static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng() % 800),
                                                       static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng() % 900)};
        }
        clipBoxCount = CLIP_CHUNK_ENTRIES;
    }
    void PushPaint(std::vector<uint32_t> &w, uint32_t paint) {
        if (paint == DL_PAINT_PTR) {
            // The operand is the address of a slot in the tile table, not of the tile itself. It
            // is taken from the second chunk of tileList, so that chunk must exist before any
            // command is made.
            HalftoneTile **slot = &tileList->link->tiles[rng() % 46];
            uint64_t a = reinterpret_cast<uintptr_t>(slot);
            w.push_back(static_cast<uint32_t>(a));
            w.push_back(static_cast<uint32_t>(a >> 32));
        }
    }
    void PushPointer(std::vector<uint32_t> &w, const void *p) {
        uint64_t a = reinterpret_cast<uintptr_t>(p);
        w.push_back(static_cast<uint32_t>(a));
        w.push_back(static_cast<uint32_t>(a >> 32));
    }
    // Returns one complete command: code word, paint pointer, clip pointer, then geometry. The
    // order matters, because the reader takes the operands one after another and a missing word
    // would shift all that follow.
    std::vector<uint32_t> Command() {
        std::vector<uint32_t> w;
        uint32_t code = rng() % 12;
        uint32_t paint = Paint();
        // A third of the commands have no clip, a third an id from 1 to 25 and a third a pointer.
        // Only the pointer form adds operand words; the id travels in the command word.
        uint32_t clip = rng() % 3 == 0 ? static_cast<uint32_t>(DL_CLIP_NONE)
                        : rng() % 2    ? 1 + rng() % 25
                                       : static_cast<uint32_t>(DL_CLIP_PTR);
        auto pushClip = [&] {
            if (clip == DL_CLIP_PTR) PushPointer(w, &clipBoxRegistry->entries[rng() % CLIP_CHUNK_ENTRIES]);
        };
        auto point = [&] { return dl_PackPoint(Coord(), Coord()); };
        switch (code) {
        case 0: w = {dl_RopWord(rng())}; break;
        case 1: w = {dl_PhaseWord(rng() % 4096, rng() % 4096)}; break;
        case 2: case 3: {
            bool glyph = code == 2;
            w = {dl_PaintClipWord(glyph ? DL_GLYPH : DL_PEN_DOT, paint, clip)};
            PushPaint(w, paint);
            pushClip();
            w.push_back(point());
            PushPointer(w, glyph ? static_cast<const void *>(glyphs[rng() % glyphs.size()])
                                 : static_cast<const void *>(dots[rng() % dots.size()]));
            break;
        }
        case 4: case 5: {
            // The record count takes the place of the clip in the command word and may be 0, which
            // makes a command without any records.
            uint32_t n = rng() % 6;
            bool glyph = code == 4;
            w = {dl_PaintClipWord(glyph ? DL_GLYPH_TRAPS : DL_PEN_DOT_TRAPS, paint, n)};
            PushPaint(w, paint);
            w.push_back(point());
            PushPointer(w, glyph ? static_cast<const void *>(glyphs[rng() % glyphs.size()])
                                 : static_cast<const void *>(dots[rng() % dots.size()]));
            for (uint32_t k = 0; k < n; k++) {
                w.push_back(rng());
                w.push_back(rng());
                // Half of the third words hold two values below 256, the number of rows in a band.
                // Wholly random words would seldom give values that small.
                w.push_back(rng() % 2 ? rng() : dl_PackPoint(rng() % 256, rng() % 256));
            }
            break;
        }
        case 6: case 7:
            w = {dl_Word(code == 6 ? DL_BOX : DL_RECT, paint)};
            PushPaint(w, paint);
            w.push_back(point());
            w.push_back(point());
            break;
        case 8: {
            uint32_t n = rng() % 5;
            w = {dl_PaintClipWord(DL_TRAPS, paint, n)};
            PushPaint(w, paint);
            // Records are five words long, and the third word of each (k % 5 == 2) gets the same
            // mix of random and small values as above.
            for (uint32_t k = 0; k < 5 * n; k++) w.push_back(k % 5 == 2 && rng() % 2 ? dl_PackPoint(rng() % 256, rng() % 256) : rng());
            break;
        }
        case 9: {
            // Each span is a full box command with its own paint, and so with its own paint
            // pointer where needed. The 64-bit span count is written low word first and must match
            // the boxes that follow.
            uint32_t spans = rng() % 5;
            w = {dl_Word(DL_IMAGE_RUNS, paint)};
            PushPaint(w, paint);
            w.push_back(spans);
            w.push_back(0);
            for (uint32_t k = 0; k < spans; k++) {
                uint32_t runPaint = Paint();
                w.push_back(dl_Word(DL_BOX, runPaint));
                PushPaint(w, runPaint);
                w.push_back(point());
                w.push_back(point());
            }
            break;
        }
        case 10:
            w = {dl_PaintClipWord(DL_TRAPEZOID, paint, clip)};
            PushPaint(w, paint);
            pushClip();
            for (int k = 0; k < 6; k++) w.push_back(rng());
            break;
        default:
            w = {dl_PaintClipWord(DL_TRIANGLE, paint, clip)};
            PushPaint(w, paint);
            pushClip();
            for (int k = 0; k < 3; k++) w.push_back(point());
            break;
        }
        return w;
    }
};

TEST_F(BandFuzz, RandomListsStayInsideTheBand) {
    // The built-in tiles come first, then Make adds its own tiles to the same list.
    scm_BuildHalftoneTiles();
    Make();
    const uint32_t guard = 64;
    for (int trial = 0; trial < 300; trial++) {
        uint32_t band = rng() % 3;
        int commands = 1 + rng() % 40;
        for (int i = 0; i < commands; i++) xltest::Record(band, Command());
        // Raises the count by 0 to 4 in about a quarter of the trials. The reader then has to stop
        // at writePos, as the count alone would lead it past the last command.
        if (rng() % 4 == 0) bandTable[band].count += rng() % 5;  // a count past the list's end
        printJobInfo.economyMode = rng() % 2;
        // The bitmap is one band of 256 rows with 64 guard words before and after it. Only the
        // middle is cleared, so a changed guard word means a write outside the band.
        std::vector<uint32_t> bitmap(wordsPerRow * 256 + 2 * guard, 0xA5A5A5A5u);
        std::fill(bitmap.begin() + guard, bitmap.end() - guard, 0);
        const BandEntry &e = bandTable[band];
        // Lists hold page rows, so the band is played with its own range: band 2 covers rows 512
        // to 767, while the bitmap pointer stands for row 512.
        int32_t first = static_cast<int32_t>(band) * 256;
        band_PlayBandList(first, first + 255, 0, static_cast<int32_t>(wordsPerRow * 32),
                          static_cast<int32_t>(wordsPerRow), e.count, e.first, bitmap.data() + guard, tileList,
                          clipBoxRegistry, e.writePos);
        // Checks both guards in one pass, from the front and from the back.
        for (uint32_t i = 0; i < guard; i++) {
            ASSERT_EQ(bitmap[i], 0xA5A5A5A5u) << "trial " << trial;
            ASSERT_EQ(bitmap[bitmap.size() - 1 - i], 0xA5A5A5A5u) << "trial " << trial;
        }
        // Empties the list so that the next trial in this band plays only its own commands.
        scm_ClearBand(&bandTable[band]);
    }
    printJobInfo.economyMode = 0;
}

}  // namespace
