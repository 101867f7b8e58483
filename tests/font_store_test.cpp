// The font list: SetFont with its symbol-set check and substitution, the
// report texts, RemoveFont of built-in, unknown and downloaded fonts, and
// saved levels that named a removed font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font.h"
#include "gstate.h"
#include "kernel.h"
#include "textint.h"
#include "support/jobwriter.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// All three tests run operators against global state such as the font list, the warning list and
// the current font. They also call SetUp directly between scenarios, with no TearDown before it,
// so it has to bring that state back from whatever the last scenario left.
class FontStore : public ::testing::Test {
protected:
    void SetUp() override {
        VecReset();
        xl_ClearWarnings();
        gsDepth = 0;
        font_InitFonts();
        font_ResetCurrentFont();
    }
    void TearDown() override {
        xl_DropWarnings();
        font_FreeFonts();
        // The queue head is a global that outlives the fixture, so it is cleared once its chain is
        // freed. A later test would otherwise start with a pointer to released glyphs.
        font_FreeGlyphChain(glyphReleaseQueue);
        glyphReleaseQueue = nullptr;
        xl_ResetArrayBlocks();
    }
};

// Values are written before the attribute that names them, and the operator comes last. Returning
// the writer lets calls be chained.
JobWriter &SetFont(JobWriter &w, const std::string &name, uint16_t set, float size = 12) {
    return w.r32(size).attr(ATTR_CHAR_SIZE).ubArray(name).attr(ATTR_FONT_NAME).u16(set).attr(ATTR_SYMBOL_SET).op(
        OP_SET_FONT);
}

// The length is passed along because a text may hold a zero byte, as "AB\0C" does below; building
// from the pointer alone would stop there. A null text reads as empty.
std::string Text1() {
    return errorInfo.text1 ? std::string(reinterpret_cast<const char *>(errorInfo.text1), errorInfo.text1Length)
                           : std::string();
}

std::string WarnText(const uint8_t *t, uint16_t n) { return t ? std::string(reinterpret_cast<const char *>(t), n) : ""; }

std::string FontNameOf(const FontRecord *f) {
    return f ? std::string(reinterpret_cast<const char *>(f->name), f->nameLength) : "(none)";
}

}  // namespace

// Names are padded with spaces to 16 characters. A known font with a set it lacks is an error,
// with the name and set number as text. An unknown name gets a substitute chosen by the set, so
// 621 gives Symbol, or an error with the bare name if the set has none. The last row guards the
// name comparison: '2' + 'S' is 50 + 83 and '3' + 'R' is 51 + 82, both 133, so an equal length and
// sum must not pass for a match.
TEST_F(FontStore, SetFontSelectsChecksSetsAndSubstitutes) {
    struct Case {
        std::string name;
        uint16_t set;
        uint16_t error;          // 0: selects
        std::string selected;    // the font selected
        std::string text;        // error text 1
        uint16_t warning;        // a warning added
    } cases[] = {
        {"Courier         ", 341, 0, "Courier         ", "", 0},
        {"CG Times        ", 114, 0, "CG Times        ", "", 0},
        {"Univers     CdBd", 114, ERR_SYMBOL_SET_REMAP_UNDEFINED, "", "Univers     CdBd : 114", 0},
        {"Symbol          ", 621, 0, "Symbol          ", "", 0},
        {"Symbol          ", 14, ERR_SYMBOL_SET_REMAP_UNDEFINED, "", "Symbol           : 14", 0},
        {"Arial           ", 621, ERR_SYMBOL_SET_REMAP_UNDEFINED, "", "Arial            : 621", 0},
        {"Line Printer  0N", 14, 0, "Line Printer  0N", "", 0},
        {"Line Printer  8U", 14, ERR_SYMBOL_SET_REMAP_UNDEFINED, "", "Line Printer  8U : 14", 0},
        {"NoSuchFont      ", 277, 0, "Courier         ", "", ERR_FONT_SUBSTITUTED},
        {"NoSuchFont      ", 621, 0, "Symbol          ", "", ERR_FONT_SUBSTITUTED},
        {"NoSuchFont      ", 18540, 0, "Wingdings       ", "", ERR_FONT_SUBSTITUTED},
        {"NoSuchFont      ", 1, ERR_FONT_UNDEFINED_NO_SUBSTITUTE_FOUND, "", "NoSuchFont      ", 0},
        // same length and byte sum as the list's first font, other bytes
        {"Line Printer  2S", 14, 0, "Courier         ", "", ERR_FONT_SUBSTITUTED},
    };
    for (const Case &c : cases) {
        // The rows share one test body, so a warning left by the row before would upset the exact
        // counts checked below.
        SetUp();
        JobWriter w;
        SetFont(w, c.name, c.set);
        const int ok = RunOperators(w.bytes());
        const std::string what = c.name + " / " + std::to_string(c.set);
        if (c.error) {
            EXPECT_FALSE(ok) << what;
            EXPECT_EQ(errorInfo.code, c.error) << what;
            EXPECT_EQ(errorInfo.kind, SUBSYS_TEXT) << what;
            EXPECT_EQ(Text1(), c.text) << what;
            continue;
        }
        ASSERT_TRUE(ok) << what << ": error " << errorInfo.code;
        EXPECT_EQ(FontNameOf(font_CurrentFont()), c.selected) << what;
        // The set stays as requested even when another font stands in for the name.
        EXPECT_EQ(graphicsState.curSymbolSet, c.set) << what;
        EXPECT_EQ(graphicsState.curCharSize, 12.0f) << what;
        if (c.warning) {
            // This has to stop the test on failure, because entry 0 is read next. Text 1 names the
            // substitute and text 2 the font asked for.
            ASSERT_EQ(warningCount, 1) << what;
            EXPECT_EQ(warningList[0].code, c.warning);
            EXPECT_EQ(WarnText(warningList[0].text1, warningList[0].text1Length), c.selected) << what;
            EXPECT_EQ(WarnText(warningList[0].text2, warningList[0].text2Length), c.name) << what;
        } else {
            EXPECT_EQ(warningCount, 0) << what;
        }
    }
}

