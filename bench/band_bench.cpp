// band_bench.cpp: the band renderer's hot paths over whole band rows, each
// reported as a ratio to memset or memcpy of the same bytes.
//
//   build/bin/band_bench --benchmark_repetitions=5
//   (the ratios, of the medians when repeated, follow the benchmark table)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "job.h"

namespace {

// In pixels a row is 440 * 32 = 14080 bits, enough for the doubled 14032, so the last bit index of
// a row is 14079. A band comes to 440 * 4 * 256 = 450560 bytes.
constexpr uint32_t WORDS = 440;  // the widest page: 7016 pixels, doubled
constexpr uint32_t ROWS = 256;
constexpr size_t BAND_BYTES = static_cast<size_t>(WORDS) * 4 * ROWS;

// One buffer shared by the memset, memcpy, fill and painter cases, so they are compared on the
// same memory. It is zeroed on the first call only; later cases start from whatever the previous
// one left.
std::vector<uint32_t> &Band() {
    static std::vector<uint32_t> band(WORDS * ROWS);
    return band;
}

// A text-like band: rows of glyph-sized ink bursts with blank leading.
std::vector<uint8_t> TextBand() {
    std::vector<uint8_t> band(BAND_BYTES, 0);
    // The fixed seed makes every call return the same band, so the compress, decompress and output
    // cases all work on identical data.
    std::mt19937 rng(1);
    for (uint32_t r = 0; r < ROWS; r++) {
        // Of each 48 rows, 0 to 34 carry ink and 35 to 47 stay zero.
        if (r % 48 > 34) continue;
        // Ink falls in the first 14 bytes of each 24. ANDing two random values leaves a bit set
        // about one time in four, so the bursts are sparse rather than solid.
        for (uint32_t x = 0; x < WORDS * 4; x++)
            if (x % 24 < 14) band[r * WORDS * 4 + x] = static_cast<uint8_t>(rng() & rng());
    }
    return band;
}

// Call it after the timing loop, when the iteration count is final. It credits a whole band per
// iteration, even to cases that leave a few edge bits of each row alone.
void SetBytes(benchmark::State &state) { state.SetBytesProcessed(int64_t(state.iterations()) * BAND_BYTES); }

// ------------------------------------------------------------------------
// Baselines
void BM_Memset(benchmark::State &state) {
    std::vector<uint32_t> &band = Band();
    int v = 0;
    for (auto _ : state) {
        // The fill value changes on each pass, and ClobberMemory makes the compiler treat the
        // stores as observed, so no pass can be dropped as redundant.
        std::memset(band.data(), v++ & 0xFF, BAND_BYTES);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_Memset);

// The same bytes a row at a time, as a band is painted.
void BM_MemsetRows(benchmark::State &state) {
    std::vector<uint32_t> &band = Band();
    int v = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < ROWS; r++) std::memset(band.data() + r * WORDS, v & 0xFF, WORDS * 4);
        v++;
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_MemsetRows);

void BM_Memcpy(benchmark::State &state) {
    std::vector<uint32_t> &band = Band();
    std::vector<uint32_t> source(band.size(), 0x5A5A5A5Au);
    for (auto _ : state) {
        std::memcpy(band.data(), source.data(), BAND_BYTES);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_Memcpy);

// ------------------------------------------------------------------------
// Span fills over every row of a band
void FillRows(benchmark::State &state, uint32_t rop, void (*fill)(uint32_t *row, int32_t b)) {
    std::vector<uint32_t> &band = Band();
    band_SetRop(rop);
    for (auto _ : state) {
        for (uint32_t r = 0; r < ROWS; r++) fill(band.data() + r * WORDS, WORDS * 32 - 1);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
    band_SetRop(ROP_BAND_DEFAULT);
}

void BM_SolidFill(benchmark::State &state) {
    ropPatternWord = 0xFFFFFFFFu;
    FillRows(state, 0xC0, [](uint32_t *row, int32_t b) { band_RopSpanInk(row, 0, b); });
}
BENCHMARK(BM_SolidFill);

void BM_SolidFillUnaligned(benchmark::State &state) {
    ropPatternWord = 0xFFFFFFFFu;
    // Bits 3 to 14074: the span starts inside the first word and ends at bit 26 of the last, so
    // both edge words are partial on every row.
    FillRows(state, 0xC0, [](uint32_t *row, int32_t b) { band_RopSpanInk(row, 3, b - 5); });
}
BENCHMARK(BM_SolidFillUnaligned);

void BM_RopInvertFill(benchmark::State &state) {
    FillRows(state, 0x55, [](uint32_t *row, int32_t b) { band_RopSpanInk(row, 0, b); });
}
BENCHMARK(BM_RopInvertFill);

const HalftoneTile *Gray(int level) { return scm_BuiltinTile(TILE_SET_B, level); }

void BM_RopXorTileFill(benchmark::State &state) {
    const HalftoneTile *t = Gray(128);
    bandPhaseX = 0;
    FillRows(state, 0x5A, [](uint32_t *row, int32_t b) {
        const HalftoneTile *tile = Gray(128);
        // rowData() is passed without a row offset, so every band row repeats the tile's first
        // row; PaintRows is the case that steps through the tile's rows. The tile lookup runs once
        // per row and is part of the measured time.
        band_RopSpanInkTile(row, 0, b, tile->rowData(), tile->wordsPerRow);
    });
    benchmark::DoNotOptimize(t);
}
BENCHMARK(BM_RopXorTileFill);

void BM_TileFill(benchmark::State &state) {
    bandPhaseX = 0;
    FillRows(state, 0xC0, [](uint32_t *row, int32_t b) {
        const HalftoneTile *tile = Gray(128);
        band_RopSpanInkTile(row, 0, b, tile->rowData(), tile->wordsPerRow);
    });
}
BENCHMARK(BM_TileFill);

void BM_TileFillPhase(benchmark::State &state) {
    // 37 is one whole word plus 5 bits, so the tile is out of step with the word boundaries. The
    // phase is global and goes back to 0 after the run.
    bandPhaseX = 37;
    FillRows(state, 0xC0, [](uint32_t *row, int32_t b) {
        const HalftoneTile *tile = Gray(128);
        band_RopSpanInkTile(row, 0, b, tile->rowData(), tile->wordsPerRow);
    });
    bandPhaseX = 0;
}
BENCHMARK(BM_TileFillPhase);

void BM_TileBitsFill(benchmark::State &state) {
    // Ten words hold 320 bits, enough for the 300 passed below. As 300 is 9 words and 12 bits, the
    // repeat does not fall on a word boundary. Static storage lets the captureless lambda use the
    // vector.
    static std::vector<uint32_t> row(10, 0xF0F00F0Fu);
    bandPhaseX = 0;
    FillRows(state, 0xC0, [](uint32_t *r, int32_t b) { band_RopSpanInkTileBits(r, 0, b, row.data(), 300); });
}
BENCHMARK(BM_TileBitsFill);

void BM_ShiftedSourceFill(benchmark::State &state) {
    // The two extra words, with the pointer passed as data() + 1, leave one readable word on
    // either side of the row's 440.
    static std::vector<uint32_t> source(WORDS + 2, 0x3C3C3C3Cu);
    ropPatternWord = 0xFFFFFFFFu;
    FillRows(state, 0xE2,
             [](uint32_t *row, int32_t b) { band_RopSpanShifted(row, 6, b, 6, source.data() + 1, 0, 0); });
}
BENCHMARK(BM_ShiftedSourceFill);

// Brush spans through the painter, as the band player paints areas: a span
// of random length on every row, the tile row following the line.
void PaintRows(benchmark::State &state, uint32_t rop, int level, int32_t maxSpan) {
    std::vector<uint32_t> &band = Band();
    band_SetRop(rop);
    bandPhaseX = 0;
    bandPlayer.words = WORDS;
    const HalftoneTile *tile = Gray(level);
    BandBrush brush{BRUSH_TILE, tile->form, tile->wordsPerRow, tile->rows, tile->width, tile->rowData(), 0};
    std::mt19937 rng(5);
    std::vector<std::pair<int32_t, int32_t>> spans(ROWS);
    uint64_t bits = 0;
    for (auto &sp : spans) {
        // maxSpan must be above 0 and below 14080, or a modulus here becomes zero or wraps. With
        // 600, a start is at most 13479 and an end at most 13479 + 599 = 14078, inside the row.
        // With 14079 every start is 0 and only the length varies.
        const int32_t a = static_cast<int32_t>(rng() % (WORDS * 32 - maxSpan));
        sp = {a, a + static_cast<int32_t>(rng() % maxSpan)};
        // Both ends are inclusive, hence the + 1. The sum gives the throughput figure the bits
        // really painted instead of the whole band.
        bits += sp.second - sp.first + 1;
    }
    // The brush is a local, so another run may place a different one at the same address. The
    // painter is therefore told to forget once per run, after the rop and phase are set and before
    // the first span.
    band_ForgetBrushPainter();
    for (auto _ : state) {
        for (uint32_t r = 0; r < ROWS; r++) {
            const uint32_t *row = tile->rowData() + (r % tile->rows) * tile->wordsPerRow;
            // The pointer is to the word holding the span's first bit, while the bit positions
            // stay relative to the row: a start of 600 gives word 18, and 600 is still what is
            // passed.
            band_PaintBrushSpan(&brush, band.data() + r * WORDS + spans[r].first / 32, spans[r].first, spans[r].second, row);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * static_cast<int64_t>(bits / 8));
    band_SetRop(ROP_BAND_DEFAULT);
    bandPlayer.words = 0;
}

void BM_PainterTileFillWide(benchmark::State &state) { PaintRows(state, 0xC0, 128, WORDS * 32 - 1); }
BENCHMARK(BM_PainterTileFillWide);
void BM_PainterTileFillShort(benchmark::State &state) { PaintRows(state, 0xC0, 128, 600); }
BENCHMARK(BM_PainterTileFillShort);
void BM_PainterRopXorTileFillShort(benchmark::State &state) { PaintRows(state, 0x5A, 128, 600); }
BENCHMARK(BM_PainterRopXorTileFillShort);

// ------------------------------------------------------------------------
// Raster codec and output step
void Compress(benchmark::State &state, const std::vector<uint8_t> &band) {
    std::vector<uint8_t> out(BAND_BYTES);
    uint32_t n = 0;
    for (auto _ : state) {
        // The output limit is one byte less than the input, so a stream that fits is always
        // smaller than the raw band.
        n = scm_CompressRaster(out.data(), BAND_BYTES - 1, band.data(), BAND_BYTES, 1);
        benchmark::DoNotOptimize(n);
    }
    state.counters["stream%"] = 100.0 * n / BAND_BYTES;
    SetBytes(state);
}

void Decompress(benchmark::State &state, const std::vector<uint8_t> &band, bool swapped) {
    std::vector<uint8_t> stream(BAND_BYTES), out(BAND_BYTES);
    // The stream is made once, untimed, and both the plain and the swapped decoder read this same
    // stream.
    uint32_t n = scm_CompressRaster(stream.data(), BAND_BYTES - 1, band.data(), BAND_BYTES, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(swapped ? scm_DecompressRasterSwapped(out.data(), BAND_BYTES, stream.data(), n)
                                         : scm_DecompressRaster(out.data(), BAND_BYTES, stream.data(), n));
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// A band of halftoned gray with paper around it, as a page of gray shapes
// leaves it: the coder's literal stretches.
std::vector<uint8_t> HalftoneBand() {
    std::vector<uint8_t> band(BAND_BYTES, 0);
    const HalftoneTile *t = Gray(90);
    for (uint32_t r = 0; r < ROWS; r++)
        for (uint32_t w = 40; w < WORDS - 40; w++) {
            // The tile column comes from the absolute word index, so the pattern is anchored to
            // the left edge of the row and not to the 40-word margin.
            uint32_t word = t->rowData()[(r % t->rows) * t->wordsPerRow + w % t->wordsPerRow];
            std::memcpy(band.data() + (r * WORDS + w) * 4, &word, 4);
        }
    return band;
}

void BM_CompressTextBand(benchmark::State &state) { Compress(state, TextBand()); }
BENCHMARK(BM_CompressTextBand);
void BM_CompressBlankBand(benchmark::State &state) { Compress(state, std::vector<uint8_t>(BAND_BYTES, 0)); }
BENCHMARK(BM_CompressBlankBand);
void BM_CompressHalftoneBand(benchmark::State &state) { Compress(state, HalftoneBand()); }
BENCHMARK(BM_CompressHalftoneBand);
void BM_DecompressTextBand(benchmark::State &state) { Decompress(state, TextBand(), false); }
BENCHMARK(BM_DecompressTextBand);
void BM_DecompressHalftoneBand(benchmark::State &state) { Decompress(state, HalftoneBand(), false); }
BENCHMARK(BM_DecompressHalftoneBand);
void BM_DecompressSwappedHalftoneBand(benchmark::State &state) { Decompress(state, HalftoneBand(), true); }
BENCHMARK(BM_DecompressSwappedHalftoneBand);

void BM_OutputStep(benchmark::State &state) {
    // one stored text band in a page record, pasted and turned big-endian
    mem_InitPool();
    scm_InitBandTable();
    scm_InitJob();
    // Set after the init calls, so nothing those calls store can replace these values.
    wordsPerRow = WORDS;
    pageBandCount = 1;
    std::vector<uint8_t> band = TextBand(), area(BAND_BYTES);
    uint32_t n = scm_CompressRaster(area.data(), BAND_BYTES - 1, band.data(), BAND_BYTES, 1);
    StoredBand *node = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
    // Fields not assigned below must read as zero, whatever the pool memory held.
    std::memset(node, 0, sizeof(*node));
    node->rows = ROWS;
    node->wordsPerRow = WORDS;
    node->rowWords = WORDS;
    node->data = static_cast<uint8_t *>(mem_Alloc(n));
    std::memcpy(node->data, area.data(), n);
    node->compressedSize = n;
    scm_LinkStoredBand(node);
    curBand = &bandTable[0];
    scm_NewBlock();
    // Widening to 64 bits first keeps the shift by 32 valid for any pointer size. The command is
    // its opcode word, then the low and the high half of the address: 0x00007F1234567890 is stored
    // as 0x34567890, 0x00007F12.
    uint64_t a = reinterpret_cast<uintptr_t>(node);
    uint32_t words[3] = {dl_Word(DL_STORED_BAND, 0), static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32)};
    scm_PutWords(words, 3);
    curBand->count = 1;
    PageRecord record{};
    // From here the band is reached through the record, which is rendered again on every iteration
    // and so is freed only after the loop.
    scm_MovePageToRecord(&record);
    std::vector<uint8_t> buffer(BAND_BUFFER_SIZE);
    for (auto _ : state) {
        band_RenderRecordBand(&record, 0, buffer.data(), BAND_BUFFER_SIZE);
        benchmark::ClobberMemory();
    }
    scm_FreeRecordBands(&record);
    SetBytes(state);
}
BENCHMARK(BM_OutputStep);

// ------------------------------------------------------------------------
// The ratios: every case against memcpy (the fills against memset too).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps one time per benchmark function. A plain run is stored only if the name is new, and a
    // median overwrites it, so five repetitions end with the median whichever arrives first. Other
    // aggregates, such as the standard deviation, are skipped because they are not typical times.
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            /* with repetitions the median stands for the benchmark */
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Iteration && times_.count(name)) continue;
            times_[name] = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Ratios divide one time by another, so all cases must report in the same time unit, and a
        // benchmark filter has to keep the three baselines. A case at 25 against a memcpy at 10
        // prints 2.50; lower is faster.
        double set = times_["BM_Memset"], rows = times_["BM_MemsetRows"], copy = times_["BM_Memcpy"];
        std::printf("\nratio to the baseline over %zu bytes (1.0 = as fast):\n", BAND_BYTES);
        for (const auto &[name, t] : times_) {
            if (name == "BM_Memset" || name == "BM_Memcpy" || name == "BM_MemsetRows") continue;
            // Tested before "Fill" because the painter names contain both words, and their partial
            // spans are not comparable with a full memset.
            if (name.find("Painter") != std::string::npos)
                std::printf("  %-32s %6.2f x memcpy of the band (its spans cover part of it)\n", name.c_str(),
                            t / copy);
            else if (name.find("Fill") != std::string::npos)
                std::printf("  %-32s %6.2f x memcpy, %6.2f x memset of the band, %6.2f x memset row by row\n",
                            name.c_str(), t / copy, t / set, t / rows);
            else
                std::printf("  %-32s %6.2f x memcpy\n", name.c_str(), t / copy);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Calls ReportRuns as results arrive and Finalize at the end, which is what puts the ratios
    // after the table.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
