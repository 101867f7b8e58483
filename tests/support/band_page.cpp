// band_page.cpp: test pages of display-list commands and their strips.
#include "support/band_page.h"
#include "support/band_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "bandint.h"
#include "displaylist.h"
#include "font.h"
#include "job.h"

namespace xltest {

namespace {

// Solid glyph masks, kept for the life of the test process.
const GlyphRecord *SolidGlyph(uint16_t w, uint16_t h) {
    // The display list stores raw glyph addresses, so the glyphs must outlive every list that
    // names them; the static map also gives equal sizes the same address.
    static std::map<uint32_t, std::unique_ptr<uint8_t[]>> glyphs;
    // Width and height are 16 bits each, so the packed key is unique to the pair.
    uint32_t key = static_cast<uint32_t>(w) << 16 | h;
    auto it = glyphs.find(key);
    if (it == glyphs.end()) {
        uint32_t words = (w + 31u) / 32u;
        size_t size = sizeof(GlyphRecord) + static_cast<size_t>(words) * h * 4 + 4;
        auto store = std::make_unique<uint8_t[]>(size);
        std::memset(store.get(), 0, size);
        GlyphRecord *g = reinterpret_cast<GlyphRecord *>(store.get());
        g->width = w;
        g->height = h;
        // Pixels where x + r is a multiple of 3 stay clear, which leaves diagonal gaps: row 0 of a
        // 6-pixel glyph has columns 1, 2, 4 and 5 set, row 1 has 0, 1, 3 and 4.
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t x = 0; x < w; x++)
                if ((x + r) % 3 != 0) g->rows()[r * words + x / 32] |= 0x80000000u >> (x % 32);
        // Moving the unique_ptr into the map passes on ownership without moving the bytes, so the
        // glyph's address stays fixed.
        it = glyphs.emplace(key, std::move(store)).first;
    }
    return reinterpret_cast<const GlyphRecord *>(it->second.get());
}

// A glyph of random bits, kept likewise.
const GlyphRecord *RandomGlyph(uint16_t w, uint16_t h, uint32_t seed) {
    static std::map<uint64_t, std::unique_ptr<uint8_t[]>> glyphs;
    // The seed is part of the key, so two seeds at one size give two glyphs and a repeated request
    // returns the first one unchanged.
    uint64_t key = static_cast<uint64_t>(seed) << 32 | static_cast<uint32_t>(w) << 16 | h;
    auto it = glyphs.find(key);
    if (it == glyphs.end()) {
        uint32_t words = (w + 31u) / 32u;
        size_t size = sizeof(GlyphRecord) + static_cast<size_t>(words) * h * 4 + 4;
        auto store = std::make_unique<uint8_t[]>(size);
        std::memset(store.get(), 0, size);
        GlyphRecord *g = reinterpret_cast<GlyphRecord *>(store.get());
        g->width = w;
        g->height = h;
        std::mt19937 rng(seed);
        // Whole words are filled, so the bits right of column w in a row's last word are random
        // too.
        for (uint32_t i = 0; i < words * h; i++) g->rows()[i] = rng();
        it = glyphs.emplace(key, std::move(store)).first;
    }
    return reinterpret_cast<const GlyphRecord *>(it->second.get());
}

void Put(const std::vector<uint32_t> &words) {
    // ASSERT_EQ returns from the enclosing function, which is why this helper returns void and
    // reports through the test framework.
    ASSERT_EQ(scm_PutWords(words.data(), static_cast<uint32_t>(words.size())), 1);
}

}  // namespace

