// jobwriter.h: a small PCL XL job writer for the tests.
//
// It writes the binary stream the renderer reads (little-endian binding, no
// stream header): data-type tags with their values, attribute ids after
// 0xF8, operators and embedded data blocks. Values are written first, then
// their attribute id, as the stream orders them:
//
//   JobWriter w;
//   w.u16xy(600, 600).attr(ATTR_UNITS_PER_MEASURE).ub(0).attr(ATTR_MEASURE)
//    .op(OP_BEGIN_SESSION);
//
// The conveniences at the end write whole operators with their usual
// attributes.
#ifndef XL_TESTS_JOBWRITER_H
#define XL_TESTS_JOBWRITER_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kernel/attrids.h"

namespace xltest {

// Opcodes under their published names.
enum : uint8_t {
    OP_BEGIN_SESSION = 0x41, OP_END_SESSION = 0x42, OP_BEGIN_PAGE = 0x43, OP_END_PAGE = 0x44,
    OP_COMMENT = 0x47, OP_OPEN_DATA_SOURCE = 0x48, OP_CLOSE_DATA_SOURCE = 0x49,
    OP_BEGIN_FONT_HEADER = 0x4F, OP_READ_FONT_HEADER = 0x50, OP_END_FONT_HEADER = 0x51,
    OP_BEGIN_CHAR = 0x52, OP_READ_CHAR = 0x53, OP_END_CHAR = 0x54, OP_REMOVE_FONT = 0x55,
    OP_SET_CHAR_ATTRIBUTES = 0x56, OP_BEGIN_STREAM = 0x5B, OP_READ_STREAM = 0x5C,
    OP_END_STREAM = 0x5D, OP_EXEC_STREAM = 0x5E, OP_REMOVE_STREAM = 0x5F,
    OP_POP_GS = 0x60, OP_PUSH_GS = 0x61, OP_SET_CLIP_REPLACE = 0x62, OP_SET_BRUSH_SOURCE = 0x63,
    OP_SET_CHAR_ANGLE = 0x64, OP_SET_CHAR_SCALE = 0x65, OP_SET_CHAR_SHEAR = 0x66,
    OP_SET_CLIP_INTERSECT = 0x67, OP_SET_CLIP_RECTANGLE = 0x68, OP_SET_CLIP_TO_PAGE = 0x69,
    OP_SET_COLOR_SPACE = 0x6A, OP_SET_CURSOR = 0x6B, OP_SET_CURSOR_REL = 0x6C,
    OP_SET_HALFTONE_METHOD = 0x6D, OP_SET_FILL_MODE = 0x6E, OP_SET_FONT = 0x6F,
    OP_SET_LINE_DASH = 0x70, OP_SET_LINE_CAP = 0x71, OP_SET_LINE_JOIN = 0x72,
    OP_SET_MITER_LIMIT = 0x73, OP_SET_PAGE_DEFAULT_CTM = 0x74, OP_SET_PAGE_ORIGIN = 0x75,
    OP_SET_PAGE_ROTATION = 0x76, OP_SET_PAGE_SCALE = 0x77, OP_SET_PAINT_TX_MODE = 0x78,
    OP_SET_PEN_SOURCE = 0x79, OP_SET_PEN_WIDTH = 0x7A, OP_SET_ROP = 0x7B,
    OP_SET_SOURCE_TX_MODE = 0x7C, OP_SET_CHAR_BOLD_VALUE = 0x7D, OP_SET_CLIP_MODE = 0x7F,
    OP_SET_PATH_TO_CLIP = 0x80, OP_SET_CHAR_SUB_MODE = 0x81, OP_CLOSE_SUB_PATH = 0x84,
    OP_NEW_PATH = 0x85, OP_PAINT_PATH = 0x86, OP_ARC_PATH = 0x91, OP_BEZIER_PATH = 0x93,
    OP_BEZIER_REL_PATH = 0x95, OP_CHORD = 0x96, OP_CHORD_PATH = 0x97, OP_ELLIPSE = 0x98,
    OP_ELLIPSE_PATH = 0x99, OP_LINE_PATH = 0x9B, OP_LINE_REL_PATH = 0x9D, OP_PIE = 0x9E,
    OP_PIE_PATH = 0x9F, OP_RECTANGLE = 0xA0, OP_RECTANGLE_PATH = 0xA1,
    OP_ROUND_RECTANGLE = 0xA2, OP_ROUND_RECTANGLE_PATH = 0xA3, OP_TEXT = 0xA8,
    OP_TEXT_PATH = 0xA9, OP_BEGIN_IMAGE = 0xB0, OP_READ_IMAGE = 0xB1, OP_END_IMAGE = 0xB2,
    OP_BEGIN_RAST_PATTERN = 0xB3, OP_READ_RAST_PATTERN = 0xB4, OP_END_RAST_PATTERN = 0xB5,
    OP_BEGIN_SCAN = 0xB6, OP_END_SCAN = 0xB8, OP_SCAN_LINE_REL = 0xB9,
};

class JobWriter {
public:
    // Scalars.
    JobWriter &ub(uint8_t v);
    JobWriter &u16(uint16_t v);
    JobWriter &u32(uint32_t v);
    JobWriter &s16(int16_t v);
    JobWriter &s32(int32_t v);
    JobWriter &r32(float v);
    // xy pairs and boxes.
    JobWriter &ubxy(uint8_t x, uint8_t y);
    JobWriter &u16xy(uint16_t x, uint16_t y);
    JobWriter &s16xy(int16_t x, int16_t y);
    JobWriter &s32xy(int32_t x, int32_t y);
    JobWriter &r32xy(float x, float y);
    JobWriter &u16box(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);
    JobWriter &s16box(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
    JobWriter &r32box(float x0, float y0, float x1, float y1);
    // Arrays (the length tag is ubyte below 256 elements, else uint16, unless forced).
    JobWriter &ubArray(const std::vector<uint8_t> &v, bool longLength = false);
    JobWriter &ubArray(const std::string &s) { return ubArray(std::vector<uint8_t>(s.begin(), s.end())); }
    JobWriter &u16Array(const std::vector<uint16_t> &v);
    JobWriter &s16Array(const std::vector<int16_t> &v);
    JobWriter &u32Array(const std::vector<uint32_t> &v);
    JobWriter &r32Array(const std::vector<float> &v);
    // Attribute id, operator, embedded data, anything else.
    JobWriter &attr(uint8_t id);
    JobWriter &op(uint8_t opcode);
    JobWriter &data(const std::vector<uint8_t> &bytes);        // 0xFB or 0xFA by size
    JobWriter &dataLong(const std::vector<uint8_t> &bytes);    // always 0xFA
    JobWriter &raw(std::initializer_list<uint8_t> bytes);
    JobWriter &raw(const std::vector<uint8_t> &bytes);

    // Whole operators.
    JobWriter &beginSession(uint16_t units = 600, uint8_t measure = 0, int errorReport = -1);
    JobWriter &endSession() { return op(OP_END_SESSION); }
    JobWriter &beginPage(uint8_t mediaSize = 0, uint8_t orientation = 0);
    JobWriter &beginPageNamed(const std::string &mediaName, uint8_t orientation = 0);
    JobWriter &endPage() { return op(OP_END_PAGE); }
    JobWriter &endPage(uint16_t copies) { return u16(copies).attr(ATTR_PAGE_COPIES).op(OP_END_PAGE); }
    JobWriter &openDataSource(bool lowByteFirst = true);
    JobWriter &closeDataSource() { return op(OP_CLOSE_DATA_SOURCE); }
    // A session of n blank Letter pages.
    JobWriter &blankPages(int n);
    // Font downloads: the header in one or more blocks, characters, and
    // SetFont, Text at a point.
    JobWriter &beginFontHeader(const std::string &name);
    JobWriter &readFontHeader(const std::vector<uint8_t> &bytes);
    JobWriter &endFontHeader() { return op(OP_END_FONT_HEADER); }
    JobWriter &beginChar(const std::string &name);
    JobWriter &readChar(uint16_t code, const std::vector<uint8_t> &data);
    JobWriter &endChar() { return op(OP_END_CHAR); }
    JobWriter &setFont(const std::string &name, uint16_t symbolSet, float size = 12);
    JobWriter &textAt(int16_t x, int16_t y, const std::string &text, int spacing = -1);

    const std::vector<uint8_t> &bytes() const { return out_; }
    size_t size() const { return out_.size(); }

private:
    void put16(uint16_t v);
    void put32(uint32_t v);
    void arrayHead(uint8_t tag, size_t count, bool longLength);
    std::vector<uint8_t> out_;
};

// The stream header line and a PJL wrapper, for the host's input tests.
std::vector<uint8_t> WithStreamHeader(const std::vector<uint8_t> &job, bool withPjl);

}  // namespace xltest

#endif
