// example_page.cpp: the sample page of examples/example.pxl, laid out in two
// columns under a title: a text section across the page, then caps and
// joins, a dashed curve and a clipped shape, an image and a pattern, each
// under its heading. Every value is worked out in integers, so the job is
// the same on every machine.
#include "support/example_page.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/font_data.h"
#include "support/jobwriter.h"
#include "support/pattern_jobs.h"

namespace xltest {

namespace {

// Builds one PCL XL job as bytes, together with a list of page rectangles and the share of ink
// expected in each. MakeExamplePage passes one Page through the section functions in order; its
// JobWriter collects the operators and its items collect the rectangles. Pen, brush, dash, font
// and line styles are graphics state that carries from one section to the next, so the order of
// calls matters and sections undo the dash, cap and join settings they change. Coordinates are at
// 600 to the inch, y grows downwards, and text is placed by its baseline.
constexpr int16_t LEFT = 450, RIGHT = 4650;   // the page's margins
constexpr int16_t COLUMN2 = 2650;             // the right column's left edge
constexpr int16_t SAMPLE_X = 1650;            // text samples right of their labels

/* ------------------------------------------------------------------------
** Fonts, with the advance widths of characters 32 to 126 (in thousandths of
** the em) that a driver takes from the font's metrics and sends as
** XSpacingData: the widths of the faces the built-in fonts are drawn with.
*/
using Widths = std::array<uint16_t, 95>;
// Entry i belongs to character 32 + i, so 'A' (65) is entry 33, 667 thousandths of the em. Text
// relies on this offset.
constexpr Widths SANS = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778,
    722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278,
    278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};
constexpr Widths SANS_BOLD = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667, 611, 778,
    722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333,
    278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,
    611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};
constexpr Widths SERIF = {
    250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278, 500, 500, 500, 500,
    500, 500, 500, 500, 500, 500, 278, 278, 564, 564, 564, 444, 921, 722, 667, 667, 722, 611, 556, 722,
    722, 333, 389, 722, 611, 889, 722, 722, 556, 722, 667, 556, 611, 722, 722, 944, 722, 722, 611, 333,
    278, 333, 469, 500, 333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500, 278, 778, 500, 500,
    500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444, 480, 200, 480, 541};
// One width for all 95 characters. The lambda runs at compile time, so the table is a constant
// like the others.
constexpr Widths MONO = [] {
    Widths w{};
    for (uint16_t &x : w) x = 600;
    return w;
}();

// Pairs a font's name in the job with the table that Text measures it by. The two must belong
// together, or the advances sent will not fit the glyphs drawn.
struct Font {
    std::string name;
    const Widths *widths;
};
// The built-in names are padded with spaces to 16 characters, with the style in the last two, and
// the padding is part of the name.
const Font LABEL_FONT{"Arial           ", &SANS};
const Font HEADING_FONT{"Arial         Bd", &SANS_BOLD};
const Font TITLE_FONT{"Univers       Bd", &SANS_BOLD};
const Font BODY_FONT{"Univers       Md", &SANS};
const Font SERIF_FONT{"CG Times        ", &SERIF};
const Font MONO_FONT{"Courier         ", &MONO};
const std::string LINE_PRINTER = "Line Printer  0N";
constexpr int LINE_PRINTER_ADVANCE = 36;      // 16.67 characters an inch
const std::string DOWNLOADED_FONT = "Sample 5x7";
constexpr uint16_t LATIN1 = 14;               // symbol set 0N
constexpr uint32_t LABEL_SIZE = 75, HEADING_SIZE = 100;

