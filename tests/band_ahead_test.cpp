// Bands played, coded and decoded ahead on worker threads: a page prints the
// same strips with the renderer's thread alone and with workers, whatever
// mix of bands it has (boxes, text of built-in, downloaded and scaled fonts,
// images and JPEG frames, patterns, pen dots, clip regions, stored bands)
// and whatever memory the job is given, with the same use of the pool all
// along, and no worker is left when a job ends, however it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bandahead.h"
#include "bandint.h"
#include "bandplaylog.h"
#include "displaylist.h"
#include "image.h"
#include "kernel.h"
#include "kernint.h"
#include "support/band_fixture.h"
#include "support/band_page.h"
#include "support/harness.h"
#include "support/font_data.h"
#include "support/img_job.h"
#include "support/jobwriter.h"
#include "support/jpeg_files.h"
#include "support/pattern_jobs.h"
#include "support/ttf_file.h"

namespace {

using xltest::ImageSpec;
using xltest::JobOptions;
using xltest::JobRun;
using xltest::JobWriter;
using namespace xltest;

// Sets the pool's thread count for one scope, and back to the default.
struct Threads {
    explicit Threads(uint32_t n) { band_SetAheadThreads(n); }
    ~Threads() { band_SetAheadThreads(0); }
};

void Gray(JobWriter &w, uint8_t level) { w.ub(level).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE); }

void Box(JobWriter &w, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    w.u16box(x0, y0, x1, y1).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
}

// Letter pages whose bands differ: gray and black boxes in every band (the
// workers' kind), and in some bands text, an image and a second ROP, whose
// bands the renderer's thread plays itself.
std::vector<uint8_t> MixedPages(int pages) {
    JobWriter w;
    w.beginSession().openDataSource();
    for (int p = 0; p < pages; p++) {
        w.beginPage();
        w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
        for (int k = 0; k < 26; k++) {
            Gray(w, static_cast<uint8_t>((37 * k + 50 * p) % 256));
            const uint16_t y = static_cast<uint16_t>(250 * k + 20);
            const uint16_t x = static_cast<uint16_t>(100 + (131 * k) % 3000);
            Box(w, x, y, static_cast<uint16_t>(x + 1500), static_cast<uint16_t>(y + 180));
            Box(w, static_cast<uint16_t>(x + 700), static_cast<uint16_t>(y + 90), static_cast<uint16_t>(x + 2100),
                static_cast<uint16_t>(y + 400));
        }
        Gray(w, 0);
        w.setFont("Courier         ", 277, 200);
        w.textAt(300, 900, "Bands ahead");
        std::vector<uint8_t> rows(64 * 48);
        for (size_t i = 0; i < rows.size(); i++) rows[i] = static_cast<uint8_t>((i * 7 + i / 64 * 13) & 0xFF);
        PlaceImage(w, 600, 2000, ImageSpec{2, 0, 64, 48, 640, 480}, rows);
        w.ub(0x66).attr(ATTR_ROP3).op(OP_SET_ROP);
        Gray(w, 90);
        Box(w, 200, 4000, 4000, 4700);
        w.endPage();
    }
    return w.closeDataSource().endSession().bytes();
}

// What a run printed: the strips and the error, as a comparable text.
std::string Printed(const JobRun &run) {
    std::string out = run.hasError ? std::string("error ") + (run.error.name ? run.error.name : "?") : "no error";
    for (const RecCall &c : run.calls) {
        out += "\n";
        out += c.name;
        if (std::string(c.name) == "ZOutputStrip")
            out += " " + std::to_string(c.firstLine) + " " + std::to_string(c.lines) + " " +
                   std::to_string(c.stripHash);
    }
    return out;
}

JobRun RunWith(uint32_t threads, const std::vector<uint8_t> &job, const JobOptions &options = JobOptions()) {
    Threads t(threads);
    return xltest::RunJob(job, options);
}

