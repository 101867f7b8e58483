// mkjobs: writes small PCL XL jobs made with the tests' job writer into a
// folder: the example job of the README and seeds for the fuzzer.
//
//   xl_mkjobs DIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/example_page.h"
#include "support/font_data.h"
#include "support/jobwriter.h"
#include "support/pattern_jobs.h"
#include "support/ttf_file.h"

using xltest::JobWriter;

namespace {

// Returns 1 on success and 0 on failure, so that main can fold the results together with &=.
int Write(const std::string &dir, const std::string &name, const std::vector<uint8_t> &bytes) {
    const std::string path = dir + "/" + name;
    // Binary mode matters: a text mode that translates line ends would alter any 0x0A byte in a
    // job.
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return 0;
    }
    // An empty vector counts as written, since fwrite then returns 0 and the size is 0 too.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first in the condition so that the file is closed even after a short write.
    // Its result counts because buffered bytes may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

/* One image at (x, y): BeginImage, one ReadImage block, EndImage. */
JobWriter &Image(JobWriter &w, int16_t x, int16_t y, uint8_t depth, uint8_t mapping, uint16_t width, uint16_t height,
                 uint16_t destWidth, uint16_t destHeight, uint8_t mode, const std::vector<uint8_t> &data) {
    // The cursor is signed because a turned page can need a negative coordinate, as the call with
    // y = -1200 does.
    w.s16xy(x, y).attr(ATTR_POINT).op(xltest::OP_SET_CURSOR);
    // In PCL XL the attributes come before the operator that uses them, each as a value followed
    // by its attribute tag. An attribute written after op() would belong to the next operator.
    w.ub(mapping).attr(ATTR_COLOR_MAPPING).ub(depth).attr(ATTR_COLOR_DEPTH).u16(width).attr(ATTR_SOURCE_WIDTH)
        .u16(height).attr(ATTR_SOURCE_HEIGHT).u16xy(destWidth, destHeight).attr(ATTR_DESTINATION_SIZE)
        .op(xltest::OP_BEGIN_IMAGE);
    w.u16(0).attr(ATTR_START_LINE).u16(height).attr(ATTR_BLOCK_HEIGHT).ub(mode).attr(ATTR_COMPRESS_MODE)
        .op(xltest::OP_READ_IMAGE).dataLong(data);
    // EndImage takes no attributes here. The writer is returned for chaining, though the callers
    // below use it as a plain statement.
    return w.op(xltest::OP_END_IMAGE);
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 if a file could not be written and 0 otherwise. A
// failed write does not stop the run, so the remaining files are still attempted.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xl_mkjobs DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code ec;
    // The error_code form does not throw. A folder that could not be made shows up below, when
    // Write fails to open its files.
    std::filesystem::create_directories(dir, ec);
    int ok = 1;

    // The example: the sample page, as a stream with its header line, the
    // way a driver writes it.
    const std::vector<uint8_t> example = xltest::MakeExamplePage().job;
    // Only this file gets the stream header. The seed made from the same bytes further down is
    // stored without it, like the other seeds.
    ok &= Write(dir, "example.pxl", xltest::WithStreamHeader(example, true));

    // Seeds: the shapes of jobs the fuzzer should start from.
    JobWriter empty;
    // The smallest job here: a session with no data source and no page.
    empty.beginSession().endSession();
    ok &= Write(dir, "seed-empty-session.bin", empty.bytes());
    JobWriter pages;
    pages.blankPages(2);
    ok &= Write(dir, "seed-two-pages.bin", pages.bytes());
    ok &= Write(dir, "seed-example.bin", example);
    JobWriter stream;
    // The stream is defined after the data source is open but before the page, and run inside the
    // page. The name "s" ties the definition to ExecStream, so both must change together.
    stream.beginSession().openDataSource();
    stream.ubArray("s").attr(ATTR_STREAM_NAME).op(xltest::OP_BEGIN_STREAM);
    // The stated length of 3 must match the three bytes that follow the operator.
    stream.u32(3).attr(ATTR_STREAM_DATA_LENGTH).op(xltest::OP_READ_STREAM).data({0x61, 0x60, 0x61});
    stream.op(xltest::OP_END_STREAM);
    stream.beginPage().ubArray("s").attr(ATTR_STREAM_NAME).op(xltest::OP_EXEC_STREAM).endPage(2);
    stream.closeDataSource().endSession();
    ok &= Write(dir, "seed-stream.bin", stream.bytes());
    JobWriter state;
    state.beginSession().openDataSource().beginPage(4, 1);
    // PushGS and PopGS enclose the state changes, so the page ends with the state it began with.
    state.op(xltest::OP_PUSH_GS).r32(45.0f).attr(ATTR_CHAR_ANGLE).op(xltest::OP_SET_CHAR_ANGLE);
    state.u16Array({10, 20, 30}).attr(ATTR_LINE_DASH_STYLE).op(xltest::OP_SET_LINE_DASH);
    state.ub(0xCC).attr(ATTR_ROP3).op(xltest::OP_SET_ROP);
    state.ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE);
    state.ubArray(std::vector<uint8_t>{255, 0, 0}).attr(ATTR_RGB_COLOR).op(xltest::OP_SET_PEN_SOURCE);
    state.op(xltest::OP_POP_GS).endPage().closeDataSource().endSession();
    ok &= Write(dir, "seed-state.bin", state.bytes());

