// jobwriter.cpp: the tests' PCL XL job writer.
#include "support/jobwriter.h"

#include <cstring>

namespace xltest {

namespace {
// Turns chained calls into the bytes of a PCL XL job, all appended to one buffer, out_. Value
// calls write a type tag and the value, attr names the value just written, and op ends the list,
// so the order of calls is the order of the stream. Tags follow one scheme: a type digit (0 ubyte,
// 1 uint16, 2 uint32, 3 sint16, 4 sint32, 5 real32) is added to 0xC0 for scalars, 0xC8 for arrays,
// 0xD0 for pairs and 0xE0 for boxes. The order of operators is not checked, so malformed jobs can
// be written too.
uint32_t FloatBits(float f) {
    uint32_t u;
    // Copies the bit pattern, where a cast would convert the number: 1.0f gives 0x3F800000.
    std::memcpy(&u, &f, sizeof u);
    return u;
}
}  // namespace

// Low byte first: 0x1234 goes out as 34 12.
void JobWriter::put16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
}

void JobWriter::put32(uint32_t v) {
    // Shifts by 0, 8, 16 and 24, so 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; i++) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

JobWriter &JobWriter::ub(uint8_t v) { out_.push_back(0xC0); out_.push_back(v); return *this; }
JobWriter &JobWriter::u16(uint16_t v) { out_.push_back(0xC1); put16(v); return *this; }
JobWriter &JobWriter::u32(uint32_t v) { out_.push_back(0xC2); put32(v); return *this; }
// The cast keeps the two's complement bits: -2 goes out as C3 FE FF.
JobWriter &JobWriter::s16(int16_t v) { out_.push_back(0xC3); put16(static_cast<uint16_t>(v)); return *this; }
JobWriter &JobWriter::s32(int32_t v) { out_.push_back(0xC4); put32(static_cast<uint32_t>(v)); return *this; }
JobWriter &JobWriter::r32(float v) { out_.push_back(0xC5); put32(FloatBits(v)); return *this; }

JobWriter &JobWriter::ubxy(uint8_t x, uint8_t y) {
    out_.push_back(0xD0); out_.push_back(x); out_.push_back(y); return *this;
}
JobWriter &JobWriter::u16xy(uint16_t x, uint16_t y) { out_.push_back(0xD1); put16(x); put16(y); return *this; }
JobWriter &JobWriter::s16xy(int16_t x, int16_t y) {
    out_.push_back(0xD3); put16(static_cast<uint16_t>(x)); put16(static_cast<uint16_t>(y)); return *this;
}
JobWriter &JobWriter::s32xy(int32_t x, int32_t y) {
    out_.push_back(0xD4); put32(static_cast<uint32_t>(x)); put32(static_cast<uint32_t>(y)); return *this;
}
JobWriter &JobWriter::r32xy(float x, float y) {
    out_.push_back(0xD5); put32(FloatBits(x)); put32(FloatBits(y)); return *this;
}
JobWriter &JobWriter::u16box(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    out_.push_back(0xE1); put16(x0); put16(y0); put16(x1); put16(y1); return *this;
}
JobWriter &JobWriter::s16box(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    out_.push_back(0xE3);
    put16(static_cast<uint16_t>(x0)); put16(static_cast<uint16_t>(y0));
    put16(static_cast<uint16_t>(x1)); put16(static_cast<uint16_t>(y1));
    return *this;
}
JobWriter &JobWriter::r32box(float x0, float y0, float x1, float y1) {
    out_.push_back(0xE5);
    put32(FloatBits(x0)); put32(FloatBits(y0)); put32(FloatBits(x1)); put32(FloatBits(y1));
    return *this;
}

void JobWriter::arrayHead(uint8_t tag, size_t count, bool longLength) {
    out_.push_back(tag);
    // After the tag, 3 elements give C0 03 and 300 give C1 2C 01. longLength forces the second
    // form on a short array, so 3 becomes C1 03 00. The count must fit in 16 bits.
    if (count < 256 && !longLength) {
        out_.push_back(0xC0);
        out_.push_back(static_cast<uint8_t>(count));
    } else {
        out_.push_back(0xC1);
        put16(static_cast<uint16_t>(count));
    }
}

JobWriter &JobWriter::ubArray(const std::vector<uint8_t> &v, bool longLength) {
    arrayHead(0xC8, v.size(), longLength);
    out_.insert(out_.end(), v.begin(), v.end());
    return *this;
}
JobWriter &JobWriter::u16Array(const std::vector<uint16_t> &v) {
    arrayHead(0xC9, v.size(), false);
    for (uint16_t x : v) put16(x);
    return *this;
}
JobWriter &JobWriter::s16Array(const std::vector<int16_t> &v) {
    arrayHead(0xCB, v.size(), false);
    for (int16_t x : v) put16(static_cast<uint16_t>(x));
    return *this;
}
JobWriter &JobWriter::u32Array(const std::vector<uint32_t> &v) {
    arrayHead(0xCA, v.size(), false);
    for (uint32_t x : v) put32(x);
    return *this;
}
JobWriter &JobWriter::r32Array(const std::vector<float> &v) {
    arrayHead(0xCD, v.size(), false);
    for (float x : v) put32(FloatBits(x));
    return *this;
}

JobWriter &JobWriter::attr(uint8_t id) { out_.push_back(0xF8); out_.push_back(id); return *this; }
JobWriter &JobWriter::op(uint8_t opcode) { out_.push_back(opcode); return *this; }

JobWriter &JobWriter::data(const std::vector<uint8_t> &bytes) {
    // The short form has one length byte: 255 bytes start with FB FF, while 256 go to dataLong and
    // start with FA 00 01 00 00.
    if (bytes.size() > 255) return dataLong(bytes);
    out_.push_back(0xFB);
    out_.push_back(static_cast<uint8_t>(bytes.size()));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

JobWriter &JobWriter::dataLong(const std::vector<uint8_t> &bytes) {
    out_.push_back(0xFA);
    put32(static_cast<uint32_t>(bytes.size()));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

// The bytes go in as they are, with no tag or length in front.
JobWriter &JobWriter::raw(std::initializer_list<uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}
JobWriter &JobWriter::raw(const std::vector<uint8_t> &bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

JobWriter &JobWriter::beginSession(uint16_t units, uint8_t measure, int errorReport) {
    ub(measure).attr(ATTR_MEASURE);
    u16xy(units, units).attr(ATTR_UNITS_PER_MEASURE);
    // An errorReport of 0 is written like other values; a negative one leaves the attribute out.
    if (errorReport >= 0) ub(static_cast<uint8_t>(errorReport)).attr(ATTR_ERROR_REPORT);
    return op(OP_BEGIN_SESSION);
}

JobWriter &JobWriter::beginPage(uint8_t mediaSize, uint8_t orientation) {
    return ub(orientation).attr(ATTR_ORIENTATION).ub(mediaSize).attr(ATTR_MEDIA_SIZE).op(OP_BEGIN_PAGE);
}

JobWriter &JobWriter::beginPageNamed(const std::string &mediaName, uint8_t orientation) {
    // Uses the same attribute as beginPage, with the name as a ubyte array in place of a number.
    return ub(orientation).attr(ATTR_ORIENTATION).ubArray(mediaName).attr(ATTR_MEDIA_SIZE).op(OP_BEGIN_PAGE);
}

JobWriter &JobWriter::openDataSource(bool lowByteFirst) {
    return ub(0).attr(ATTR_SOURCE_TYPE).ub(lowByteFirst ? 1 : 0).attr(ATTR_DATA_ORG).op(OP_OPEN_DATA_SOURCE);
}

JobWriter &JobWriter::blankPages(int n) {
    beginSession();
    // With n at 0 the session has no pages.
    for (int i = 0; i < n; i++) beginPage().endPage();
    return endSession();
}

JobWriter &JobWriter::beginFontHeader(const std::string &name) {
    return ubArray(name).attr(ATTR_FONT_NAME).ub(0).attr(ATTR_FONT_FORMAT).op(OP_BEGIN_FONT_HEADER);
}

JobWriter &JobWriter::readFontHeader(const std::vector<uint8_t> &bytes) {
    // The size goes out twice, as the attribute and as the data block's own length; the attribute
    // holds at most 65535.
    return u16(static_cast<uint16_t>(bytes.size())).attr(ATTR_FONT_HEADER_LENGTH).op(OP_READ_FONT_HEADER).data(bytes);
}

JobWriter &JobWriter::beginChar(const std::string &name) {
    return ubArray(name).attr(ATTR_FONT_NAME).op(OP_BEGIN_CHAR);
}

JobWriter &JobWriter::readChar(uint16_t code, const std::vector<uint8_t> &data) {
    // The smallest type that fits is used: code 65 goes out as C0 41, code 0x3042 as C1 42 30.
    if (code < 256) ub(static_cast<uint8_t>(code));
    else u16(code);
    attr(ATTR_CHAR_CODE);
    return u16(static_cast<uint16_t>(data.size())).attr(ATTR_CHAR_DATA_SIZE).op(OP_READ_CHAR).data(data);
}

JobWriter &JobWriter::setFont(const std::string &name, uint16_t symbolSet, float size) {
    return r32(size).attr(ATTR_CHAR_SIZE).ubArray(name).attr(ATTR_FONT_NAME).u16(symbolSet).attr(ATTR_SYMBOL_SET).op(
        OP_SET_FONT);
}

JobWriter &JobWriter::textAt(int16_t x, int16_t y, const std::string &text, int spacing) {
    s16xy(x, y).attr(ATTR_POINT).op(OP_SET_CURSOR);
    ubArray(text).attr(ATTR_TEXT_DATA);
    // Writes one equal spacing value for each byte of text: "abc" with 20 adds an array of three
    // 20s. A spacing of 0 still writes the array; a negative one leaves it out.
    if (spacing >= 0) ubArray(std::vector<uint8_t>(text.size(), static_cast<uint8_t>(spacing))).attr(ATTR_X_SPACING_DATA);
    return op(OP_TEXT);
}

std::vector<uint8_t> WithStreamHeader(const std::vector<uint8_t> &job, bool withPjl) {
    std::string head;
    if (withPjl) head += "\x1B%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = PCLXL\r\n";
    // The leading parenthesis announces the low-byte-first binary binding, which is the order
    // put16 and put32 write.
    head += ") HP-PCL XL;2;0;Comment test\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), job.begin(), job.end());
    return out;
}

}  // namespace xltest