// Strips of a run with ink in them: their hash is not a blank strip's.
uint64_t Inked(const JobRun &run) {
    static const JobRun blank = xltest::RunJob(JobWriter().blankPages(1).bytes());
    const std::vector<RecCall> blankStrips = blank.callsOf(REC_ZOUTPUTSTRIP);
    uint64_t n = 0;
    for (const RecCall &c : run.callsOf(REC_ZOUTPUTSTRIP))
        n += std::none_of(blankStrips.begin(), blankStrips.end(),
                          [&c](const RecCall &b) { return b.stripHash == c.stripHash; });
    return n;
}

// ------------------------------------------------------------------------
// Document pages: what the bands of real documents hold, each kind on its
// own and all together.
enum Part : uint32_t {
    TEXT = 1,         // built-in fonts: small, large and bold
    BITMAP_FONT = 2,  // a downloaded bitmap font
    SCALED_FONT = 4,  // a downloaded TrueType font, large and small
    IMAGES = 8,       // scaled gray images, one wide enough to be coded strip by strip
    JPEG = 16,        // a JPEG frame
    PATTERNS = 32,    // a raster pattern with its tile made ahead, and one rendered for each band
    PEN_DOTS = 64,    // wide round strokes
    CLIP_REGION = 128,  // a triangle clip over text, an image, strokes and a pattern
    ALL = 255,
};

void Line(JobWriter &w, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    w.op(OP_NEW_PATH).s16xy(x0, y0).attr(ATTR_POINT).op(OP_SET_CURSOR);
    w.s16xy(x1, y1).attr(ATTR_END_POINT).op(OP_LINE_PATH).op(OP_PAINT_PATH);
}

void Text(JobWriter &w, int p) {
    Gray(w, 0);
    w.setFont("Courier         ", 277, 40);
    for (int k = 0; k < 40; k++)
        w.textAt(static_cast<int16_t>(200 + 30 * p), static_cast<int16_t>(150 + 160 * k),
                 "Bands ahead: glyphs on the workers " + std::to_string(k + p));
    w.setFont("CG Times        ", 14, 400).textAt(300, static_cast<int16_t>(2300 + 200 * p), "Wg", 0);
    w.r32(0.05f).attr(ATTR_CHAR_BOLD_VALUE).op(OP_SET_CHAR_BOLD_VALUE);
    w.setFont("Courier         ", 277, 100).textAt(2000, 3000, "Bold", 60);
    w.r32(0).attr(ATTR_CHAR_BOLD_VALUE).op(OP_SET_CHAR_BOLD_VALUE);
}

void BitmapFont(JobWriter &w, int p) {
    if (p == 0) {
        w.beginFontHeader("ahead bitmap").readFontHeader(BitmapFontHeader(300)).endFontHeader();
        w.beginChar("ahead bitmap");
        for (uint16_t code = 65; code < 75; code++)
            w.readChar(code, BitmapCharData(0, 40, static_cast<uint16_t>(30 + code % 7), 48,
                                            PatternRows(static_cast<uint16_t>(30 + code % 7), 48)));
        w.endChar();
    }
    Gray(w, 0);
    w.setFont("ahead bitmap", 277, 60);
    for (int k = 0; k < 12; k++)
        w.textAt(static_cast<int16_t>(2600 + 10 * p), static_cast<int16_t>(300 + 500 * k), "ABCDEFGHIJ", 70);
}