std::vector<PageCommand> MakeTestPage(uint32_t seed, uint32_t count, uint32_t widthPx, uint32_t bands) {
    // A single generator feeds every field, so adding, removing or reordering a draw changes all
    // later values for the same seed.
    std::mt19937 rng(seed);
    // 0xC0 is listed twice and so comes up in two of eight draws.
    const uint32_t rops[] = {0xC0, 0xC0, 0x66, 0x5A, 0x55, 0xEE, 0xE2, 0x88};
    std::vector<PageCommand> page;
    for (uint32_t i = 0; i < count; i++) {
        PageCommand c{};
        c.rop = rops[rng() % 8];
        uint32_t p = rng() % 6;
        // One command in six is white and one in six black on average; the rest take a paint id
        // from 1 to 254.
        c.paint = p == 0 ? static_cast<uint32_t>(DL_PAINT_WHITE)
                 : p == 1 ? static_cast<uint32_t>(DL_PAINT_BLACK)
                          : 1 + rng() % 254;
        c.phaseX = rng() % 3 == 0 ? rng() % 300 : 0;
        c.phaseY = rng() % 3 == 0 ? rng() % 80 : 0;
        c.kind = static_cast<int>(rng() % 3);
        // The left edge runs from -20 to widthPx - 21 and the box may be up to 400 wide, so
        // commands cross both side edges of the page.
        c.x0 = static_cast<int32_t>(rng() % widthPx) - 20;
        c.y0 = static_cast<int32_t>(rng() % (bands * 256));
        c.x1 = c.x0 + 1 + static_cast<int32_t>(rng() % 400);
        // The bottom may lie below the last band; RecordCommand limits the bands it visits for
        // that case.
        c.y1 = c.y0 + 1 + static_cast<int32_t>(rng() % (c.kind == 2 ? 60 : 300));
        page.push_back(c);
    }
    return page;
}

std::vector<PageCommand> MakeNoisyPage(uint32_t seed, uint32_t count, uint32_t widthPx, uint32_t bands) {
    std::mt19937 rng(seed);
    std::vector<PageCommand> page;
    for (uint32_t b = 0; b < bands; b++) {  // every band starts as random bits
        PageCommand c{};
        c.kind = 3;
        // For this kind x0 is a random seed rather than a position; the mask keeps it non-negative
        // in the signed field.
        c.x0 = static_cast<int32_t>(rng() & 0x7FFFFFFF);
        c.y0 = static_cast<int32_t>(b * 256);
        // The end row is exclusive, so the command stays within band b.
        c.y1 = c.y0 + 256;
        page.push_back(c);
    }
    for (uint32_t i = 0; i < count; i++) {
        PageCommand c{};
        c.rop = 0x66;
        c.paint = DL_PAINT_BLACK;
        c.kind = 0;
        c.x0 = static_cast<int32_t>(rng() % widthPx);
        c.x1 = c.x0 + 1 + static_cast<int32_t>(rng() % 8);
        c.y0 = static_cast<int32_t>(rng() % (bands * 256));
        c.y1 = c.y0 + 1 + static_cast<int32_t>(rng() % 8);
        page.push_back(c);
    }
    return page;
}

