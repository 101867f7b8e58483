// scaler_paste.cpp: the font scaler called directly for the tests.
#include "support/scaler_paste.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "support/font_data.h"

namespace xltest {

// Calls the font scaler directly and unpacks its raw result buffers into bitmaps and outlines that
// tests can compare with. A request comes from BuiltinRequest, TextRequest or TtfDownload::request
// and goes by value to RenderScaled or RenderScaledOutline, which share the size-then-fill
// sequence in Fill. TtfDownload answers the scaler's callbacks from glyphs added beforehand,
// whereas TrueTypeJobFont writes the same kind of font into a job's byte stream.
const char *const kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char *const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool ScaledBitmap::at(int c, int r) const {
    // Positions outside the bitmap are blank, so inkAt can be asked about any offset around the
    // glyph.
    if (c < 0 || r < 0 || c >= width || r >= height) return false;
    // Rows are 32-bit words with the leftmost pixel in the top bit. With a pitch of 8 bytes,
    // column 33 of row 1 is word 2 + 1 = 3, shifted right by 30.
    return rows[static_cast<size_t>(r) * (pitch / 4) + c / 32] >> (31 - c % 32) & 1;
}

int ScaledBitmap::ink() const {
    int n = 0;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) n += at(c, r);
    return n;
}

ScalerRequest BuiltinRequest(uint32_t fontId, double em, bool outline) {
    ScalerRequest r{};
    // The font set takes the high half of the word, so fontId must fit in 16 bits.
    r.fontIdWord = static_cast<int32_t>(uint32_t{SCALER_FONTSET_BUILTIN} << 16 | fontId);
    r.scaleX = r.scaleY = 0x10000;
    r.modeWord = static_cast<int16_t>((outline ? 0x3003 : 0x3000) + SCALER_MODE_FLAGS);
    r.optionWord = SCALER_OPTION_BASE;
    r.constantOne = 1;
    // The matrix is in eighths of a pixel: an em of 12.5 gives 100 on the diagonal, and the other
    // entries stay zero.
    const int32_t m = static_cast<int32_t>(std::lround(em * 8));
    r.matrix[0] = m;
    r.matrix[3] = m;
    r.outlineUnitCode = SCALER_UNITS_EIGHTHS;
    return r;
}

ScalerRequest TextRequest(uint32_t fontId, bool scalableKind, float charSize, bool outline) {
    // The em of 1 is only a filler; both diagonal entries are replaced below.
    ScalerRequest r = BuiltinRequest(fontId, 1, outline);
    // The size is cut down to whole 1152nds of an inch and converted back: CharSize 10 gives 19.2,
    // so 19, so about 9.896 units, and the TrueType kind's matrix entry is 79 instead of 80. A
    // size that cuts to zero is used as it is.
    const int64_t n = static_cast<int64_t>(static_cast<double>(charSize) * 1152.0 / 600.0);
    const float w = n == 0 ? charSize : static_cast<float>(n * 600.0 / 1152.0);
    const float k = scalableKind ? w * 65536.0f / 8782.0f : w * 8.0f;
    r.matrix[0] = r.matrix[3] = static_cast<int32_t>(k);
    r.outlineUnitCode = scalableKind ? SCALER_UNITS_SCALABLE : SCALER_UNITS_EIGHTHS;
    return r;
}