/* ------------------------------------------------------------------------
** The downloaded font: a 5 x 7 pixel face, each pixel drawn 4 x 4 at 300
** dots per inch. Rows top first, bit 4 the left column.
*/
constexpr int FACE_SCALE = 4;
// Five columns and a blank one, 4 dots each, doubled from 300 to 600 dots per inch: 48 pixels.
constexpr int FACE_ADVANCE = 6 * FACE_SCALE * 2;  // device pixels a character
struct FaceGlyph {
    char code;
    std::array<uint8_t, 7> rows;
};
// These are all the characters the downloaded font has: capitals, digits, comma, period, hyphen
// and space. Text set in it must keep to them.
constexpr FaceGlyph FACE[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
};

/* A glyph's character data: 20 x 28 pixels, three bytes a row. */
std::vector<uint8_t> FaceChar(const FaceGlyph &g) {
    constexpr uint16_t W = 5 * FACE_SCALE, H = 7 * FACE_SCALE;
    // 20 pixels need 3 bytes, so the last 4 bits of every row are padding and stay 0.
    constexpr uint32_t ROW_BYTES = (W + 7) / 8;
    std::vector<uint8_t> rows(ROW_BYTES * H, 0);
    // Walks the enlarged pixels and looks up the face pixel that covers each one. Output column 9
    // is face column 9 / 4 = 2, read from bit 4 - 2 = 2, and lands in byte 1 under mask 0x40.
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++)
            if (g.rows[static_cast<size_t>(r / FACE_SCALE)] >> (4 - c / FACE_SCALE) & 1)
                rows[r * ROW_BYTES + c / 8] |= static_cast<uint8_t>(0x80u >> (c % 8));
    return BitmapCharData(0, H, W, H, rows);
}

/* ------------------------------------------------------------------------
** The image: a shaded ball in front of a ramp, 192 x 120 gray samples.
** Shading in integers: the surface normal scaled by 256, a light from the
** upper left and a highlight (the normal's dot product with the half-way
** vector raised to the 16th power by squaring).
*/
constexpr uint16_t IMAGE_W = 192, IMAGE_H = 120;

// The root rounded down, found by counting up: 10 gives 3. Zero and negative values give 0.
// Callers pass at most 65536, so the loop ends by 256 and the products stay small.
int32_t ISqrt(int32_t v) {
    if (v <= 0) return 0;
    int32_t r = 0;
    while ((r + 1) * (r + 1) <= v) r++;
    return r;
}

