// The page transform operators: SetPageDefaultCTM, SetPageOrigin,
// SetPageRotation and SetPageScale on the CTM and the text page matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "support/gs_fixture.h"
#include "control.h"

using namespace gstest;

namespace {

using PageXform = GsPage;

// A vector copy lets the tests compare all six elements at once, and keeps a snapshot when the
// matrix changes later.
std::vector<float> Ctm() { return std::vector<float>(graphicsState.ctm, graphicsState.ctm + 6); }
std::vector<float> Text() {
    return std::vector<float>(graphicsState.textPageMatrix, graphicsState.textPageMatrix + 6);
}
// The copy takes the size of ctm, so m must hold at least that many floats.
void SetCtm(std::vector<float> m) { std::memcpy(graphicsState.ctm, m.data(), sizeof graphicsState.ctm); }

// Device point of a user point.
std::pair<float, float> Map(float x, float y) {
    // Elements 0 and 1 carry x, 2 and 3 carry y, 4 and 5 the translation. Mapping (0, 0) therefore
    // returns the translation alone, which the origin tests rely on.
    const float *m = graphicsState.ctm;
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// SetPageDefaultCTM on a page BeginPage set up (here by hand): the
// orientation's form from the page module, the text matrix from pageCtm.
TEST_F(PageXform, DefaultCtmFromThePageSetUp) {
    for (uint8_t o = 0; o < 4; o++) {
        pageOrientation = o;
        // Orientation, uneven flag and turn count are given wrong values first, so that each reset
        // by the operator can be seen.
        curOrientation = static_cast<uint8_t>(o + 1);
        graphicsState.pageCtm[3] = 2.0f;
        graphicsState.pageScaleUneven = 1;
        graphicsState.textQuarterTurns = 3;
        ASSERT_EQ(Call(job_SetPageDefaultCTM, {}), 1);
        float form[6];
        // The expected matrix comes from the page module itself, so this checks that the operator
        // uses that form, not the form's numbers.
        job_OrientationCtm(o, form);
        EXPECT_EQ(Ctm(), std::vector<float>(form, form + 6)) << "orientation " << int(o);
        EXPECT_EQ(curOrientation, o);
        EXPECT_EQ(Text(), (std::vector<float>{2, 0, 0, 2, 0, 0})) << "A takes the y scale";
        EXPECT_EQ(graphicsState.pageScaleUneven, 0);
        EXPECT_EQ(graphicsState.textQuarterTurns, 0);
    }
    // The operator takes no attributes, so even a well-formed one is refused.
    EXPECT_EQ(Call(job_SetPageDefaultCTM, {UByte(ATTR_PAGE_ANGLE, 0)}), 0);
    EXPECT_EQ(errorInfo.code, ERR_ILLEGAL_ATTRIBUTE);
    EXPECT_EQ(errorInfo.kind, SUBSYS_KERNEL);
}

TEST_F(PageXform, OriginMovesTheTranslation) {
    ASSERT_EQ(Call(job_SetPageOrigin, {UInt16XY(ATTR_PAGE_ORIGIN, 100, 200)}), 1);
    EXPECT_EQ(Map(0, 0), (std::pair<float, float>{100, 200}));
    // Origins add to the current matrix, so it is set back before each new case.
    PortraitCtm(1.0f);
    ASSERT_EQ(Call(job_SetPageOrigin, {SInt16XY(ATTR_PAGE_ORIGIN, 100, 200)}), 1);
    // Only the sint16 form takes off the margin: 100 - 95 is 5 and 200 - 95 is 105. The uint16
    // origin above moved by exactly 100 and 200.
    EXPECT_EQ(Map(0, 0), (std::pair<float, float>{5, 105})) << "the 95-unit margin";
    EXPECT_EQ(pageOriginCount, 2);
    PortraitCtm(2.0f);
    // The offset passes through the matrix: at scale 2, (10, 20) lands on (20, 40).
    ASSERT_EQ(Call(job_SetPageOrigin, {UByteXY(ATTR_PAGE_ORIGIN, 10, 20)}), 1);
    EXPECT_EQ(Map(0, 0), (std::pair<float, float>{20, 40})) << "in user units";
}

TEST_F(PageXform, OriginMarginByOrientationAndFeed) {
    struct Case {
        uint8_t orientation;
        int32_t turnedFeed;
        float dx, dy;
    };
    // With an origin of (0, 0) the resulting translation is the margin alone. Under normal feed
    // the orientation decides which axes shift, while under turned feed both shift and only the
    // signs change.
    const std::vector<Case> cases = {
        {0, 0, -95, -95}, {1, 0, 0, -95}, {2, 0, 0, 0}, {3, 0, -95, 0},
        {0, 1, -95, 95}, {1, 1, -95, -95}, {2, 1, 95, -95}, {3, 1, 95, 95},
    };
    for (const Case &c : cases) {
        PortraitCtm(1.0f);
        curOrientation = c.orientation;
        rotatedFeed = c.turnedFeed;
        ASSERT_EQ(Call(job_SetPageOrigin, {SInt16XY(ATTR_PAGE_ORIGIN, 0, 0)}), 1);
        EXPECT_EQ(Map(0, 0), (std::pair<float, float>{c.dx, c.dy}))
            << "orientation " << int(c.orientation) << " feed " << c.turnedFeed;
    }
    rotatedFeed = 0;
    curOrientation = 2;
    PortraitCtm(1.0f);
    // Orientation 2 has no margin under normal feed, as the table shows. Folded, it takes the
    // margin of orientation 0.
    printJobInfo.orientationFold = 2;
    pageOrientationFolded = 1;
    ASSERT_EQ(Call(job_SetPageOrigin, {SInt16XY(ATTR_PAGE_ORIGIN, 0, 0)}), 1);
    EXPECT_EQ(Map(0, 0), (std::pair<float, float>{-95, -95})) << "a folded orientation";
    pageOrientationFolded = 0;
}

TEST_F(PageXform, OriginWidensThePageClipOnSomeTrays) {
    pageClipRect = ClipRect{0, 0, 4905, 6405};
    const ClipRect original = pageClipRect;
    printJobInfo.originClipFix = 1;
    pageTrayOffset[0] = 10;   // left
    pageTrayOffset[1] = 0;    // top
    pageTrayOffset[2] = 120;  // right, above 95
    pageTrayOffset[3] = 50;   // bottom, not above 95
    // The odd value 7 marks the rectangle as untouched, since a recomputed clip would set left to
    // 0.
    pageClipRect.left = 7;
    ASSERT_EQ(Call(job_SetPageOrigin, {SInt16XY(ATTR_PAGE_ORIGIN, 0, 0)}), 1);
    EXPECT_EQ(pageClipRect.left, 7) << "not on the page's first SetPageOrigin";
    ASSERT_EQ(Call(job_SetPageOrigin, {UInt16XY(ATTR_PAGE_ORIGIN, 0, 0)}), 1);
    EXPECT_EQ(pageClipRect.left, 7) << "nor for a uint16 origin";
    // The third origin of the page is the first to meet all the conditions: the option is on, an
    // origin came before it, and the type is sint16.
    ASSERT_EQ(Call(job_SetPageOrigin, {SInt16XY(ATTR_PAGE_ORIGIN, 0, 0)}), 1);
    EXPECT_EQ(pageClipRect.left, 0);
    // This is 4910, five more than the 4905 set above. The bottom keeps its value because its tray
    // offset of 50 does not exceed 95.
    EXPECT_EQ(pageClipRect.right, 5100 - 190);
    EXPECT_EQ(pageClipRect.top, original.top);
    EXPECT_EQ(pageClipRect.bottom, original.bottom);
    printJobInfo.originClipFix = 0;
    pageClipRect.left = 7;
    ASSERT_EQ(Call(job_SetPageOrigin, {SInt16XY(ATTR_PAGE_ORIGIN, 0, 0)}), 1);
    EXPECT_EQ(pageClipRect.left, 7) << "without the record's option";
    // The offsets are globals that outlive the test, so they are put back to zero.
    for (int16_t &o : pageTrayOffset) o = 0;
}

TEST_F(PageXform, RotationByQuarterTurns) {
    const auto rotate = [](int16_t a) { return Call(job_SetPageRotation, {SInt16(ATTR_PAGE_ANGLE, a)}); };
    // The two scales differ, so an exchange of axes cannot go unnoticed.
    const std::vector<float> start = {1, 0, 0, 2, 10, 20};
    SetCtm(start);
    ASSERT_EQ(rotate(90), 1);
    // A quarter turn makes (A, B, C, D) into (-C, -D, A, B), here (1, 0, 0, 2) into (0, -2, 1, 0).
    // The translation stays as it was.
    EXPECT_EQ(Ctm(), (std::vector<float>{0, -2, 1, 0, 10, 20}));
    EXPECT_EQ(curOrientation, 1);
    // The pageScaleUneven flag decides this, not the matrix, whose scales are 1 and 2 here. While
    // it is clear, the turn is only counted and the text matrix stays as it is.
    EXPECT_EQ(graphicsState.textQuarterTurns, 1) << "even scaling counts the turn";
    EXPECT_EQ(Text(), (std::vector<float>{1, 0, 0, 1, 0, 0}));
    ASSERT_EQ(rotate(90), 1);
    const std::vector<float> twice = Ctm();
    SetCtm(start);
    ASSERT_EQ(rotate(180), 1);
    EXPECT_EQ(Ctm(), twice) << "90 twice is 180";
    SetCtm(start);
    ASSERT_EQ(rotate(-90), 1);
    const std::vector<float> minus = Ctm();
    SetCtm(start);
    ASSERT_EQ(Call(job_SetPageRotation, {UInt16(ATTR_PAGE_ANGLE, 270)}), 1);
    EXPECT_EQ(Ctm(), minus) << "-90 is 270";
    EXPECT_EQ(Ctm(), (std::vector<float>{0, 2, -1, 0, 10, 20}));
    ASSERT_EQ(rotate(360), 1);
    EXPECT_EQ(Ctm(), minus) << "a whole turn does nothing";

    // With the flag set the roles change: the text matrix itself is turned and the count stays. It
    // turns the opposite way to the CTM, which gave (0, -2, 1, 0) from the same start.
    graphicsState.pageScaleUneven = 1;
    std::memcpy(graphicsState.textPageMatrix, start.data(), sizeof graphicsState.textPageMatrix);
    const uint8_t turns = graphicsState.textQuarterTurns;
    ASSERT_EQ(rotate(90), 1);
    EXPECT_EQ(Text(), (std::vector<float>{0, 2, -1, 0, 10, 20})) << "(A, B, C, D) := (C, D, -A, -B)";
    EXPECT_EQ(graphicsState.textQuarterTurns, turns);
}

TEST_F(PageXform, RotationByOtherAngles) {
    // The two orientations differ so that the return to the page orientation can be seen.
    pageOrientation = 1;
    curOrientation = 2;
    ASSERT_EQ(Call(job_SetPageRotation, {SInt16(ATTR_PAGE_ANGLE, 45)}), 1);
    const float s = std::sin(45 * 3.1415926f / 180), k = std::cos(45 * 3.1415926f / 180);
    EXPECT_FLOAT_EQ(graphicsState.ctm[0], k);
    EXPECT_FLOAT_EQ(graphicsState.ctm[1], -s);
    EXPECT_FLOAT_EQ(graphicsState.ctm[2], s);
    EXPECT_FLOAT_EQ(graphicsState.ctm[3], k);
    EXPECT_FLOAT_EQ(graphicsState.textPageMatrix[1], s) << "the text matrix turns by 360 - angle";
    // From here on later quarter turns go into the text matrix, since a count of quarter turns
    // cannot express 45 degrees.
    EXPECT_EQ(graphicsState.pageScaleUneven, 1);
    EXPECT_EQ(curOrientation, 1) << "back to the page orientation";
}

TEST_F(PageXform, ScaleByFactorsAndByMeasure) {
    SetCtm({0, -1, 1, 0, 7, 8});
    ASSERT_EQ(Call(job_SetPageScale, {UByteXY(ATTR_PAGE_SCALE, 2, 3)}), 1);
    // The x factor scales the first pair and the y factor the second: -1 x 2 is -2 and 1 x 3 is 3.
    // The translation 7, 8 is not scaled.
    EXPECT_EQ(Ctm(), (std::vector<float>{0, -2, 3, 0, 7, 8}));
    EXPECT_EQ(Text(), (std::vector<float>{2, 0, 0, 3, 0, 0}));
    EXPECT_EQ(graphicsState.pageScaleUneven, 1);

    sessionMeasure = 0;
    unitsPerMeasure[0] = unitsPerMeasure[1] = 600.0f;
    const struct {
        uint8_t measure;
        float ux, uy;
        // The scale is session units over requested units, both per the same length. Measure 0
        // gives 600 / 300 = 2. Measure 1 counts per millimetre, so 600 / 25.4 equals 600 per inch
        // and gives 1. Measure 2 counts per tenth of a millimetre, so 60 becomes 60 x 254 = 15240
        // per inch and gives about 0.039.
        float sx, sy;
    } measures[] = {
        {0, 300, 600, 2, 1},
        {1, 600 / 25.4f, 600 / 25.4f, 1, 1},
        {2, 60, 60, 600 / (60 * 254.0f), 600 / (60 * 254.0f)},
    };
    for (const auto &m : measures) {
        // Scales multiply into the matrix, so each case needs a fresh one.
        PortraitCtm(1.0f);
        ASSERT_EQ(Call(job_SetPageScale, {UByte(ATTR_MEASURE, m.measure), Real32XY(ATTR_UNITS_PER_MEASURE, m.ux, m.uy)}), 1);
        EXPECT_FLOAT_EQ(graphicsState.ctm[0], m.sx) << int(m.measure);
        EXPECT_FLOAT_EQ(graphicsState.ctm[3], m.sy) << int(m.measure);
    }
    // The session now counts per millimetre. 0.5 per tenth is 5 per millimetre and 10 / 5 gives 2,
    // while 1 per tenth is 10 per millimetre and gives 1.
    sessionMeasure = 1;
    unitsPerMeasure[0] = unitsPerMeasure[1] = 10.0f;
    PortraitCtm(1.0f);
    ASSERT_EQ(Call(job_SetPageScale, {UByte(ATTR_MEASURE, 2), Real32XY(ATTR_UNITS_PER_MEASURE, 0.5f, 1)}), 1);
    EXPECT_FLOAT_EQ(graphicsState.ctm[0], 2.0f) << "0.5 per tenth of a mm is 5 per mm";
    EXPECT_FLOAT_EQ(graphicsState.ctm[3], 1.0f);

    // Units that are fine on their own but give a scale beyond the floats
    // under a session of 65536 an inch.
    sessionMeasure = 0;
    // 65536 / 1e-34 is about 6.6e38, above the largest float of about 3.4e38. The x scale would be
    // fine, yet the whole operator must fail without changing either axis.
    unitsPerMeasure[0] = unitsPerMeasure[1] = 65536.0f;
    PortraitCtm(1.0f);
    EXPECT_EQ(Call(job_SetPageScale, {UByte(ATTR_MEASURE, 0), Real32XY(ATTR_UNITS_PER_MEASURE, 1, 1e-34f)}), 0);
    EXPECT_EQ(errorInfo.code, ERR_ILLEGAL_ATTRIBUTE_VALUE);
    EXPECT_EQ(errorInfo.kind, SUBSYS_STATE);
    EXPECT_EQ(Ctm(), (std::vector<float>{1, 0, 0, 1, 0, 0})) << "the matrix stays finite";
}

TEST_F(PageXform, Errors) {
    struct Case {
        const char *what;
        int (*handler)(void);
        std::vector<Attr> attrs;
        uint16_t code;
        uint8_t kind;
    };
    // A NaN fails every ordered comparison, so a check that only looks for values above the limit
    // would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The kind follows the sort of error: a value out of range is reported under SUBSYS_STATE,
    // whereas a missing, unknown, wrongly typed or wrongly combined attribute comes under
    // SUBSYS_KERNEL.
    const std::vector<Case> cases = {
        {"origin none", job_SetPageOrigin, {}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"origin real", job_SetPageOrigin, {Real32XY(ATTR_PAGE_ORIGIN, 1, 1)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"origin other", job_SetPageOrigin, {UByte(ATTR_PAGE_ANGLE, 1)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
        {"rotation 450", job_SetPageRotation, {UInt16(ATTR_PAGE_ANGLE, 450)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"rotation -450", job_SetPageRotation, {SInt16(ATTR_PAGE_ANGLE, -450)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"rotation ubyte", job_SetPageRotation, {UByte(ATTR_PAGE_ANGLE, 90)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"rotation real", job_SetPageRotation, {Real32(ATTR_PAGE_ANGLE, 90)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"rotation none", job_SetPageRotation, {}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"scale 0x8000", job_SetPageScale, {UInt16XY(ATTR_PAGE_SCALE, 0x8000, 1)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"scale 32768.0", job_SetPageScale, {Real32XY(ATTR_PAGE_SCALE, 1, 32768)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"scale NaN", job_SetPageScale, {Real32XY(ATTR_PAGE_SCALE, nan, 1)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"scale sint16", job_SetPageScale, {SInt16XY(ATTR_PAGE_SCALE, 1, 1)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"scale with measure", job_SetPageScale,
         {UByteXY(ATTR_PAGE_SCALE, 1, 1), UByte(ATTR_MEASURE, 0)}, ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL},
        {"measure alone", job_SetPageScale, {UByte(ATTR_MEASURE, 0)}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"units alone", job_SetPageScale, {UInt16XY(ATTR_UNITS_PER_MEASURE, 1, 1)}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"nothing", job_SetPageScale, {}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"measure 3", job_SetPageScale,
         {UByte(ATTR_MEASURE, 3), UInt16XY(ATTR_UNITS_PER_MEASURE, 1, 1)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"units 0", job_SetPageScale,
         {UByte(ATTR_MEASURE, 0), UInt16XY(ATTR_UNITS_PER_MEASURE, 0, 1)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"units -1.0", job_SetPageScale,
         {UByte(ATTR_MEASURE, 0), Real32XY(ATTR_UNITS_PER_MEASURE, 1, -1)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"units 70000.0", job_SetPageScale,
         {UByte(ATTR_MEASURE, 0), Real32XY(ATTR_UNITS_PER_MEASURE, 70000, 1)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"units 1e-38: no finite scale", job_SetPageScale,
         {UByte(ATTR_MEASURE, 0), Real32XY(ATTR_UNITS_PER_MEASURE, 1e-38f, 1)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"other", job_SetPageScale, {UByte(ATTR_PAGE_ANGLE, 0)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
    };
    for (const Case &c : cases) {
        // A fresh identity matrix for each case makes any partial change by a failing operator
        // visible in the last check.
        PortraitCtm(1.0f);
        EXPECT_EQ(Call(c.handler, c.attrs), 0) << c.what;
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        EXPECT_EQ(errorInfo.kind, c.kind) << c.what;
        EXPECT_EQ(Ctm(), (std::vector<float>{1, 0, 0, 1, 0, 0})) << c.what << ": the matrix stays";
    }
}

}  // namespace