void ScaledFont(JobWriter &w, int p) {
    static TtfFile ttf;
    static const bool loaded = ttf.load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!loaded) return;
    if (p == 0) {
        std::vector<uint8_t> header = FontFixedPart(1, 256, 0, 277);
        PutSegment(header, "GT", ttf.globalTables({"head", "maxp"}));
        PutNullSegment(header);
        w.beginFontHeader("ahead truetype").readFontHeader(header).endFontHeader().beginChar("ahead truetype");
        for (uint32_t u : {0x41u, 0x42u, 0x65u, 0x67u, 0xE9u}) {
            const uint32_t gid = ttf.glyphOf(u);
            auto put = [&w](uint16_t code, uint32_t id, const std::vector<uint8_t> &glyph) {
                std::vector<uint8_t> v{1, 0};
                PutBE16(v, static_cast<uint32_t>(4 + glyph.size()));
                PutBE16(v, id);
                v.insert(v.end(), glyph.begin(), glyph.end());
                w.readChar(code, v);
            };
            put(static_cast<uint16_t>(u), gid, ttf.glyphData(gid));
            for (uint32_t c : ttf.components(gid)) put(0xFFFF, c, ttf.glyphData(c));
        }
        w.endChar();
    }
    Gray(w, 0);
    w.setFont("ahead truetype", 277, 700).textAt(400, static_cast<int16_t>(3800 + 100 * p), "Ag\xE9", 500);
    w.setFont("ahead truetype", 277, 50);
    for (int k = 0; k < 10; k++) w.textAt(400, static_cast<int16_t>(4800 + 110 * k), "BeAgBeAg", 40);
}

std::vector<uint8_t> GrayRows(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < rows.size(); i++)
        rows[i] = static_cast<uint8_t>((i * 7 + (i / width) * 13 + seed * 31) & 0xFF);
    return rows;
}

void Images(JobWriter &w, int p) {
    PlaceImage(w, 300, 600, ImageSpec{2, 0, 64, 48, 1200, 900}, GrayRows(64, 48, p));
    // wider than 80 strip words: each strip is coded as soon as it is done
    PlaceImage(w, 100, 1700, ImageSpec{2, 0, 96, 40, 4600, 1400}, GrayRows(96, 40, p + 1));
}

void Jpeg(JobWriter &w, int p) {
    JpegSpec desc;
    desc.width = desc.height = 64;
    const std::vector<uint8_t> file = EncodeJpeg(desc, PhotoPixels(64, 64, 1, static_cast<uint32_t>(p + 1)));
    w.s16xy(1500, 3300).attr(ATTR_POINT).op(OP_SET_CURSOR);
    BeginImage(w, ImageSpec{2, 0, 64, 64, 1800, 1800});
    ReadImage(w, 0, 64, 2, file);
    w.op(OP_END_IMAGE);
}

void Patterns(JobWriter &w, int) {
    DefinePattern(w, CheckerDef(7), CheckerRows());
    SelectPattern(w, 7);
    Box(w, 100, 5200, 2500, 6000);
    // a destination size whose tile is rendered band by band
    w.s16(7).attr(ATTR_PATTERN_SELECT_ID).u16xy(900, 900).attr(ATTR_NEW_DESTINATION_SIZE).op(OP_SET_BRUSH_SOURCE);
    Box(w, 2600, 3900, 4800, 4090);
    Gray(w, 0);
}

void PenDots(JobWriter &w, int p) {
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_PEN_SOURCE);
    w.ub(1).attr(ATTR_LINE_CAP_STYLE).op(OP_SET_LINE_CAP);
    w.ub(1).attr(ATTR_LINE_JOIN_STYLE).op(OP_SET_LINE_JOIN);
    for (uint16_t width : {24, 90, 420}) {
        w.u16(width).attr(ATTR_PEN_WIDTH).op(OP_SET_PEN_WIDTH);
        const int16_t x = static_cast<int16_t>(300 + 3 * width + 20 * p);
        Line(w, x, 200, static_cast<int16_t>(x + 900), 2600);
        Line(w, static_cast<int16_t>(x + 900), 2600, static_cast<int16_t>(x + 100), 6200);
    }
    w.ub(0).attr(ATTR_NULL_PEN).op(OP_SET_PEN_SOURCE);
}