namespace {

// Sizing must come first: it leaves the needed buffer size in the request that the fill then uses.
// If sizing fails, *size is not written, so callers initialise it.
std::vector<uint8_t> Fill(ScalerRequest &r, uint32_t index, uint32_t *size, int *filled) {
    *filled = 0;
    if (!scaler_SizeGlyph(&r, index)) return {};
    *size = r.glyphBufferSize;
    // Filled with 0xA5 so that bytes the scaler leaves unwritten do not pass for zeros.
    std::vector<uint8_t> buf(r.glyphBufferSize + 16, 0xA5);
    *filled = scaler_FillGlyph(&r, index, buf.data(), static_cast<uint32_t>(buf.size()));
    return buf;
}

// Copies the bytes, since a field in the buffer need not be aligned for T; the value is in the
// host's byte order.
template <typename T>
T Read(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

ScaledBitmap RenderScaled(ScalerRequest r, uint32_t index) {
    ScaledBitmap b;
    int filled;
    std::vector<uint8_t> buf = Fill(r, index, &b.size, &filled);
    // The size is already stored here, so a failed fill can still report what the scaler asked
    // for.
    if (!filled) return b;
    const uint8_t *res = buf.data() + SCALER_RESULT_OFFSET;
    b.ok = true;
    b.pitch = Read<int16_t>(res + SCALER_BITMAP_PITCH);
    b.width = Read<uint16_t>(res + SCALER_BITMAP_WIDTH);
    b.height = Read<uint16_t>(res + SCALER_BITMAP_HEIGHT);
    // Origins are in sixteenths of a pixel and the division drops the fraction towards zero: an
    // origin of 40 with a correction of 1 gives 2 - 1 = 1.
    b.xoff = Read<int32_t>(res + SCALER_BITMAP_XORIGIN) / 16 - Read<int16_t>(res + SCALER_BITMAP_XCORR);
    b.yoff = Read<int32_t>(res + SCALER_BITMAP_YORIGIN) / 16 - Read<int16_t>(res + SCALER_BITMAP_YCORR);
    b.rows.resize(static_cast<size_t>(b.pitch / 4) * b.height);
    // A glyph without rows leaves the vector empty, and its data pointer may then be null.
    if (!b.rows.empty()) std::memcpy(b.rows.data(), res + SCALER_BITMAP_ROWS, 4 * b.rows.size());
    return b;
}

ScaledOutline RenderScaledOutline(ScalerRequest r, uint32_t index) {
    ScaledOutline o;
    uint32_t size = 0;
    int filled;
    std::vector<uint8_t> buf = Fill(r, index, &size, &filled);
    if (!filled) return o;
    const uint8_t *res = buf.data() + SCALER_RESULT_OFFSET;
    o.ok = true;
    o.exponent = Read<int16_t>(res + SCALER_OUTLINE_EXPONENT);
    const uint16_t count = Read<uint16_t>(res + SCALER_OUTLINE_CONTOURS);
    for (int i = 0; i < count; ++i) {
        // Contour records have a fixed size; the two offsets in each count from the start of the
        // records, not from the record itself.
        const uint8_t *rec = res + SCALER_OUTLINE_RECORDS + SCALER_CONTOUR_RECORD * i;
        const uint16_t points = Read<uint16_t>(rec + SCALER_CONTOUR_POINTS);
        const uint16_t typeAt = Read<uint16_t>(rec + SCALER_CONTOUR_TYPES_AT);
        const uint16_t pointAt = Read<uint16_t>(rec + SCALER_CONTOUR_POINTS_AT);
        // A contour needs one type byte and eight point bytes per point. If its step count differs
        // or an array would pass the reported size, the outline is returned as not ok, with the
        // contours read so far.
        if (Read<uint16_t>(rec + SCALER_CONTOUR_STEPS) != points ||
            SCALER_OUTLINE_RECORDS + pointAt + 8u * points > size || SCALER_OUTLINE_RECORDS + typeAt + points > size) {
            o.ok = false;
            return o;
        }
        ScaledOutline::Contour c;
        for (int k = 0; k < points; ++k) {
            c.types.push_back(res[SCALER_OUTLINE_RECORDS + typeAt + k]);
            const uint8_t *p = res + SCALER_OUTLINE_RECORDS + pointAt + 8 * k;
            c.points.push_back({Read<int32_t>(p), Read<int32_t>(p + 4)});
        }
        o.contours.push_back(c);
    }
    return o;
}

bool TtfDownload::load(const std::string &path) {
    if (!file.load(path)) return false;
    tables = file.globalTables();
    // The callbacks find their maps through this pointer, so the object must stay where it is
    // after load: a copy's d would still point at the first object.
    d.owner = this;
    d.serial = 1;
    d.glyphIdOfCode = [](const void *o, uint32_t code, uint32_t *id) {
        auto *self = static_cast<const TtfDownload *>(o);
        auto it = self->codes.find(code);
        // A code that was never added is reported as missing, even if the font file has it.
        if (it == self->codes.end()) return 0;
        *id = it->second;
        return 1;
    };
    d.glyphData = [](const void *o, uint32_t id, const uint8_t **data, uint32_t *length) {
        auto *self = static_cast<const TtfDownload *>(o);
        auto it = self->glyphs.find(id);
        if (it == self->glyphs.end()) return 0;
        *data = it->second.data();
        *length = static_cast<uint32_t>(it->second.size());
        return 1;
    };
    sync();
    return true;
}

// d holds a bare pointer and length, which go stale when tables is resized or replaced.
void TtfDownload::sync() {
    d.tables = tables.data();
    d.tablesLength = static_cast<uint32_t>(tables.size());
}

void TtfDownload::add(uint32_t unicode) {
    const uint32_t gid = file.glyphOf(unicode);
    codes[unicode] = gid;
    // Components can be composites themselves, so a work list follows them down. A character the
    // file lacks maps to glyph 0, which is then stored.
    std::vector<uint32_t> todo{gid};
    while (!todo.empty()) {
        const uint32_t g = todo.back();
        todo.pop_back();
        glyphs[g] = file.glyphData(g);
        for (uint32_t c : file.components(g)) todo.push_back(c);
    }
}

ScalerRequest TtfDownload::request(double em, bool outline) const {
    ScalerRequest r = BuiltinRequest(0, em, outline);
    r.fontIdWord = 0;
    // The request points into this object, which must outlive its use.
    r.fontData = &d;
    r.symbolSetTag = SCALER_TAG_DOWNLOAD;
    r.modeWord = static_cast<int16_t>((outline ? 0x2403 : 0x2400) + SCALER_MODE_DOWNLOAD_FLAGS);
    r.optionWord = static_cast<int16_t>(SCALER_OPTION_BASE + SCALER_OPTION_DOWNLOAD);
    return r;
}

std::vector<uint8_t> TrueTypeJobFont::header(uint16_t symbolSet) const {
    std::vector<uint8_t> h = FontFixedPart(1, 256, 0, symbolSet);
    PutSegment(h, "GT", file.globalTables());
    PutNullSegment(h);
    return h;
}

std::vector<uint8_t> TrueTypeJobFont::Char(uint32_t glyphId, const std::vector<uint8_t> &glyph) {
    std::vector<uint8_t> v{1, 0};
    // The size counts itself and the glyph id: 10 glyph bytes give 14, in a record of 16 bytes.
    PutBE16(v, static_cast<uint32_t>(4 + glyph.size()));
    PutBE16(v, glyphId);
    v.insert(v.end(), glyph.begin(), glyph.end());
    return v;
}

void TrueTypeJobFont::write(JobWriter &w, const std::string &name, const std::vector<uint32_t> &codes) const {
    w.beginFontHeader(name);
    const std::vector<uint8_t> h = header();
    // A header of 40000 bytes goes out as pieces of 16000, 16000 and 8000.
    for (size_t at = 0; at < h.size(); at += 16000)
        w.readFontHeader(std::vector<uint8_t>(h.begin() + static_cast<long>(at),
                                              h.begin() + static_cast<long>(std::min(h.size(), at + 16000))));
    w.endFontHeader();
    chars(w, name, codes);
}

void TrueTypeJobFont::chars(JobWriter &w, const std::string &name, const std::vector<uint32_t> &codes,
                            uint32_t glyphOf) const {
    w.beginChar(name);
    for (uint32_t code : codes) {
        // A nonzero glyphOf gives every code in the list the same glyph.
        const uint32_t gid = file.glyphOf(glyphOf ? glyphOf : code);
        w.readChar(static_cast<uint16_t>(code), Char(gid, file.glyphData(gid)));
        // Components follow the character that uses them. Nothing records what was sent, so a part
        // shared by two characters is written twice.
        std::vector<uint32_t> parts = file.components(gid);
        while (!parts.empty()) {
            const uint32_t c = parts.back();
            parts.pop_back();
            w.readChar(0xFFFF, Char(c, file.glyphData(c)));
            for (uint32_t d : file.components(c)) parts.push_back(d);
        }
    }
    w.endChar();
}

}  // namespace xltest