    // Raster patterns of each persistence, run-length and indexed rows, a
    // JPEG block, selection across levels and a page boundary.
    JobWriter patterns = xltest::PatternPage();
    // The persistence also serves as the pattern's id, giving ids 0, 1 and 2 one lifetime each.
    // The selections of ids 1 and 2 below rely on this.
    for (uint8_t persistence = 0; persistence < 3; persistence++)
        xltest::DefinePattern(patterns, xltest::PatternDef{static_cast<int16_t>(persistence), persistence, 8, 8},
                              xltest::CheckerRows());
    xltest::PatternDef runs{3, 1, 16, 2, 2};
    xltest::BeginPattern(patterns, runs);
    // 0xF1 is -15 as a signed byte, which repeats the next byte 16 times. The four bytes thus
    // unpack to one 16-byte row of 0x00 and one of 0xFF, the two rows announced.
    xltest::ReadRows(patterns, 0, 2, 1, {0xF1, 0x00, 0xF1, 0xFF}).op(xltest::OP_END_RAST_PATTERN);
    // The palette has two one-byte entries, 0 and 255. It is set before the indexed pattern is
    // defined, because indexed samples mean nothing without a palette.
    patterns.ub(1).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH)
        .ubArray(std::vector<uint8_t>{0, 255}).attr(ATTR_PALETTE_DATA).op(xltest::OP_SET_COLOR_SPACE);
    xltest::PatternDef indexed{4, 2, 8, 8};
    // Set by name because the braces above stop before this field; the value 1 makes the samples
    // palette indexes.
    indexed.mapping = 1;
    xltest::DefinePattern(patterns, indexed, xltest::CheckerRows());
    // Pattern 4 was defined one graphics state level up and is selected inside this one. PopGS
    // then takes the brush back to what it was.
    patterns.op(xltest::OP_PUSH_GS);
    patterns.s16(4).attr(ATTR_PATTERN_SELECT_ID).s16xy(3, 2).attr(ATTR_PATTERN_ORIGIN).op(xltest::OP_SET_BRUSH_SOURCE);
    patterns.u16box(100, 100, 900, 700).attr(ATTR_BOUNDING_BOX).op(xltest::OP_RECTANGLE);
    // The palette was set before PushGS, so PopGS does not remove it. The color space is set again
    // without one for the drawing that follows.
    patterns.op(xltest::OP_POP_GS).ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE);
    // Pattern 1 is still on the page that defined it, and is drawn here at a new destination size
    // of 400 x 400.
    patterns.s16(1).attr(ATTR_PATTERN_SELECT_ID).u16xy(400, 400).attr(ATTR_NEW_DESTINATION_SIZE)
        .op(xltest::OP_SET_BRUSH_SOURCE);
    patterns.u16box(1000, 100, 3000, 2000).attr(ATTR_BOUNDING_BOX).op(xltest::OP_RECTANGLE);
    // A new page starts from the default graphics state, so the color space has to be set again
    // before the brush.
    patterns.endPage().beginPage().ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE);
    // Pattern 2 was defined on the first page with session persistence, so it is the one that can
    // still be selected after the page boundary. Pattern 1 lasts only for its own page.
    patterns.s16(2).attr(ATTR_PATTERN_SELECT_ID).op(xltest::OP_SET_BRUSH_SOURCE);
    patterns.u16box(100, 100, 900, 700).attr(ATTR_BOUNDING_BOX).op(xltest::OP_RECTANGLE);
    patterns.endPage().closeDataSource().endSession();
    ok &= Write(dir, "seed-patterns.bin", patterns.bytes());

    // A JPEG pattern: a 16 x 8 gray baseline frame.
    static const uint8_t jpeg[] = {
        0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10, 0x0E, 0x0D, 0x0E, 0x12,
        0x11, 0x10, 0x13, 0x18, 0x28, 0x1A, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23, 0x25, 0x1D, 0x28, 0x3A, 0x33, 0x3D,
        0x3C, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5C, 0x4E, 0x40, 0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6D, 0x51,
        0x57, 0x5F, 0x62, 0x67, 0x68, 0x67, 0x3E, 0x4D, 0x71, 0x79, 0x70, 0x64, 0x78, 0x5C, 0x65, 0x67, 0x63, 0xFF,
        0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00,
        0xFF, 0xD9};
    // PatternPage hands back a job whose page is already open, which is why this block writes only
    // the closing operators.
    JobWriter jpegPattern = xltest::PatternPage();
    // The 16 x 8 size has to agree with the JPEG frame above.
    xltest::BeginPattern(jpegPattern, xltest::PatternDef{5, 1, 16, 8, 2});
    // Compress mode 2 marks the block as JPEG. The whole file goes in as one block covering all 8
    // rows.
    xltest::ReadRows(jpegPattern, 0, 8, 2, std::vector<uint8_t>(std::begin(jpeg), std::end(jpeg)))
        .op(xltest::OP_END_RAST_PATTERN);
    // Pattern 5 has page persistence, so it must be used before this page ends.
    jpegPattern.s16(5).attr(ATTR_PATTERN_SELECT_ID).op(xltest::OP_SET_BRUSH_SOURCE);
    jpegPattern.u16box(100, 100, 900, 700).attr(ATTR_BOUNDING_BOX).op(xltest::OP_RECTANGLE);
    jpegPattern.endPage().closeDataSource().endSession();
    ok &= Write(dir, "seed-pattern-jpeg.bin", jpegPattern.bytes());

    // Images: 8-bit gray in runs crossing the row ends, scaled; 1-bit at one
    // pixel a sample, and turned a quarter; 4-bit through a palette; RGB; a
    // JPEG frame.
    JobWriter images;
    images.beginSession().openDataSource().beginPage();
    images.ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE);
    images.ub(0).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_BRUSH_SOURCE);
    // 0x81 is -127 as a signed byte and repeats 0x00 128 times, which fills 8 rows of 16. 0x1F
    // then announces 32 literal bytes, the last 2 rows. Together that is 160 bytes for 16 x 10
    // samples, drawn four times as large.
    Image(images, 100, 100, 2, 0, 16, 10, 64, 40, 1, {0x81, 0x00, 0x1F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                                      16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32});
    // A row of 64 one-bit samples takes 8 bytes, and there are 32 rows.
    std::vector<uint8_t> bits(8 * 32);
    // Each third byte is 0xF0. As 8 is not a multiple of 3, the pattern shifts from row to row:
    // bytes 0, 3 and 6 in the first, 1, 4 and 7 in the second.
    for (size_t i = 0; i < bits.size(); i++) bits[i] = static_cast<uint8_t>(i % 3 ? 0x0F : 0xF0);
    Image(images, 300, 300, 0, 0, 64, 32, 64, 32, 0, bits);
    // Rotation adds to the current page transformation, so the -90 after the next image is needed
    // to bring the later images upright again.
    images.s16(90).attr(ATTR_PAGE_ANGLE).op(xltest::OP_SET_PAGE_ROTATION);
    Image(images, 300, -1200, 0, 0, 64, 32, 64, 32, 0, bits);
    images.s16(-90).attr(ATTR_PAGE_ANGLE).op(xltest::OP_SET_PAGE_ROTATION);
    // Sixteen grays in steps of 17, one for each 4-bit value: index 4 gives 68 and index 15 gives
    // 255.
    images.ub(1).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH)
        .ubArray(std::vector<uint8_t>{0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255})
        .attr(ATTR_PALETTE_DATA).op(xltest::OP_SET_COLOR_SPACE);
    // Eight 4-bit samples make 4 bytes a row, so 4 rows take 16 bytes. 0x4B holds the indexes 4
    // and 11, which alternate the grays 68 and 187.
    Image(images, 600, 100, 1, 1, 8, 4, 32, 16, 0, std::vector<uint8_t>(16, 0x4B));
    images.ub(2).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE);
    // Four RGB pixels take 12 bytes a row, and two rows make 24. Like the other raw rows here,
    // that is a multiple of four, so PCL XL's default row padding adds nothing.
    Image(images, 800, 100, 2, 0, 4, 2, 40, 20, 0, {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Back to gray, since the JPEG frame that follows has a single gray component.
    images.ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE);
    Image(images, 900, 400, 2, 0, 16, 8, 160, 80, 2, std::vector<uint8_t>(std::begin(jpeg), std::end(jpeg)));
    images.endPage().closeDataSource().endSession();
    ok &= Write(dir, "seed-images.bin", images.bytes());

    // Scan lines: byte and 16-bit pairs, several lines a block.
    JobWriter scan = xltest::PatternPage();
    scan.ub(0).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_BRUSH_SOURCE).op(xltest::OP_BEGIN_SCAN);
    // The count of 2 must agree with the number of scan lines packed into this one data block.
    scan.u16(2).attr(ATTR_NUMBER_OF_SCAN_LINES).op(xltest::OP_SCAN_LINE_REL)
        .data({3, 10, 0, 20, 0, 2, 0, 0, 5, 3, 2, 4, 10, 0, 21, 0, 1, 0, 2, 0x10, 0, 0x40, 0});
    scan.op(xltest::OP_END_SCAN).endPage().closeDataSource().endSession();
    ok &= Write(dir, "seed-scan.bin", scan.bytes());
    // A downloaded bitmap font in a header cut in two, characters, text in it
    // and in a Line Printer font, turned and spaced.
    JobWriter text;
    text.beginSession(600, 0, 2).openDataSource().beginPage();
    const std::vector<uint8_t> header = {0, 0, 1, 21, 254, 0, 0, 255, 'B', 'R', 0, 0, 0, 4, 1, 44, 1, 44,
                                         0xFF, 0xFF, 0, 0, 0, 0};
    text.beginFontHeader("seed font");
    // The first part takes 15 of the 24 bytes and the second the other 9. Neither is a complete
    // header, so a reader has to join them in this order.
    text.readFontHeader(std::vector<uint8_t>(header.begin(), header.begin() + 15));
    text.readFontHeader(std::vector<uint8_t>(header.begin() + 15, header.end()));
    text.endFontHeader().beginChar("seed font");
    // Codes 65 and 32, the letter A and the space, are the characters that the string "A AA" below
    // needs.
    text.readChar(65, {0, 0, 0, 1, 0, 9, 0, 10, 0, 3, 0xFF, 0xC0, 0x80, 0x40, 0xFF, 0xC0});
    text.readChar(32, {0, 0, 0, 0, 0, 1, 0, 2, 0, 1, 0xC0});
    // The characters are closed with endChar before the font is selected under the name used for
    // its header.
    text.endChar().setFont("seed font", 277);
    text.textAt(300, 300, "A AA", 20);
    // PCL XL names built-in fonts with 16 characters, so the spaces inside this name must stay.
    // The 14 is the symbol set 0N: the number 0 times 32, plus 14 for the letter N.
    text.setFont("Line Printer  0N", 14, 12).textAt(300, 500, "Line Printer", 36);
    text.s16(90).attr(ATTR_PAGE_ANGLE).op(xltest::OP_SET_PAGE_ROTATION).textAt(600, 600, "turned");
    // No font of this name is defined in the job, so RemoveFont meets an unknown name.
    text.ubArray("Nothing").attr(ATTR_FONT_NAME).op(xltest::OP_REMOVE_FONT);
    // The Line Printer font is still selected, so this asks for it at 30 degrees. As it is the
    // last text on the page, a refusal here costs no other text.
    text.r32(30.0f).attr(ATTR_CHAR_ANGLE).op(xltest::OP_SET_CHAR_ANGLE).textAt(600, 900, "refused");
    text.endPage().closeDataSource().endSession();
    ok &= Write(dir, "seed-text.bin", text.bytes());

    // Scalable text: built-in fonts bold, turned and large, TextPath, and
    // TrueType downloads (small global tables, a composite glyph with its
    // components), whole, with cut global tables and with bad glyph data.
    xltest::TtfFile ttf;
    // Where this font file cannot be loaded, the three scaled seeds are left out and ok stays as
    // it was, so their absence does not change the exit status.
    if (ttf.load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
        // Wraps a glyph as TrueType character data: format 1, class 0, a big-endian size, the
        // glyph id and the glyph. The size counts itself and the id, hence the 4: a 40-byte glyph
        // gives 44.
        auto ttChar = [](uint32_t gid, const std::vector<uint8_t> &glyph) {
            std::vector<uint8_t> v{1, 0};
            xltest::PutBE16(v, static_cast<uint32_t>(4 + glyph.size()));
            xltest::PutBE16(v, gid);
            v.insert(v.end(), glyph.begin(), glyph.end());
            return v;
        };
        // Builds the same job each time, except for the global tables passed in and the damage to
        // one glyph, so the three seeds differ only there.
        auto scaled = [&](const std::vector<uint8_t> &tables, bool badGlyph) {
            JobWriter w;
            w.beginSession().openDataSource().beginPage();
            w.r32(0.05f).attr(ATTR_CHAR_BOLD_VALUE).op(xltest::OP_SET_CHAR_BOLD_VALUE);
            w.setFont("Courier         ", 277, 100).textAt(300, 300, "Bold\xA1", 60);
            // Ends the emboldening, so that only the Courier text is drawn bold.
            w.r32(0).attr(ATTR_CHAR_BOLD_VALUE).op(xltest::OP_SET_CHAR_BOLD_VALUE);
            // Nothing resets this angle, so the text drawn as paths and the downloaded font below
            // are turned too.
            w.r32(30.0f).attr(ATTR_CHAR_ANGLE).op(xltest::OP_SET_CHAR_ANGLE);
            w.setFont("CG Times        ", 14, 600).textAt(300, 1200, "W", 0);
            w.s16xy(300, 2000).attr(ATTR_POINT).op(xltest::OP_SET_CURSOR);
            // TextPath adds the characters' outlines to the current path and leaves no ink by
            // itself; PaintPath draws them.
            w.ubArray("Op").attr(ATTR_TEXT_DATA).op(xltest::OP_TEXT_PATH).op(xltest::OP_PAINT_PATH);
            std::vector<uint8_t> header = xltest::FontFixedPart(1, 256, 0, 277);
            // The null segment ends the list of segments, so it must come after the GT segment
            // with the tables.
            xltest::PutSegment(header, "GT", tables);
            xltest::PutNullSegment(header);
            w.beginFontHeader("seed truetype").readFontHeader(header).endFontHeader();
            w.beginChar("seed truetype");
            for (uint32_t u : {0x41u, 0xE9u}) {
                const uint32_t gid = ttf.glyphOf(u);
                std::vector<uint8_t> glyph = ttf.glyphData(gid);
                // Only the letter A is damaged. Byte 0 is the high byte of the contour count, so a
                // count of 2 becomes 0x4002, and byte 11 is the low byte of the first contour's
                // end point. The size test keeps both writes inside the glyph.
                if (badGlyph && u == 0x41 && glyph.size() > 12) glyph[0] = 0x40, glyph[11] = 0xFF;
                w.readChar(static_cast<uint16_t>(u), ttChar(gid, glyph));
                // Components get the code 0xFFFF because no text code selects them: the composite
                // glyph refers to them by glyph id.
                for (uint32_t c : ttf.components(gid)) w.readChar(0xFFFF, ttChar(c, ttf.glyphData(c)));
            }
            // The literal is split because a hex escape takes in all hex digits that follow it;
            // unsplit, the last A would become part of the escape.
            w.endChar().setFont("seed truetype", 277, 200).textAt(300, 3000, "A\xE9" "A", 150);
            w.s16xy(300, 3600).attr(ATTR_POINT).op(xltest::OP_SET_CURSOR);
            w.ubArray("\xE9").attr(ATTR_TEXT_DATA).op(xltest::OP_TEXT_PATH).op(xltest::OP_PAINT_PATH);
            w.endPage().closeDataSource().endSession();
            return w.bytes();
        };
        const std::vector<uint8_t> tables = ttf.globalTables({"head", "maxp"});
        ok &= Write(dir, "seed-scaled.bin", scaled(tables, false));
        // Takes the last 20 bytes off, which requires tables to hold at least that many.
        std::vector<uint8_t> cut(tables.begin(), tables.end() - 20);
        ok &= Write(dir, "seed-scaled-cut-tables.bin", scaled(cut, false));
        ok &= Write(dir, "seed-scaled-bad-glyph.bin", scaled(tables, true));
    }

    // Strokes: widths, caps, joins, miter limits, dashes with offsets, a
    // curve, a filled and stroked path, a stroked rectangle, under a scaled
    // and a turned CTM.
    JobWriter stroke;
    stroke.beginSession().openDataSource().beginPage();
    stroke.ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE);
    stroke.ub(0).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_PEN_SOURCE);
    stroke.ub(128).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_BRUSH_SOURCE);
    // One column of shapes for each style from 0 to 3: pen widths 1, 14, 27 and 40, miter limits
    // 0, 3, 6 and 9, starting at x = 300, 1300, 2300 and 3300.
    for (uint8_t style = 0; style < 4; style++) {
        stroke.u16(static_cast<uint16_t>(1 + 13 * style)).attr(ATTR_PEN_WIDTH).op(xltest::OP_SET_PEN_WIDTH);
        stroke.ub(style).attr(ATTR_LINE_CAP_STYLE).op(xltest::OP_SET_LINE_CAP);
        stroke.ub(style).attr(ATTR_LINE_JOIN_STYLE).op(xltest::OP_SET_LINE_JOIN);
        stroke.u16(static_cast<uint16_t>(style * 3)).attr(ATTR_MITER_LENGTH).op(xltest::OP_SET_MITER_LIMIT);
        // Odd styles are dashed, with offsets -30 and -90 and a dash array that includes a zero
        // and a negative length. Even styles must ask for a solid line, or style 2 would keep the
        // dashes of style 1.
        if (style & 1)
            stroke.s16Array({40, 20, 0, -5}).attr(ATTR_LINE_DASH_STYLE).s16(static_cast<int16_t>(-30 * style))
                .attr(ATTR_DASH_OFFSET).op(xltest::OP_SET_LINE_DASH);
        else
            stroke.ub(0).attr(ATTR_SOLID_LINE).op(xltest::OP_SET_LINE_DASH);
        const int16_t x = static_cast<int16_t>(300 + 1000 * style);
        stroke.op(xltest::OP_NEW_PATH).s16xy(x, 300).attr(ATTR_POINT).op(xltest::OP_SET_CURSOR);
        stroke.s16xy(static_cast<int16_t>(x + 600), 500).attr(ATTR_END_POINT).op(xltest::OP_LINE_PATH);
        stroke.s16xy(x, 900).attr(ATTR_END_POINT).op(xltest::OP_LINE_PATH);
        stroke.s16xy(static_cast<int16_t>(x + 200), 1000).attr(ATTR_CONTROL_POINT1)
            .s16xy(static_cast<int16_t>(x + 900), 1400).attr(ATTR_CONTROL_POINT2)
            .s16xy(static_cast<int16_t>(x + 100), 1600).attr(ATTR_END_POINT).op(xltest::OP_BEZIER_PATH);
        // Closing first joins the curve's end to the start point, so PaintPath strokes a join
        // there instead of two caps.
        stroke.op(xltest::OP_CLOSE_SUB_PATH).op(xltest::OP_PAINT_PATH);
        stroke.u16box(static_cast<uint16_t>(x), 2000, static_cast<uint16_t>(x + 700), 2600)
            .attr(ATTR_BOUNDING_BOX).op(xltest::OP_RECTANGLE);
    }
    // The uneven scale comes before the rotation, and the two do not commute: swapping them would
    // give another slant. The pen of style 3, 40 wide and dashed, is still in force for the line
    // below.
    stroke.r32xy(2.0f, 0.5f).attr(ATTR_PAGE_SCALE).op(xltest::OP_SET_PAGE_SCALE);
    stroke.s16(30).attr(ATTR_PAGE_ANGLE).op(xltest::OP_SET_PAGE_ROTATION);
    stroke.op(xltest::OP_NEW_PATH).s16xy(100, 3000).attr(ATTR_POINT).op(xltest::OP_SET_CURSOR);
    stroke.s16xy(1500, 3400).attr(ATTR_END_POINT).op(xltest::OP_LINE_PATH).op(xltest::OP_PAINT_PATH);
    stroke.endPage().closeDataSource().endSession();
    ok &= Write(dir, "seed-stroke.bin", stroke.bytes());
    // Clips: a triangle replaced, intersected with an ellipse, an exterior
    // clip and a rectangle clip, across PushGS/PopGS, with fills, rectangles
    // and text under them.
    JobWriter clip;
    clip.beginSession().openDataSource().beginPage();
    clip.ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE);
    // With no pen, the shapes below are only filled, so their ink shows the clip without any
    // outline.
    clip.ub(0).attr(ATTR_NULL_PEN).op(xltest::OP_SET_PEN_SOURCE);
    clip.ub(0).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_BRUSH_SOURCE);
    // Leaves a closed path and paints nothing; the caller then uses it either as a clip or as a
    // shape to fill.
    auto triangle = [&clip](int16_t x, int16_t y) {
        clip.op(xltest::OP_NEW_PATH).s16xy(x, y).attr(ATTR_POINT).op(xltest::OP_SET_CURSOR);
        clip.s16xy(static_cast<int16_t>(x + 900), static_cast<int16_t>(y + 200)).attr(ATTR_END_POINT)
            .op(xltest::OP_LINE_PATH);
        clip.s16xy(static_cast<int16_t>(x + 300), static_cast<int16_t>(y + 800)).attr(ATTR_END_POINT)
            .op(xltest::OP_LINE_PATH);
        clip.op(xltest::OP_CLOSE_SUB_PATH);
    };
    clip.op(xltest::OP_PUSH_GS);
    // The negative x puts one corner off the page to the left.
    triangle(-100, 200);
    clip.ub(0).attr(ATTR_CLIP_REGION).op(xltest::OP_SET_CLIP_REPLACE);
    clip.u16box(100, 250, 900, 700).attr(ATTR_BOUNDING_BOX).op(xltest::OP_ELLIPSE_PATH);
    clip.ub(0).attr(ATTR_CLIP_REGION).op(xltest::OP_SET_CLIP_INTERSECT);
    clip.u16box(0, 0, 1000, 1000).attr(ATTR_BOUNDING_BOX).op(xltest::OP_RECTANGLE);
    triangle(200, 100);
    // PopGS also restores the clip saved by PushGS, so the triangle and ellipse clips end here.
    clip.op(xltest::OP_PAINT_PATH).op(xltest::OP_POP_GS);
    clip.ub(1).attr(ATTR_CLIP_MODE).op(xltest::OP_SET_CLIP_MODE);
    triangle(1200, 200);
    // Region 1 keeps the outside of the triangle. The rectangle painted next encloses the triangle
    // completely, so its ink surrounds a triangular hole.
    clip.ub(1).attr(ATTR_CLIP_REGION).op(xltest::OP_SET_CLIP_REPLACE);
    clip.u16box(1100, 100, 2300, 1100).attr(ATTR_BOUNDING_BOX).op(xltest::OP_RECTANGLE);
    clip.u16box(1300, 300, 1900, 800).attr(ATTR_BOUNDING_BOX).op(xltest::OP_RECTANGLE_PATH);
    clip.ub(0).attr(ATTR_CLIP_REGION).op(xltest::OP_SET_CLIP_INTERSECT);
    // SetPathToClip makes the outline of the current clip the path, so PaintPath fills the clip's
    // own shape.
    clip.op(xltest::OP_SET_PATH_TO_CLIP).op(xltest::OP_PAINT_PATH);
    clip.u16box(100, 1200, 800, 1900).attr(ATTR_BOUNDING_BOX).ub(1).attr(ATTR_CLIP_REGION)
        .op(xltest::OP_SET_CLIP_RECTANGLE);
    // The text starts at x = 50, left of the excluded box, and runs into it at x = 100, so the
    // clip cuts through the string.
    clip.setFont("Line Printer  0N", 14, 12).textAt(50, 1500, "under an exterior clip", 36);
    clip.endPage().closeDataSource().endSession();
    ok &= Write(dir, "seed-clip.bin", clip.bytes());
    // Arcs: every arc operator, both directions, mirrored and degenerate
    // boxes, quarters and eighths.
    JobWriter arcs;
    arcs.beginSession().openDataSource().beginPage();
    arcs.ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE);
    arcs.ub(0).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_PEN_SOURCE);
    arcs.ub(100).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_BRUSH_SOURCE);
    arcs.s16box(100, 100, 500, 400).attr(ATTR_BOUNDING_BOX).op(xltest::OP_ELLIPSE);
    // The left edge is given as 4500 and the right as 600, so the box is mirrored as well as
    // large.
    arcs.s16box(4500, 100, 600, 4400).attr(ATTR_BOUNDING_BOX).op(xltest::OP_ELLIPSE);
    // Seen from the center (800, 300), the start point lies to the right and the end point
    // straight up, a quarter turn apart.
    arcs.s16box(600, 100, 1000, 500).attr(ATTR_BOUNDING_BOX).s16xy(1000, 300).attr(ATTR_START_POINT)
        .s16xy(800, 100).attr(ATTR_END_POINT).op(xltest::OP_PIE);
    // Mirrored from top to bottom. From the center (1050, 300), the end point lies 50 right and 50
    // up, an eighth of a turn from the start.
    arcs.s16box(1000, 500, 1100, 100).attr(ATTR_BOUNDING_BOX).s16xy(1100, 300).attr(ATTR_START_POINT)
        .s16xy(1100, 250).attr(ATTR_END_POINT).op(xltest::OP_CHORD);
    // The box has no height, so the ellipse collapses to a line and the two points lie outside it.
    arcs.s16box(1200, 100, 1600, 100).attr(ATTR_BOUNDING_BOX).s16xy(1, 1).attr(ATTR_START_POINT)
        .s16xy(2, 2).attr(ATTR_END_POINT).op(xltest::OP_PIE);
    arcs.s16box(100, 600, 900, 1000).attr(ATTR_BOUNDING_BOX).u16xy(200, 100).attr(ATTR_ELLIPSE_DIMENSION)
        .op(xltest::OP_ROUND_RECTANGLE);
    // The corner ellipse is as large as the box, 4800 x 4900, so the corners meet and no straight
    // sides remain.
    arcs.s16box(100, 1100, 4900, 6000).attr(ATTR_BOUNDING_BOX).u16xy(4800, 4900).attr(ATTR_ELLIPSE_DIMENSION)
        .op(xltest::OP_ROUND_RECTANGLE);
    // Unlike the pie and the chord, ArcPath only adds to the path. The close and paint that follow
    // give it ink.
    arcs.s16box(1000, 600, 1400, 900).attr(ATTR_BOUNDING_BOX).s16xy(1200, 600).attr(ATTR_START_POINT)
        .s16xy(1400, 750).attr(ATTR_END_POINT).ub(0).attr(ATTR_ARC_DIRECTION).op(xltest::OP_ARC_PATH);
    arcs.op(xltest::OP_CLOSE_SUB_PATH).op(xltest::OP_PAINT_PATH);
    arcs.endPage().closeDataSource().endSession();
    ok &= Write(dir, "seed-arcs.bin", arcs.bytes());
    return ok ? 0 : 1;
}