void ClipRegion(JobWriter &w, int p) {
    w.op(OP_PUSH_GS).op(OP_NEW_PATH).s16xy(200, 100).attr(ATTR_POINT).op(OP_SET_CURSOR);
    w.s16xy(4800, static_cast<int16_t>(900 + 100 * p)).attr(ATTR_END_POINT).op(OP_LINE_PATH);
    w.s16xy(1200, 6300).attr(ATTR_END_POINT).op(OP_LINE_PATH).op(OP_CLOSE_SUB_PATH);
    w.ub(0).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_REPLACE);
    Gray(w, 0);
    w.setFont("Courier         ", 277, 60);
    for (int k = 0; k < 20; k++) w.textAt(250, static_cast<int16_t>(300 + 290 * k), "clipped glyphs, clipped glyphs");
    PlaceImage(w, 1000, 1000, ImageSpec{2, 0, 64, 48, 1600, 1200}, GrayRows(64, 48, p + 2));
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_PEN_SOURCE).u16(70).attr(ATTR_PEN_WIDTH).op(OP_SET_PEN_WIDTH);
    Line(w, 300, 3000, 4000, 3400);
    w.ub(0).attr(ATTR_NULL_PEN).op(OP_SET_PEN_SOURCE);
    DefinePattern(w, CheckerDef(8), CheckerRows());
    SelectPattern(w, 8);
    Box(w, 300, 4000, 3000, 4700);
    w.op(OP_POP_GS);
    Gray(w, 0);
}

std::vector<uint8_t> DocumentPages(uint32_t parts, int pages) {
    JobWriter w;
    w.beginSession().openDataSource();
    for (int p = 0; p < pages; p++) {
        w.beginPage();
        w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
        w.ub(0).attr(ATTR_NULL_PEN).op(OP_SET_PEN_SOURCE);
        if (parts & TEXT) Text(w, p);
        if (parts & BITMAP_FONT) BitmapFont(w, p);
        if (parts & SCALED_FONT) ScaledFont(w, p);
        if (parts & IMAGES) Images(w, p);
        if (parts & JPEG) Jpeg(w, p);
        if (parts & PATTERNS) Patterns(w, p);
        if (parts & PEN_DOTS) PenDots(w, p);
        if (parts & CLIP_REGION) ClipRegion(w, p);
        w.endPage();
    }
    return w.closeDataSource().endSession().bytes();
}

// A run on the callback road whose budget is cut by `cut` bytes at its first
// read of job data (the record's head comes before the job's pool), with the
// budget left at every read after it: two runs that take and give back the
// same blocks in the same order leave the same trace.
struct Traced {
    JobRun run;
    std::vector<int32_t> budgets;
};

Traced RunTraced(uint32_t threads, const std::vector<uint8_t> &job, int32_t cut) {
    Traced t;
    JobOptions options;
    options.callbackRoad = true;
    options.firstBuffer = 64;
    options.readPiece = 128;
    bool first = true;
    options.onRead = [&](size_t served) {
        if (served <= PJI_CALLBACK_HEAD_SIZE) return;
        if (first) memBudget -= cut;
        first = false;
        t.budgets.push_back(memBudget);
    };
    t.run = RunWith(threads, job, options);
    return t;
}

TEST(BandAhead, MixedBandsPrintTheSameStripsWithAndWithoutWorkers) {
    const std::vector<uint8_t> job = MixedPages(2);
    const JobRun alone = RunWith(1, job);
    ASSERT_FALSE(alone.hasError) << alone.error.name;
    ASSERT_EQ(alone.count("ZOutputStrip"), 2 * 26);
    const uint64_t before = band_AheadItemsWorked();
    const JobRun workers = RunWith(5, job);
    const uint64_t worked = band_AheadItemsWorked() - before;
    EXPECT_EQ(Printed(workers), Printed(alone));
    // every band of both pages is decoded ahead, and most are played ahead
    EXPECT_GT(worked, 2u * 26 + 2 * 20) << "the workers took part";
    EXPECT_EQ(workers.poolBlocksLeft, alone.poolBlocksLeft);
}

