/*
** warnpage.cpp: the warning page.
**
** After a page that went out without error, when the session's ErrorReport
** asks for an error page (2 or 3), the page's pending warnings are printed on
** a page of their own. The page is drawn with the system's own operators:
** attribute lists are written into attrList and the handlers of BeginPage,
** SetFont, SetCursor, Text and EndPage are called as the byte loop would.
** SetFont, SetCursor and Text are reached through the operator table, so the
** page takes them up as they are bound there; until then the table holds the
** ignore handler and the warning page goes out blank.
**
** The warning page is not one of the job's pages: it takes no queued job
** record, moves no page counter (so the collated split point stays where the
** job's pages put it), and prints no warning page of its own.
*/
#include <cstring>

#include "control.h"
#include "job.h"
#include "kernel.h"

uint8_t warningPageRunning = 0;

namespace {

constexpr uint8_t OP_SET_CURSOR = 0x6B;
constexpr uint8_t OP_SET_FONT = 0x6F;
constexpr uint8_t OP_TEXT = 0xA8;
constexpr uint8_t TEXT_SPACING = 36;
constexpr char FONT_NAME[] = "Line Printer  0N";
constexpr uint16_t CHAR_SIZE = 66;
constexpr uint16_t SYMBOL_SET = 14;

const uint8_t *Bytes(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

AttributeEntry &Entry(int i, uint16_t id, uint8_t tag, uint16_t count) {
    AttributeEntry &e = attrList[i];
    std::memset(&e, 0, sizeof e);
    e.id = id;
    e.tag = tag;
    e.count = count;
    return e;
}

void PutUByte(int i, uint16_t id, uint8_t v) { Entry(i, id, DT_UBYTE, 1).value.bytes[0] = v; }

void PutUInt16(int i, uint16_t id, uint16_t v) {
    AttributeEntry &e = Entry(i, id, DT_UINT16, 1);
    e.value.bytes[0] = static_cast<uint8_t>(v);
    e.value.bytes[1] = static_cast<uint8_t>(v >> 8);
}

void PutUInt16XY(int i, uint16_t id, uint16_t x, uint16_t y) {
    AttributeEntry &e = Entry(i, id, DT_UINT16_XY, 2);
    e.value.bytes[0] = static_cast<uint8_t>(x);
    e.value.bytes[1] = static_cast<uint8_t>(x >> 8);
    e.value.bytes[2] = static_cast<uint8_t>(y);
    e.value.bytes[3] = static_cast<uint8_t>(y >> 8);
}

void PutUByteArray(int i, uint16_t id, const uint8_t *data, uint16_t count) {
    Entry(i, id, DT_UBYTE_ARRAY, count).value.array = data;
}

/* A handler of the operator table; its result is not tested. */
void Call(uint8_t opcode, int32_t count) {
    attrCount = count;
    const OperatorHandler handler = opHandlerTable[opcode];
    if (handler) handler();
}

void SetCursor(uint16_t x, uint16_t y) {
    PutUInt16XY(0, ATTR_POINT, x, y);
    Call(OP_SET_CURSOR, 1);
}

/* Text with a spacing of 36 units a character, in a pool block of its own. */
void PrintText(const uint8_t *text, uint32_t length) {
    if (!text || length == 0) return;
    if (length > 0xFFFF) length = 0xFFFF;
    uint8_t *spacing = static_cast<uint8_t *>(mem_Alloc(length));
    if (!spacing) return;
    std::memset(spacing, TEXT_SPACING, length);
    PutUByteArray(0, ATTR_TEXT_DATA, text, static_cast<uint16_t>(length));
    PutUByteArray(1, ATTR_X_SPACING_DATA, spacing, static_cast<uint16_t>(length));
    Call(OP_TEXT, 2);
    mem_Free(spacing);
}

void PrintText(const char *text) { PrintText(Bytes(text), static_cast<uint32_t>(std::strlen(text))); }

/* The unprinted warning with the smallest code; among equal codes the one
** recorded last. */
int NextWarning(const bool *printed) {
    int best = -1;
    for (int i = warningCount - 1; i >= 0; i--)
        if (!printed[i] && (best < 0 || warningList[i].code < warningList[best].code)) best = i;
    return best;
}

}  // namespace

void xl_PrintWarningPage(void) {
    if (warningPageRunning || (errorReportMode != 2 && errorReportMode != 3)) {
        xl_DropWarnings();
        return;
    }
    if (warningCount == 0) return;
    warningPageRunning = 1;

    PutUByte(0, ATTR_ORIENTATION, 0);
    PutUByte(1, ATTR_MEDIA_SIZE, 0);
    attrCount = 2;
    if (!job_BeginPage()) {
        xl_DropWarnings();
        warningPageRunning = 0;
        return;
    }

    PutUByteArray(0, ATTR_FONT_NAME, Bytes(FONT_NAME), sizeof FONT_NAME - 1);
    PutUInt16(1, ATTR_CHAR_SIZE, CHAR_SIZE);
    PutUInt16(2, ATTR_SYMBOL_SET, SYMBOL_SET);
    Call(OP_SET_FONT, 3);

    SetCursor(235, 600);
    PrintText("PCL XL error");

    bool printed[WARNING_LIST_SIZE] = {};
    const int count = warningCount;
    for (int line = 0; line < count; line++) {
        const int w = NextWarning(printed);
        if (w < 0) break;
        WarningEntry &e = warningList[w];
        const uint16_t y = static_cast<uint16_t>(752 + 152 * line);
        SetCursor(600, y);
        PrintText("warning:");
        SetCursor(980, y);
        if (e.text1) {
            PrintText(e.text1, e.text1Length);
            PrintText(" ");
            mem_Free(e.text1);
            e.text1 = nullptr;
        }
        const char *name = e.code < 57 ? reportNames[e.code + 11] : nullptr;
        if (name) PrintText(name);
        if (e.text2) {
            PrintText(e.text2, e.text2Length);
            mem_Free(e.text2);
            e.text2 = nullptr;
        }
        printed[w] = true;
    }

    /* Warnings the page's own operators recorded are dropped with the rest. */
    xl_DropWarnings();
    attrCount = 0;
    job_EndPage();
    warningPageRunning = 0;
}