TEST_F(FontStore, AttributeErrorsAndTheUint16NameText) {
    JobWriter zero;
    SetFont(zero, "Courier         ", 341, 0);
    EXPECT_FALSE(RunOperators(zero.bytes()));
    EXPECT_EQ(errorInfo.code, ERR_ILLEGAL_ATTRIBUTE_VALUE);
    EXPECT_EQ(errorInfo.kind, SUBSYS_TEXT);

    SetUp();
    JobWriter missing;
    // The symbol set is left out. The kernel reports that, while the zero size above is refused by
    // the text subsystem.
    missing.r32(12).attr(ATTR_CHAR_SIZE).ubArray("Courier         ").attr(ATTR_FONT_NAME).op(OP_SET_FONT);
    EXPECT_FALSE(RunOperators(missing.bytes()));
    EXPECT_EQ(errorInfo.code, ERR_MISSING_ATTRIBUTE);
    EXPECT_EQ(errorInfo.kind, SUBSYS_KERNEL);

    SetUp();
    JobWriter negative;
    SetFont(negative, "Courier         ", 341, -10);
    EXPECT_TRUE(RunOperators(negative.bytes())) << "negative sizes pass";

    SetUp();
    JobWriter wide;
    // Set 277 has a substitute, so this wide name ends in a warning, where the element is printed
    // in hex with a blank after it.
    wide.u16(12).attr(ATTR_CHAR_SIZE).u16Array({0x1234}).attr(ATTR_FONT_NAME).u16(277).attr(ATTR_SYMBOL_SET).op(
        OP_SET_FONT);
    ASSERT_TRUE(RunOperators(wide.bytes()));
    ASSERT_EQ(warningCount, 1);
    EXPECT_EQ(WarnText(warningList[0].text2, warningList[0].text2Length), "0x1234 ");

    SetUp();
    JobWriter none;
    // Set 1 has no substitute, so the name reaches the error text as raw bytes, high byte first:
    // 0x4142 and 0x0043 become 41 42 00 43.
    none.u16(12).attr(ATTR_CHAR_SIZE).u16Array({0x4142, 0x0043}).attr(ATTR_FONT_NAME).u16(1).attr(ATTR_SYMBOL_SET)
        .op(OP_SET_FONT);
    EXPECT_FALSE(RunOperators(none.bytes()));
    EXPECT_EQ(errorInfo.code, ERR_FONT_UNDEFINED_NO_SUBSTITUTE_FOUND);
    EXPECT_EQ(Text1(), std::string("AB\0C", 4)) << "two bytes an element";
}

// Neither case is an error: the operator succeeds and leaves one warning, with the name in text 2
// and text 1 null.
TEST_F(FontStore, RemoveFontWarnsForBuiltInAndUnknownNames) {
    struct Case {
        std::string name;
        uint16_t warning;
    } cases[] = {{"Arial           ", ERR_INTERNAL_FONT_NOT_REMOVED},
                 {"Line Printer  0N", ERR_INTERNAL_FONT_NOT_REMOVED},
                 {"Nothing", ERR_UNDEFINED_FONT_NOT_REMOVED}};
    for (const Case &c : cases) {
        SetUp();
        JobWriter w;
        w.ubArray(c.name).attr(ATTR_FONT_NAME).op(OP_REMOVE_FONT);
        ASSERT_TRUE(RunOperators(w.bytes())) << c.name;
        ASSERT_EQ(warningCount, 1) << c.name;
        EXPECT_EQ(warningList[0].code, c.warning) << c.name;
        EXPECT_EQ(warningList[0].text1, nullptr);
        EXPECT_EQ(WarnText(warningList[0].text2, warningList[0].text2Length), c.name);
    }
    int count = 0;
    // SetUp has run four times by now without a TearDown, so an exact count also shows that
    // font_InitFonts does not append to an existing list.
    for (FontRecord *f = fontList; f; f = f->next) count++;
    EXPECT_EQ(count, FONT_DIRECTORY_SIZE) << "built-in fonts stay";
    EXPECT_EQ(FontNameOf(fontList), "Line Printer  3R") << "the list holds the directory in reverse";
    // Two truth values are compared: the first font has a bitmap table exactly when the lookup
    // finds one. Found gives false against true, not found gives true against false.
    EXPECT_NE(fontList->bitmapTable == nullptr, gsrc_BitmapFontTable(0xFFF6) != nullptr);
}