std::vector<uint8_t> BallImage() {
    std::vector<uint8_t> px(static_cast<size_t>(IMAGE_W) * IMAGE_H);
    constexpr int32_t CX = 96, CY = 60, RADIUS = 50;
    constexpr int32_t LX = -110, LY = -140, LZ = 180;  // light, about 256 long
    constexpr int32_t HX = -55, HY = -70, HZ = 240;    // half-way vector
    for (int32_t y = 0; y < IMAGE_H; y++)
        for (int32_t x = 0; x < IMAGE_W; x++) {
            // Falls from 235 at the top left to 235 - 149 - 39 = 47 at the bottom right; the
            // division comes last to keep precision.
            int32_t v = 235 - x * 150 / IMAGE_W - y * 40 / IMAGE_H;  // the ramp behind
            // Offsets from the centre in units where the radius is 256: 25 pixels to the right
            // gives dx = 128.
            const int32_t dx = (x - CX) * 256 / RADIUS, dy = (y - CY) * 256 / RADIUS;
            // What is left of 256 squared for the depth component. It is positive just inside the
            // ball, so it also decides between ball and background.
            const int32_t rest = 256 * 256 - dx * dx - dy * dy;
            if (rest > 0) {
                const int32_t dz = ISqrt(rest);
                // The dot product of two vectors scaled by 256 is divided by 256 once to return to
                // that scale. At the ball's centre dx and dy are 0 and dz is 256, so diffuse is
                // 180.
                int32_t diffuse = (dx * LX + dy * LY + dz * LZ) / 256;  // 0 .. 256
                if (diffuse < 0) diffuse = 0;
                int32_t h = (dx * HX + dy * HY + dz * HZ) / 256;
                // Must come before the squaring, which would turn a negative value into a false
                // highlight on the side facing away.
                if (h < 0) h = 0;
                // Dividing after each squaring keeps 256 standing for 1. The centre goes 240, 225,
                // 197, 151, 89.
                for (int i = 0; i < 4; i++) h = h * h / 256;  // h^16
                // Ambient, diffuse and highlight parts; the centre comes to 25 + 119 + 20 = 164.
                v = 25 + diffuse * 170 / 256 + h * 60 / 256;
            } else {
                // the shadow on the floor: an ellipse under the ball
                const int32_t sx = x - (CX + 8), sy = y - (CY + RADIUS - 4);
                // The ellipse equation is multiplied out by both squared radii, so the test needs
                // no division and loses nothing to rounding.
                constexpr int32_t RX = 62, RY = 12;
                if (sx * sx * RY * RY + sy * sy * RX * RX < RX * RX * RY * RY) v -= 70;
            }
            // Clamped before narrowing, as the cast alone would wrap a value outside 0 to 255.
            px[static_cast<size_t>(y) * IMAGE_W + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    return px;
}

/* The pattern: bricks, 32 x 16 one-bit cells (1 is paper), mortar two cells
** wide, each course shifted by half a brick. */
std::vector<uint8_t> BrickRows() {
    std::vector<uint8_t> rows;
    for (int y = 0; y < 16; y++) {
        uint32_t bits = 0;
        // Rows 0, 1, 8 and 9 are the horizontal mortar, all paper.
        if (y % 8 < 2) {
            bits = 0xFFFFFFFFu;
        } else {
            // The upright joint covers columns 0 and 1 in the upper course and 16 and 17 in the
            // lower one, where 0xC0000000 >> 16 is 0x0000C000.
            const int joint = y < 8 ? 0 : 16;
            bits = (0xC0000000u >> joint);
        }
        // Highest byte first, so that bit 31 becomes the leftmost cell; 16 rows of 4 bytes make
        // 64.
        for (int k = 3; k >= 0; k--) rows.push_back(static_cast<uint8_t>(bits >> (8 * k)));
    }
    return rows;
}

/* ------------------------------------------------------------------------
** The page.
*/
class Page {
public:
    JobWriter w;
    std::vector<ExampleItem> items;

    // Notes a rectangle and its ink limits and writes nothing to the job, so the numbers have to
    // be changed by hand whenever the drawing moves.
    void Item(const std::string &name, int32_t x0, int32_t y0, int32_t x1, int32_t y1, double leastInk,
              double mostInk) {
        items.push_back(ExampleItem{name, x0, y0, x1, y1, leastInk, mostInk});
    }
    // Setting a gray level replaces the whole source, so on the brush it also ends a null brush or
    // a pattern.
    void Gray(uint8_t level, bool pen) {
        w.ub(level).attr(ATTR_GRAY_LEVEL).op(pen ? OP_SET_PEN_SOURCE : OP_SET_BRUSH_SOURCE);
    }
    // Painting a path both fills and strokes it; with a null brush only the stroke is left.
    void NullBrush() { w.ub(0).attr(ATTR_NULL_BRUSH).op(OP_SET_BRUSH_SOURCE); }
    void PenWidth(uint16_t width) { w.u16(width).attr(ATTR_PEN_WIDTH).op(OP_SET_PEN_WIDTH); }
    void Solid() { w.ub(0).attr(ATTR_SOLID_LINE).op(OP_SET_LINE_DASH); }
    void MoveTo(int16_t x, int16_t y) { w.s16xy(x, y).attr(ATTR_POINT).op(OP_SET_CURSOR); }
    void LineTo(int16_t x, int16_t y) { w.s16xy(x, y).attr(ATTR_END_POINT).op(OP_LINE_PATH); }
    // Draws with the pen source, width, cap and dash in force, and leaves the brush null for
    // whatever comes next.
    void Line(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
        NullBrush();
        // Starts afresh, so that no earlier path is painted again along with this segment.
        w.op(OP_NEW_PATH);
        MoveTo(x0, y0);
        LineTo(x1, y1);
        w.op(OP_PAINT_PATH);
    }
    // Text at (x, y) in a black brush, each character moved on by its
    // advance (the font's width at the size, times the horizontal scale)
    // rounded so that the rounding does not add up. The width in pixels.
    int32_t Text(int16_t x, int16_t y, const std::string &text, const Font &font, uint32_t size,
                 uint32_t scalePercent = 100) {
        std::vector<uint16_t> advances;
        uint64_t sum = 0;
        int32_t placed = 0;
        for (char c : text) {
            const uint8_t code = static_cast<uint8_t>(c);
            // Characters outside 32 to 126 have no table entry and advance by 0.
            const uint32_t em = code >= 32 && code < 127 ? (*font.widths)[code - 32u] : 0u;
            // The running total is in 1/100000 pixel: thousandths of the em times a percentage.
            sum += static_cast<uint64_t>(em) * size * scalePercent;
            // Rounds the position, not the advance. Three 'i' (222) at size 75 end at 16.65, 33.3
            // and 49.95, placed at 17, 33 and 50, so the advances are 17, 16 and 17; rounding them
            // singly would give 51.
            const int32_t at = static_cast<int32_t>((sum + 50000) / 100000);
            advances.push_back(static_cast<uint16_t>(at - placed));
            placed = at;
        }
        // The brush may still be null after a Line or hold a pattern, so it is set to black before
        // any text.
        Gray(0, false);
        w.s16xy(x, y).attr(ATTR_POINT).op(OP_SET_CURSOR);
        // The spacing array has one entry for each character of the text, including those that
        // advance by 0.
        w.ubArray(text).attr(ATTR_TEXT_DATA).u16Array(advances).attr(ATTR_X_SPACING_DATA).op(OP_TEXT);
        return placed;
    }
    // Text in a font with one advance for every character.
    int32_t FixedText(int16_t x, int16_t y, const std::string &text, int advance) {
        Gray(0, false);
        w.textAt(x, y, text, advance);
        return advance * static_cast<int32_t>(text.size());
    }
    // Selects the font in the job only. Text takes its widths from its own arguments, so it must
    // be given the same font and size.
    void SetFont(const Font &font, uint32_t size) { w.setFont(font.name, LATIN1, static_cast<float>(size)); }
    // Leaves the label font selected, so a sample's own font has to be set after its label. The
    // rectangle runs from 55 above the baseline down to it, and its width is the measured one.
    int32_t Label(int16_t x, int16_t y, const std::string &text) {
        SetFont(LABEL_FONT, LABEL_SIZE);
        const int32_t width = Text(x, y, text, LABEL_FONT, LABEL_SIZE);
        Item("label " + text, x, y - 55, x + width, y, 0.1, 0.4);
        return width;
    }
    // Like Label, this changes the font and leaves a black brush behind.
    void Heading(int16_t x, int16_t y, const std::string &text) {
        SetFont(HEADING_FONT, HEADING_SIZE);
        const int32_t width = Text(x, y, text, HEADING_FONT, HEADING_SIZE);
        Item("heading " + text, x, y - 72, x + width, y, 0.18, 0.6);
    }
};

void Title(Page &p) {
    p.SetFont(TITLE_FONT, 200);
    const int32_t title = p.Text(LEFT, 640, "xlrender sample page", TITLE_FONT, 200);
    p.Item("title", LEFT, 500, LEFT + title, 645, 0.2, 0.6);
    p.Label(LEFT, 780, "A PCL XL job rendered into 1-bit bands at 600 dots per inch. Each item is named by the "
                       "label beside it.");
    p.PenWidth(6);
    p.Line(LEFT, 880, RIGHT, 880);
}

/* Text: a built-in scalable font, a Line Printer font, a downloaded font,
** and the character attributes on a scalable font. */
void TextSection(Page &p) {
    p.Heading(LEFT, 1060, "Text");
    const int16_t rows[4] = {1250, 1430, 1610, 1800};
    p.Label(LEFT, rows[0], "Built-in scalable font");
    p.SetFont(SERIF_FONT, 150);
    int32_t width = p.Text(SAMPLE_X, rows[0], "CG Times: Sphinx of black quartz, judge my vow.", SERIF_FONT, 150);
    p.Item("scalable font", SAMPLE_X, rows[0] - 105, SAMPLE_X + width, rows[0] + 5, 0.1, 0.35);

    p.Label(LEFT, rows[1], "Line Printer font");
    // Set through the writer directly, since this font has one fixed advance and no width table
    // here.
    p.w.setFont(LINE_PRINTER, LATIN1, 100);
    width = p.FixedText(SAMPLE_X, rows[1], "Line Printer 0N: ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789",
                        LINE_PRINTER_ADVANCE);
    p.Item("line printer font", SAMPLE_X, rows[1] - 55, SAMPLE_X + width, rows[1] + 5, 0.1, 0.35);

    p.Label(LEFT, rows[2], "Downloaded bitmap font");
    const std::vector<uint8_t> header = BitmapFontHeader(300);
    // The header comes first, then the characters, then the selection of the font, as each step
    // refers to what the one before defined.
    p.w.beginFontHeader(DOWNLOADED_FONT).readFontHeader(header).endFontHeader();
    p.w.beginChar(DOWNLOADED_FONT);
    for (const FaceGlyph &g : FACE) p.w.readChar(static_cast<uint8_t>(g.code), FaceChar(g));
    p.w.endChar();
    p.w.setFont(DOWNLOADED_FONT, 277, 100);
    width = p.FixedText(SAMPLE_X, rows[2], "DOWNLOADED 5X7 PIXEL FONT, 300 DPI", FACE_ADVANCE);
    // The glyphs are 7 rows of 4 dots at 300 per inch, 56 pixels high at 600, which is the height
    // of this rectangle.
    p.Item("downloaded font", SAMPLE_X, rows[2] - 56, SAMPLE_X + width, rows[2], 0.15, 0.45);

    p.Label(LEFT, rows[3], "Bold, wide, narrow");
    int16_t x = SAMPLE_X;
    // The push keeps the attribute from reaching later text. The pop also brings back the label's
    // font, which is why the body font is set again inside every pair.
    p.w.op(OP_PUSH_GS).r32(0.04f).attr(ATTR_CHAR_BOLD_VALUE).op(OP_SET_CHAR_BOLD_VALUE);
    p.SetFont(BODY_FONT, 150);
    x = static_cast<int16_t>(x + p.Text(x, rows[3], "Emboldened", BODY_FONT, 150) + 150);
    p.w.op(OP_POP_GS).op(OP_PUSH_GS).r32xy(1.6f, 1).attr(ATTR_CHAR_SCALE).op(OP_SET_CHAR_SCALE);
    p.SetFont(BODY_FONT, 150);
    // The scale widens the glyphs, but the advances are sent explicitly and so must be widened
    // too: 1.6 here goes with 160 in Text, and 0.6 below with 60.
    x = static_cast<int16_t>(x + p.Text(x, rows[3], "Wide", BODY_FONT, 150, 160) + 150);
    p.w.op(OP_POP_GS).op(OP_PUSH_GS).r32xy(0.6f, 1).attr(ATTR_CHAR_SCALE).op(OP_SET_CHAR_SCALE);
    p.SetFont(BODY_FONT, 150);
    // No gap is added after the last word, so x is the right end of the whole sample.
    x = static_cast<int16_t>(x + p.Text(x, rows[3], "Narrow", BODY_FONT, 150, 60));
    p.w.op(OP_POP_GS);
    p.Item("character attributes", SAMPLE_X, rows[3] - 105, x, rows[3] + 5, 0.15, 0.5);
}

/* Caps and joins: the stroke in gray, its path in a thin black line over it. */
void CapsAndJoins(Page &p) {
    p.Heading(LEFT, 2080, "Line caps: butt, round, square");
    const char *caps[3] = {"Butt", "Round", "Square"};
    for (int i = 0; i < 3; i++) {
        const int16_t y = static_cast<int16_t>(2300 + 220 * i);
        p.Label(LEFT, static_cast<int16_t>(y + 25), caps[i]);
        // The loop index is the style's value: 0 butt, 1 round, 2 square.
        p.w.ub(static_cast<uint8_t>(i)).attr(ATTR_LINE_CAP_STYLE).op(OP_SET_LINE_CAP);
        p.Gray(150, true);
        p.PenWidth(100);
        p.Line(1050, y, 2250, y);
        // The thin line comes second, because later paint covers earlier paint. It shows where the
        // path ends and how far the cap goes beyond it.
        p.Gray(0, true);
        p.PenWidth(6);
        p.Line(1050, y, 2250, y);
    }
    // Round and square caps reach half the pen width, 50, past the ends at 1050 and 2250, which
    // gives 1000 and 2300.
    p.Item("line caps", 1000, 2250, 2300, 2790, 0.1, 0.35);
    // Back to butt caps, so that the join samples differ in their joins alone.
    p.w.ub(0).attr(ATTR_LINE_CAP_STYLE).op(OP_SET_LINE_CAP);

    p.Heading(COLUMN2, 2080, "Line joins: miter, round, bevel");
    const char *joins[3] = {"Miter", "Round", "Bevel"};
    for (int i = 0; i < 3; i++) {
        const int16_t x = static_cast<int16_t>(COLUMN2 + 150 + 680 * i);
        p.w.ub(static_cast<uint8_t>(i)).attr(ATTR_LINE_JOIN_STYLE).op(OP_SET_LINE_JOIN);
        // Pass 0 strokes the wide gray line, pass 1 the thin black path over it.
        for (int pass = 0; pass < 2; pass++) {
            p.Gray(pass ? 0 : 150, true);
            p.PenWidth(pass ? 6 : 100);
            // Needed in the loop: the Label of the previous sample left a black brush, which would
            // fill the open angle as a triangle.
            p.NullBrush();
            p.w.op(OP_NEW_PATH);
            p.MoveTo(x, 2750);
            p.LineTo(static_cast<int16_t>(x + 230), 2330);
            p.LineTo(static_cast<int16_t>(x + 460), 2750);
            p.w.op(OP_PAINT_PATH);
        }
        p.Label(static_cast<int16_t>(x + 140), 2900, joins[i]);
    }
    p.Item("line joins", COLUMN2 + 100, 2250, RIGHT - 60, 2800, 0.05, 0.2);
    p.w.ub(0).attr(ATTR_LINE_JOIN_STYLE).op(OP_SET_LINE_JOIN);
}

/* A dashed curve with round caps; a star filled even-odd inside a circle
** clip, its whole outline dashed after the clip is gone. */
void DashAndClip(Page &p) {
    p.Heading(LEFT, 3180, "A dashed curve, round caps");
    p.Gray(0, true);
    p.PenWidth(28);
    // Has to follow Heading, whose text set a black brush that would fill the area under the
    // curve.
    p.NullBrush();
    p.w.ub(1).attr(ATTR_LINE_CAP_STYLE).op(OP_SET_LINE_CAP);
    // Lengths alternate between drawn and skipped. Round caps on a 28-wide pen add 14 at both
    // ends, so the dash of 10 shows as 38 and the gaps of 70 as 42.
    p.w.s16Array({140, 70, 10, 70}).attr(ATTR_LINE_DASH_STYLE).op(OP_SET_LINE_DASH);
    p.w.op(OP_NEW_PATH);
    p.MoveTo(600, 4250);
    p.w.s16xy(1000, 3000).attr(ATTR_CONTROL_POINT1).s16xy(1700, 4900).attr(ATTR_CONTROL_POINT2)
        .s16xy(2300, 3500).attr(ATTR_END_POINT).op(OP_BEZIER_PATH);
    p.w.op(OP_PAINT_PATH);
    // The dash and cap would otherwise carry over into the star's outline.
    p.Solid();
    p.w.ub(0).attr(ATTR_LINE_CAP_STYLE).op(OP_SET_LINE_CAP);
    p.Item("dashed curve", 600, 3500, 2300, 4300, 0.015, 0.07);

    p.Heading(COLUMN2, 3180, "Filled even-odd, clipped to a circle");
    constexpr int16_t CX = 3650, CY = 3900;
    // The star's points: radius 620, every second of ten points round.
    static const int16_t star[5][2] = {{0, -620}, {364, 502}, {-590, -192}, {590, -192}, {-364, 502}};
    // Writes the path without painting it, because it is needed twice and the circle replaces the
    // current path in between. Joining every second point makes the sides cross, so the even-odd
    // rule leaves the middle unfilled.
    auto starPath = [&p] {
        p.w.op(OP_NEW_PATH);
        p.MoveTo(static_cast<int16_t>(CX + star[0][0]), static_cast<int16_t>(CY + star[0][1]));
        for (int i = 1; i < 5; i++) p.LineTo(static_cast<int16_t>(CX + star[i][0]), static_cast<int16_t>(CY + star[i][1]));
        p.w.op(OP_CLOSE_SUB_PATH);
    };
    // Holds the clip, fill mode, gray brush and pen width set below, so one pop removes them
    // together.
    p.w.op(OP_PUSH_GS);
    p.w.op(OP_NEW_PATH).s16box(CX - 480, CY - 480, CX + 480, CY + 480).attr(ATTR_BOUNDING_BOX).op(OP_ELLIPSE_PATH);
    // Turns the circle just built into the clip. Its radius is 480 and the star's is 620, so the
    // points of the star are cut off.
    p.w.ub(0).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_REPLACE);
    p.w.ub(1).attr(ATTR_FILL_MODE).op(OP_SET_FILL_MODE);
    p.Gray(90, false);
    p.Gray(0, true);
    p.PenWidth(14);
    starPath();
    p.w.op(OP_PAINT_PATH);
    p.w.op(OP_POP_GS);
    // The pop brought back the heading's black brush; without this line the whole star would be
    // filled.
    p.NullBrush();
    p.PenWidth(4);
    p.w.s16Array({30, 30}).attr(ATTR_LINE_DASH_STYLE).op(OP_SET_LINE_DASH);
    starPath();
    p.w.op(OP_PAINT_PATH);
    p.w.s16Array({8, 24}).attr(ATTR_LINE_DASH_STYLE).op(OP_SET_LINE_DASH);  // the clip, dotted
    p.w.op(OP_NEW_PATH).s16box(CX - 480, CY - 480, CX + 480, CY + 480).attr(ATTR_BOUNDING_BOX).op(OP_ELLIPSE_PATH);
    p.w.op(OP_PAINT_PATH);
    // These dashes were set outside the push, so they must be ended here or the pattern's border
    // and the footer rule would be dashed.
    p.Solid();
    p.Item("clipped star", CX - 400, CY - 400, CX + 400, CY + 400, 0.12, 0.4);
    // This strip ends 20 above the top of the clip circle, so it can contain nothing but the
    // star's upper point from the unclipped outline.
    p.Item("star outline", CX - 600, CY - 640, CX + 600, CY - 500, 0.002, 0.02);
}

/* The image, halftoned; a rounded rectangle filled with the brick pattern. */
void ImageAndPattern(Page &p) {
    p.Heading(LEFT, 4720, "A halftoned 8-bit image");
    constexpr int16_t X = LEFT, Y = 4800;
    constexpr uint16_t DW = 1920, DH = 1200;
    // The cursor gives the image its top left corner.
    p.MoveTo(X, Y);
    // 192 x 120 samples are spread over 1920 x 1200, 10 x 10 pixels for every sample. The depth is
    // an enumeration value, where 2 means 8 bits.
    p.w.ub(0).attr(ATTR_COLOR_MAPPING).ub(2).attr(ATTR_COLOR_DEPTH).u16(IMAGE_W).attr(ATTR_SOURCE_WIDTH)
        .u16(IMAGE_H).attr(ATTR_SOURCE_HEIGHT).u16xy(DW, DH).attr(ATTR_DESTINATION_SIZE).op(OP_BEGIN_IMAGE);
    // All 120 lines go in one uncompressed block of 23040 bytes. A row of 192 bytes is already a
    // multiple of 4 and needs no padding.
    p.w.u16(0).attr(ATTR_START_LINE).u16(IMAGE_H).attr(ATTR_BLOCK_HEIGHT).ub(0).attr(ATTR_COMPRESS_MODE)
        .op(OP_READ_IMAGE).dataLong(BallImage());
    p.w.op(OP_END_IMAGE);
    p.Item("image", X, Y, X + DW, Y + DH, 0.25, 0.6);

    p.Heading(COLUMN2, 4720, "A raster pattern");
    PatternDef bricks{1, 1, 32, 16};
    // 32 x 16 cells drawn at 128 x 64, so a cell is 4 wide and the mortar 8.
    bricks.destWidth = 128;
    bricks.destHeight = 64;
    DefinePattern(p.w, bricks, BrickRows());
    // Comes after the heading, whose text would replace the pattern with a black brush, and after
    // the definition it refers to.
    SelectPattern(p.w, 1);
    p.Gray(0, true);
    p.PenWidth(12);
    // This operator paints the shape at once, filled with the pattern and stroked with the pen, so
    // no path or paint operator is needed.
    p.w.s16box(COLUMN2, 4800, RIGHT, 6000).attr(ATTR_BOUNDING_BOX).u16xy(300, 300).attr(ATTR_ELLIPSE_DIMENSION)
        .op(OP_ROUND_RECTANGLE);
    // Set in by 100 to leave out the border. The corner arcs have a radius of 150, and the inset
    // corners lie about 71 from their centres, inside the shape.
    p.Item("pattern", COLUMN2 + 100, 4900, RIGHT - 100, 5900, 0.5, 0.85);
}

void Footer(Page &p) {
    p.PenWidth(6);
    // Line replaces the pattern brush with a null one, and the rule takes the black pen set for
    // the pattern's border.
    p.Line(LEFT, 6180, RIGHT, 6180);
    p.SetFont(MONO_FONT, 66);
    const int32_t width =
        p.Text(LEFT, 6290, "examples/example.pxl: written by tools/mkjobs.cpp with the job writer of the tests",
               MONO_FONT, 66);
    p.Item("footer", LEFT, 6245, LEFT + width, 6295, 0.06, 0.25);
}

}  // namespace

ExamplePage MakeExamplePage() {
    Page p;
    p.w.beginSession(600, 0, 2).openDataSource();
    p.w.beginPageNamed("Letter");
    // The color space precedes the gray levels, which are values in it.
    p.w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);  // gray
    // The starting pen matters to the title's rule, which sets a width but no color.
    p.Gray(0, true);
    p.Gray(0, false);
    Title(p);
    TextSection(p);
    CapsAndJoins(p);
    DashAndClip(p);
    ImageAndPattern(p);
    Footer(p);
    // Page, data source and session are closed in the reverse of the order they were opened.
    p.w.endPage().closeDataSource().endSession();
    // The bytes are taken after the session has ended, so the job is complete; the items can be
    // moved out because p ends here.
    return ExamplePage{p.w.bytes(), std::move(p.items)};
}

}  // namespace xltest