// Each kind of document band, and all of them together, over two pages: the
// workers print the same strips and leave the same budget at every read,
// and they play most bands (the bands of the second pattern, whose tile is
// rendered band by band, are the renderer's thread's).
TEST(BandAhead, DocumentBandsPrintTheSameWithAndWithoutWorkers) {
    const struct {
        const char *what;
        uint32_t parts;
    } cases[] = {{"text", TEXT},          {"bitmap font", BITMAP_FONT}, {"scaled font", SCALED_FONT},
                 {"images", IMAGES},      {"jpeg", JPEG},               {"patterns", PATTERNS},
                 {"pen dots", PEN_DOTS},  {"clip region", CLIP_REGION}, {"all", ALL}};
    for (const auto &c : cases) {
        const std::vector<uint8_t> job = DocumentPages(c.parts, 2);
        const Traced alone = RunTraced(1, job, 0);
        ASSERT_FALSE(alone.run.hasError) << c.what << ": " << alone.run.error.name;
        const uint64_t before = band_AheadItemsWorked();
        const Traced workers = RunTraced(5, job, 0);
        const uint64_t worked = band_AheadItemsWorked() - before;
        EXPECT_EQ(Printed(workers.run), Printed(alone.run)) << c.what;
        EXPECT_TRUE(workers.budgets == alone.budgets) << c.what << ": the pool was used otherwise";
        EXPECT_EQ(workers.run.poolBlocksLeft, alone.run.poolBlocksLeft) << c.what;
        // each band that has ink is decoded ahead and most are played ahead
        const uint64_t inked = Inked(alone.run);
        EXPECT_GT(inked, 4u) << c.what;
        EXPECT_GE(worked, inked + inked * 2 / 3) << c.what;
    }
}

// The document page of every kind under budgets from far too small to
// enough: each ends the same with and without workers, error and strips,
// and uses the pool the same way up to its end.
TEST(BandAhead, DocumentUnderEveryBudgetEndsTheSameWithAndWithoutWorkers) {
    const std::vector<uint8_t> job = DocumentPages(ALL, 1);
    int failed = 0, whole = 0;
    // the page needs about 4 MB: finer steps where it is reduced short of memory
    for (int32_t budget = 200000; budget <= 4600000; budget += budget < 3000000 ? 400000 : 40000) {
        const int32_t cut = MEM_BUDGET - budget;
        const Traced alone = RunTraced(1, job, cut);
        const Traced workers = RunTraced(5, job, cut);
        EXPECT_EQ(Printed(workers.run), Printed(alone.run)) << "budget " << budget;
        EXPECT_TRUE(workers.budgets == alone.budgets) << "budget " << budget << ": the pool was used otherwise";
        EXPECT_EQ(workers.run.poolBlocksLeft, alone.run.poolBlocksLeft) << "budget " << budget;
        (alone.run.hasError ? failed : whole)++;
    }
    EXPECT_GT(failed, 0) << "some budgets are too small";
    EXPECT_GT(whole, 0) << "some are enough";
}

// A page of boxes, segments, glyphs and stored bands, and of noisy bands
// that do not code, flattened under every budget from none to enough: with
// workers the same pool calls come in the same order, so each budget leaves
// the same outcome, the same budget and the same strips.
class BandAheadBudget : public xltest::BandFixture {};

struct Flattened {
    int result = 0;
    int32_t memFailed = 0;
    int32_t used = 0;  // budget the flatten took
    std::vector<std::vector<uint8_t>> strips;
    bool operator==(const Flattened &) const = default;
};

// The page as recorded, flattened with `budget` left and then finished.
Flattened FlattenRecorded(uint32_t threads, int32_t budget) {
    Flattened got;
    const int32_t saved = memBudget;
    memBudget = budget;
    {
        Threads t(threads);
        got.result = scm_FlattenBands(0, pageBandCount - 1);
    }
    got.used = budget - memBudget;
    memBudget = saved - got.used;
    got.memFailed = pageMemFailed;
    pageMemFailed = 0;
    got.strips = xltest::FinishPage();
    return got;
}

Flattened FlattenUnder(uint32_t threads, int32_t budget, const std::vector<xltest::PageCommand> &page) {
    scm_BuildHalftoneTiles();
    for (const auto &c : page) xltest::RecordCommand(c);
    return FlattenRecorded(threads, budget);
}