void RecordCommand(const PageCommand &c, const std::function<void(uint32_t band)> &afterEach) {
    // A segment includes its row y1, the other kinds stop before it: with y0 = 200 and y1 = 256 a
    // box stays in band 0 while a segment reaches band 1.
    int32_t lastRow = c.kind == 1 ? c.y1 : c.y1 - 1;
    uint32_t firstBand = static_cast<uint32_t>(c.y0 / 256);
    uint32_t lastBand = static_cast<uint32_t>(lastRow / 256);
    if (lastBand >= pageBandCount) lastBand = pageBandCount - 1;
    for (uint32_t b = firstBand; b <= lastBand; b++) {
        curBand = &bandTable[b];
        if (curBand->first == nullptr) {
            ASSERT_EQ(scm_NewBlock(), 1);
        }
        uint32_t ropWord = dl_RopWord(c.rop);
        // The cache holds the ROP last written to this band's list. It must change together with
        // the list, or a later command would be played with the wrong ROP. A state word counts as
        // a command of its own.
        if (ropWord != bandRopCache[b]) {
            ASSERT_EQ(scm_PutWord(ropWord), 1);
            bandRopCache[b] = ropWord;
            curBand->count++;
        }
        uint32_t phaseWord = dl_PhaseWord(c.phaseX, c.phaseY);
        // White and black paints skip the phase word and leave the cache alone, so the next gray
        // command still compares with the phase really in the list.
        if (c.paint != DL_PAINT_WHITE && c.paint != DL_PAINT_BLACK && phaseWord != bandPhaseCache[b]) {
            ASSERT_EQ(scm_PutWord(phaseWord), 1);
            bandPhaseCache[b] = phaseWord;
            curBand->count++;
        }
        if (c.kind == 3) {
            StoredBand *node = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
            ASSERT_NE(node, nullptr);
            std::memset(node, 0, sizeof(*node));
            node->rows = 256;
            node->wordsPerRow = static_cast<uint16_t>(wordsPerRow);
            node->rowWords = wordsPerRow;
            node->firstLine = static_cast<uint16_t>(b * 256);
            node->data = static_cast<uint8_t *>(mem_Alloc(wordsPerRow * 4 * 256));
            ASSERT_NE(node->data, nullptr);
            // Seeding from the command alone makes repeated recordings of it produce identical
            // band data.
            std::mt19937 bits(static_cast<uint32_t>(c.x0));
            for (uint32_t i = 0; i < wordsPerRow * 4 * 256; i++) node->data[i] = static_cast<uint8_t>(bits());
            // The node is linked before the command that names its address is written; nothing
            // here frees the node or its data.
            scm_LinkStoredBand(node);
            uint64_t a = reinterpret_cast<uintptr_t>(node);
            Put({dl_Word(DL_STORED_BAND, 0), static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32)});
        } else if (c.kind == 0) {
            Put({dl_Word(DL_BOX, c.paint), dl_PackPoint(c.x0, c.y0), dl_PackPoint(c.x1, c.y1)});
        } else if (c.kind == 1) {
            Put({dl_Word(DL_RECT, c.paint), dl_PackPoint(c.x0, c.y0), dl_PackPoint(c.x1, c.y1)});
        } else {
            uint16_t w = static_cast<uint16_t>(c.x1 - c.x0), h = static_cast<uint16_t>(c.y1 - c.y0);
            // For kind 4 phaseX serves twice, as the glyph's seed and as the phase checked above.
            const GlyphRecord *g = c.kind == 4 ? RandomGlyph(w, h, c.phaseX) : SolidGlyph(w, h);
            uint64_t a = reinterpret_cast<uintptr_t>(g);
            Put({dl_PaintClipWord(DL_GLYPH, c.paint, DL_CLIP_NONE), dl_PackPoint(c.x0, c.y0),
                 static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32)});
        }
        curBand->count++;
        curBand->cost += 10;
        // Runs once the band's words and count agree. The callback may move curBand, since the
        // loop sets it again for the next band.
        if (afterEach) afterEach(b);
    }
}

std::vector<std::vector<uint8_t>> FinishPage() {
    // Bands are reduced while the page is still in the live band table, before MoveToRecord takes
    // the chains out of it.
    for (uint32_t b = 0; b < pageBandCount; b++)
        if (scm_BandHasCommands(b)) {
            EXPECT_EQ(scm_CreateBandBitmap(b), 1) << "band " << b;
        }
    PageRecord record{};
    PageDesc desc{};
    xltest::MoveToRecord(&record, &desc);
    uint32_t bytes = wordsPerRow * 4 * 256;
    std::vector<std::vector<uint8_t>> strips;
    for (uint32_t b = 0; b < pageBandCount; b++) {
        // A band without a list keeps its zeroed strip, so strips[b] is band b even when some
        // bands are empty.
        std::vector<uint8_t> strip(bytes, 0);
        if (desc.bandState[b] == BAND_OUT_LIST) band_RenderRecordBand(&record, b, strip.data(), bytes);
        strips.push_back(std::move(strip));
    }
    scm_FreeRecordBands(&record);
    scm_ResetPage();
    return strips;
}

}  // namespace xltest