TEST_F(BandAheadBudget, EveryBudgetEndsTheSameWithAndWithoutWorkers) {
    SetPage(2400, 12);
    std::vector<xltest::PageCommand> page = xltest::MakeTestPage(11, 300, 2400, 12);
    for (const auto &c : xltest::MakeNoisyPage(5, 40, 2400, 3)) page.push_back(c);
    const uint64_t before = band_AheadItemsWorked();
    int failed = 0, whole = 0;
    for (int32_t budget = 0; budget <= 3000000; budget += 60000) {
        const Flattened alone = FlattenUnder(1, budget, page);
        const Flattened workers = FlattenUnder(5, budget, page);
        EXPECT_TRUE(workers == alone) << "budget " << budget << ": result " << workers.result << " vs "
                                      << alone.result << ", used " << workers.used << " vs " << alone.used;
        (alone.result ? whole : failed)++;
    }
    EXPECT_GT(failed, 0) << "some budgets are too small";
    EXPECT_GT(whole, 0) << "some are enough";
    EXPECT_GT(band_AheadItemsWorked() - before, 50u) << "the workers took part";
}

// A strip kept raw, that the reclaim codes when its band's bitmap is first
// refused: the worker pasted the raw rows and asked for nothing, but the band
// as it stands now needs a block to unpack the strip, which one thread asks
// for and is refused. With workers the band is then played again here, and
// fails the same way.
TEST_F(BandAheadBudget, AStripTheReclaimCodesAtItsBandsBitmapFailsAsWithOneThread) {
    SetPage(2400, 2);
    scm_AllocSessionBuffer();
    ASSERT_TRUE(codecBufferReady);
    const uint64_t before = band_AheadItemsWorked();
    auto flatten = [&](uint32_t threads) {
        StoredBand *node = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
        EXPECT_NE(node, nullptr);
        std::memset(node, 0, sizeof(*node));
        node->kind = STORED_KIND_STRIP;
        node->x = 100;
        node->wordsPerRow = 1000;
        node->firstLine = 10;
        node->rows = 200;
        const uint32_t bytes = static_cast<uint32_t>(scm_StoredRawBytes(node));
        node->data = static_cast<uint8_t *>(mem_Alloc(bytes));
        EXPECT_NE(node->data, nullptr);
        for (uint32_t i = 0; i < bytes; i++) node->data[i] = (i / 4) % 3 == 0 ? 0xF0 : 0;
        scm_LinkStoredBand(node);
        Record(0, Cat({{dl_Word(DL_RASTER, DL_PAINT_BLACK)}, Ptr(node)}));
        Record(1, {dl_Word(DL_BOX, DL_PAINT_BLACK), dl_PackPoint(0, 0), dl_PackPoint(40, 40)});
        // short of the bitmap by less than the strip gives back when coded,
        // and short of the unpacked strip after the bitmap
        const int32_t bitmap = static_cast<int32_t>(mem_BlockCost(wordsPerRow * 4 * DL_BAND_LINES));
        const int32_t budget = bitmap - 20000;
        EXPECT_GT(budget + static_cast<int32_t>(mem_BlockCost(bytes)) - 2000, bitmap);
        return FlattenRecorded(threads, budget);
    };
    const Flattened alone = flatten(1);
    EXPECT_EQ(alone.result, 0) << "one thread is refused the unpacked strip";
    const Flattened workers = flatten(5);
    EXPECT_GT(band_AheadItemsWorked() - before, 0u) << "the workers played the band";
    EXPECT_TRUE(workers == alone) << "result " << workers.result << " vs " << alone.result << ", used "
                                  << workers.used << " vs " << alone.used;
}

// The pool calls and page changes of a play as a worker notes them, made on
// the renderer's thread: all, in order, when the budget covers the play's
// peak; none when it might not (the renderer then plays the band itself);
// and when a block the budget covered is refused all the same, the page
// fails and every free is still made.
class BandPlayCalls : public xltest::BandFixture {};

TEST_F(BandPlayCalls, NotedCallsAreMadeInOrderOrNoneAreMade) {
    const struct {
        const char *what;
        bool understated;  // the log claims no peak: the budget is not asked
        int32_t budgetOver; // the budget left, over the play's true peak
        int result;
    } cases[] = {{"covered", false, 0, 1}, {"not covered", false, -1, 0}, {"refused all the same", true, -1, -1}};
    for (const auto &c : cases) {
        StoredBand *node = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
        ASSERT_NE(node, nullptr);
        std::memset(node, 0, sizeof(*node));
        node->data = static_cast<uint8_t *>(mem_Alloc(600));
        node->compressedSize = 600; /* a stream: the reclaim leaves it as it is */
        scm_LinkStoredBand(node);
        RealizedPattern pattern{};
        pattern.useCount = 3;
        BandPlayLog log;
        bandPlayLog = &log;
        void *a = band_PlayAlloc(5000);
        void *b = band_PlayAlloc(300);
        band_PlayFree(a);
        band_PlayUnlinkNode(node);
        band_PlayFreeNode(node);
        band_PlayCountDown(&pattern);
        band_PlayFree(b);
        bandPlayLog = nullptr;
        ASSERT_FALSE(log.refused);
        ASSERT_EQ(log.events.size(), 6u);
        const int64_t peak = mem_BlockCost(5000) + mem_BlockCost(300);
        EXPECT_EQ(log.peakCost, peak);
        EXPECT_EQ(storedBands, node) << "a worker changes nothing of the page";
        EXPECT_EQ(pattern.useCount, 3);
        if (c.understated) log.peakCost = 0;

        const int32_t saved = memBudget;
        const int32_t limit = static_cast<int32_t>(peak) + c.budgetOver;
        memBudget = limit;
        const int64_t live = mem_LiveBlocks();
        const int result = band_MakePlayCalls(&log);
        const int32_t gained = memBudget - limit;
        memBudget = saved + gained;
        EXPECT_EQ(result, c.result) << c.what;
        const bool made = result != 0;
        EXPECT_EQ(storedBands == nullptr, made) << c.what << ": the node freed";
        EXPECT_EQ(pattern.useCount, made ? 2 : 3) << c.what;
        EXPECT_EQ(mem_LiveBlocks(), made ? live - 2 : live) << c.what << ": the scratch given back";
        EXPECT_EQ(gained, made ? static_cast<int32_t>(mem_BlockCost(600) + mem_BlockCost(sizeof(StoredBand))) : 0)
            << c.what;
        EXPECT_EQ(pageMemFailed, result < 0 ? 1 : 0) << c.what;
        pageMemFailed = 0;
        memFailed = 0;
        if (!made) {
            scm_UnlinkStoredBand(node);
            scm_FreeStoredBand(node);
        }
    }
}

// However a job ends, its end stops the workers: a job cut off in the middle
// of a page, one whose printer output fails, one with a bad operator after
// drawing, and a whole one.
TEST(BandAhead, NoWorkerOutlivesItsJob) {
    const std::vector<uint8_t> whole = MixedPages(2);
    std::vector<uint8_t> cutOff(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 3 / 4));
    JobWriter bad;
    bad.beginSession().beginPage();
    bad.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    Gray(bad, 128);
    for (int k = 0; k < 20; k++) Box(bad, 100, static_cast<uint16_t>(300 * k), 3000, static_cast<uint16_t>(300 * k + 200));
    bad.op(OP_END_SESSION);
    JobOptions failing;
    failing.callbackRoad = true;
    failing.failWritesFrom = 3;
    const struct {
        const char *what;
        std::vector<uint8_t> job;
        JobOptions options;
    } cases[] = {{"whole", whole, {}}, {"cut off", cutOff, {}}, {"bad operator", bad.bytes(), {}},
                 {"failing writes", whole, failing}};
    for (const auto &c : cases) {
        const JobRun run = RunWith(5, c.job, c.options);
        EXPECT_EQ(band_AheadThreadsAlive(), 0u) << c.what;
        EXPECT_EQ(run.poolBlocksLeft, 0) << c.what;
    }
}

}  // namespace
