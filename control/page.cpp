/*
** page.cpp: BeginPage and EndPage, the media tables and the page geometry.
**
** BeginPage fixes everything one page is drawn against: the job record for
** the page (the oldest queued one on the spool-file road), the media and its
** size in device pixels, the media source and duplex settings, the
** orientation with the page matrix, the page clip rectangle and the band
** geometry; and it resets the per-page state of the drawing modules. EndPage
** hands the finished page to page output, releases the per-page state and
** prints the pending warnings.
**
** The page state that other modules read (pageClipRect, wordsPerRow, the
** turned tray offsets, ...) is set here and kept in job/pagestate.cpp. The
** tray offsets of a turned-feed page are turned in pageTrayOffset, never in
** the job record, so a record used for many pages is turned once per page
** and not again and again.
*/
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "control.h"
#include "displaylist.h"
#include "font.h"
#include "gstate.h"
#include "image.h"
#include "job.h"
#include "path.h"

/* The page as BeginPage set it up, read by page output and the page
** transforms. */
uint8_t pageMediaIndex = 0, pageMediaSource = 0, pageDuplexMode = 0;
int32_t pageWidthPx = 0, pageHeightPx = 0;
uint8_t customSizeUnits = 0;
float customSize[2] = {0, 0}, customSizePx[2] = {0, 0};
uint32_t bytesPerBand = 0;

/* Previous-page memory and the session's page counters (BeginSession resets
** them). */
uint8_t prevPageMediaIndex = 0xF0, prevPageDuplexMode = 0xF0, duplexSideCount = 0;
uint8_t tenthPageCounter = 0;

namespace {

/* ------------------------------------------------------------------------
** Media tables. Sizes in 1/600 inch.
*/
struct MediaEntry {
    const char *name;
    int32_t width, height;
    uint8_t paperCode;
};
constexpr std::array<MediaEntry, MEDIA_COUNT> MEDIA_LIST = {{
    {"Letter", 5100, 6600, 4},
    {"Legal-13", 5100, 7800, 6},
    {"Legal-14", 5100, 8400, 7},
    {"Executive", 4350, 6300, 5},
    {"A4", 4960, 7016, 1},
    {"B5", 4299, 6070, 2},
    {"A5", 3496, 4960, 3},
    {"DL", 2598, 5196, 12},
    {"C5", 3826, 5409, 11},
    {"Envelope Com-10", 2475, 5700, 9},
    {"Envelope Monarch", 2325, 4500, 10},
    {"Custom", 0, 0, 0},
}};

struct MediaRecord {
    uint8_t code;
    int32_t width, height;
    int16_t margin[4];
    uint8_t mediaClass;
};

/* Records 0-10 are the media, 11-21 the same media turned, 22 Letter. */
constexpr std::array<MediaRecord, MEDIA_RECORD_COUNT> BuildRecords() {
    std::array<MediaRecord, MEDIA_RECORD_COUNT> r{};
    for (int i = 0; i < 11; i++) {
        r[i] = {static_cast<uint8_t>(i), MEDIA_LIST[i].width, MEDIA_LIST[i].height, {95, 95, 95, 95}, 2};
        r[11 + i] = {static_cast<uint8_t>(11 + i), MEDIA_LIST[i].height, MEDIA_LIST[i].width,
                     {95, 95, 95, 95}, 2};
    }
    r[22] = {22, MEDIA_LIST[0].width, MEDIA_LIST[0].height, {95, 95, 95, 95}, 2};
    return r;
}
constexpr std::array<MediaRecord, MEDIA_RECORD_COUNT> MEDIA_RECORDS = BuildRecords();

/* The record of media index i under the turned feed. */
constexpr std::array<uint8_t, MEDIA_COUNT> TURNED_RECORD = {11, 12, 13, 14, 15, 16, 17, 18, 19, 9, 21, 22};

constexpr int32_t MAX_CUSTOM_HEIGHT = 20480;   /* 80 bands */
constexpr int32_t MAX_CUSTOM_WIDTH_600 = 7014; /* at 600 dots per inch */
constexpr int32_t EDGE_LINES = 190;            /* lines per resolution code the formatter never gets */
constexpr int32_t MARGIN = 95;

/* The page's scale (device pixels per user unit) as BeginPage set it. */
float pageScale[2] = {1, 1};

int BadType() { return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL); }
int Combination() { return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL); }
int BadValue() { return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_PAGE); }

int DotsPerInch(int resolutionCode) { return resolutionCode == 0 ? 300 : resolutionCode == 2 ? 1200 : 600; }

int16_t ClampToInt16(int32_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

/* A non-negative pixel count from a float, truncated. */
int32_t PixelsOf(double v) {
    if (!(v > 0.0)) return 0;  /* also NaN */
    if (v > 1.0e7) return 10000000;
    return static_cast<int32_t>(v);
}

int32_t Mod16(int32_t v) { return ((v % 16) + 16) % 16; }

/* The media list entry whose name equals the given bytes, ignoring the case
** of ASCII letters; MEDIA_COUNT when none does. */
int MatchMediaName(const uint8_t *name, uint32_t length) {
    auto lower = [](uint8_t c) { return static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    for (int i = 0; i < MEDIA_COUNT; i++) {
        const char *n = MEDIA_LIST[i].name;
        if (std::strlen(n) != length) continue;
        uint32_t k = 0;
        while (k < length && lower(name[k]) == lower(static_cast<uint8_t>(n[k]))) k++;
        if (k == length) return i;
    }
    return MEDIA_COUNT;
}

struct PageAttrs {
    const AttributeEntry *mediaSize, *mediaSource, *orientation, *customSize, *customUnits;
    const AttributeEntry *simplex, *duplexMode, *duplexSide;
};

int ReadPageAttributes(PageAttrs &a) {
    a = PageAttrs{};
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        switch (e.id) {
        case ATTR_MEDIA_SIZE:
            if (e.tag != DT_UBYTE && e.tag != DT_UBYTE_ARRAY) return BadType();
            if (a.customSize || a.customUnits) return Combination();
            a.mediaSize = &e;
            break;
        case ATTR_MEDIA_SOURCE:
            if (e.tag != DT_UBYTE) return BadType();
            a.mediaSource = &e;
            break;
        case ATTR_MEDIA_TYPE:
            break;  /* accepted with any type and not used */
        case ATTR_ORIENTATION:
            if (e.tag != DT_UBYTE) return BadType();
            a.orientation = &e;
            break;
        case ATTR_CUSTOM_MEDIA_SIZE:
            if (e.tag != DT_UINT16_XY && e.tag != DT_REAL32_XY) return BadType();
            if (a.mediaSize) return Combination();
            a.customSize = &e;
            break;
        case ATTR_CUSTOM_MEDIA_SIZE_UNITS:
            if (e.tag != DT_UBYTE) return BadType();
            if (a.mediaSize) return Combination();
            a.customUnits = &e;
            break;
        case ATTR_SIMPLEX_PAGE_MODE:
            if (e.tag != DT_UBYTE) return BadType();
            if (a.duplexMode || a.duplexSide) return Combination();
            a.simplex = &e;
            break;
        case ATTR_DUPLEX_PAGE_MODE:
        case ATTR_DUPLEX_PAGE_SIDE:
            if (e.tag != DT_UBYTE) return BadType();
            if (a.simplex) return Combination();
            (e.id == ATTR_DUPLEX_PAGE_MODE ? a.duplexMode : a.duplexSide) = &e;
            break;
        default:
            return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        }
    }
    if (a.duplexSide && !a.duplexMode) return Combination();
    if (!a.orientation || !(a.mediaSize || (a.customSize && a.customUnits)))
        return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);

    if (a.simplex && xl_AttrUInt(a.simplex, 0) != 0) return BadValue();
    if (a.duplexMode && xl_AttrUInt(a.duplexMode, 0) > 1) return BadValue();
    if (a.duplexSide && xl_AttrUInt(a.duplexSide, 0) > 1) return BadValue();
    if (a.customUnits && xl_AttrUInt(a.customUnits, 0) > 2) return BadValue();
    if (a.customSize) {
        const float x = xl_AttrReal(a.customSize, 0), y = xl_AttrReal(a.customSize, 1);
        if (a.customSize->tag == DT_UINT16_XY) {
            if (x == 0.0f || y == 0.0f) return BadValue();
        } else if (!(x > 0.0f && x <= 65535.0f && y > 0.0f && y <= 65535.0f)) {
            return BadValue();
        }
    }
    return 1;
}

/* The page size in device pixels. A custom page is clamped after
** the turned feed has swapped its sides, so its width can never exceed what
** a band row holds; one too small to have a printable line or a word of
** width is refused. */
int SetPageSize(int res) {
    const int d = DotsPerInch(res);
    if (pageMediaIndex != MEDIA_CUSTOM) {
        const int record = job_PageMediaRecord();
        pageWidthPx = job_GetMediaWidth(record, res, 1);
        pageHeightPx = job_GetMediaHeight(record, res);
        return 1;
    }
    double perUnit;
    switch (customSizeUnits) {
    case 0: perUnit = d; break;
    case 1: perUnit = d / 25.4; break;
    default: perUnit = d / 254.0; break;
    }
    int32_t w = PixelsOf(customSize[0] * perUnit), h = PixelsOf(customSize[1] * perUnit);
    if (rotatedFeed) std::swap(w, h);
    const int32_t maxWidth = MAX_CUSTOM_WIDTH_600 * d / 600;
    if (h > MAX_CUSTOM_HEIGHT) {
        h = MAX_CUSTOM_HEIGHT;
        xl_AddWarning(ERR_ILLEGAL_MEDIA_SIZE, nullptr, 0, nullptr, 0);
    }
    if (w > maxWidth) {
        w = maxWidth;
        xl_AddWarning(ERR_ILLEGAL_MEDIA_SIZE, nullptr, 0, nullptr, 0);
    }
    if (h <= EDGE_LINES * res || w < 1) return BadValue();
    pageWidthPx = w;
    pageHeightPx = h;
    customSizePx[0] = static_cast<float>(w);
    customSizePx[1] = static_cast<float>(h);
    return 1;
}

/* The page matrix, the CTM of the orientation and the feed's
** halftone phase words. */
void SetPageMatrix(int res) {
    const double d = DotsPerInch(res);
    GraphicsState &gs = graphicsState;
    for (int axis = 0; axis < 2; axis++) {
        const double u = unitsPerMeasure[axis];
        if (!(u > 0.0)) continue;  /* keep the last scale */
        switch (sessionMeasure) {
        case 0: pageScale[axis] = static_cast<float>(d / u); break;
        case 1: pageScale[axis] = static_cast<float>(d / (u * 25.4)); break;
        case 2: pageScale[axis] = static_cast<float>(d / (u * 254.0)); break;
        default: break;
        }
    }
    gs.pageScaleUneven = unitsPerMeasure[0] != unitsPerMeasure[1];
    const float pageCtm[6] = {pageScale[0], 0, 0, pageScale[1], 0, 0};
    std::memcpy(gs.pageCtm, pageCtm, sizeof pageCtm);
    job_OrientationCtm(pageOrientation, gs.ctm);

    for (uint32_t &w : feedPhaseWords) w = 0;
    if (rotatedFeed) {
        const int32_t W = pageWidthPx, H = pageHeightPx;
        const uint32_t x = (pageOrientation == 1 || pageOrientation == 2)
                               ? 1u
                               : static_cast<uint32_t>(16 - Mod16(7 - (W - 1)));
        uint32_t y = 0, y2 = 0;
        if (pageOrientation == 2 || pageOrientation == 3) {
            y = static_cast<uint32_t>(16 - Mod16(248 - (H - 1)));
            y2 = static_cast<uint32_t>(Mod16(static_cast<int32_t>(y) - 6));
        }
        feedPhaseWords[0] = y2;
        feedPhaseWords[1] = x;
        feedPhaseWords[2] = y;
        feedPhaseWords[3] = x;
        feedPhaseWords[4] = x;
    }
    std::memcpy(gs.textPageMatrix, pageCtm, sizeof pageCtm);
    gs.textQuarterTurns = 0;
    std::memset(gs.charTransformOrder, 0, sizeof gs.charTransformOrder);
}

/* The page clip rectangle from the page size and tray offsets. */
int SetPageClip(int res) {
    int32_t ox = pageTrayOffset[2], oy = pageTrayOffset[3];
    const bool customSpool = pageMediaIndex == MEDIA_CUSTOM && !callbackMode;
    if (!customSpool && printJobInfo.splitMode == 4 &&
        pagesDone < static_cast<int32_t>(printJobInfo.pageCount) - 1) {
        ox = pageTrayOffset[0];
        oy = pageTrayOffset[1];
    }
    pageClipRect.left = 0;
    pageClipRect.top = 0;
    pageClipRect.right = pageWidthPx - MARGIN * res - ox;
    pageClipRect.bottom = pageHeightPx - MARGIN * res - oy;
    const int32_t saved = attrCount;
    attrCount = 0;
    const int ok = clip_SetClipToPage();  /* its only failure: a refused block */
    attrCount = saved;
    return ok;
}

/* The band geometry: the words of a band row and the bands of the page. */
void SetBandGeometry() {
    const int32_t w = static_cast<int16_t>(pageWidthPx);
    const int32_t units = (w * dotFactor + 255) / 256;
    wordsPerRow = units > 0 ? static_cast<uint32_t>(8 * units) : 0;
    const uint32_t bands = static_cast<uint32_t>((pageHeightPx + 255) / 256);
    pageBandCount = bands > MAX_BANDS ? MAX_BANDS : bands;
    bytesPerBand = wordsPerRow * 4 * BAND_LINES;
    bitsPerBandRow = wordsPerRow * 32;
}

/* The oldest queued job record replaces the running one (spool-file road). */
void TakeQueuedRecord() {
    if (callbackMode || warningPageRunning || job_IsJobQueueEmpty()) return;
    PrintJobInfo next = printJobInfo;
    if (job_DequeueJobInfo(&next) != 0) return;
    printJobInfo = next;
    printJobInfo.mediaType = job_MapMediaType(printJobInfo.mediaType);
    printJobInfo.PaperSizeID = job_MapPaperSize(printJobInfo.PaperSizeID);
}

}  // namespace

/* ------------------------------------------------------------------------
** Media lookups.
*/

int32_t job_GetMediaWidth(int recordCode, int resolutionCode, int shift) {
    if (recordCode < 0 || recordCode >= MEDIA_RECORD_COUNT) return 0;
    const int32_t r = resolutionCode == 2 ? 1200 : 600;
    const int32_t w = (MEDIA_RECORDS[static_cast<size_t>(recordCode)].width * r + 300) / 600;
    return shift > 1 ? w << (shift - 1) : w;
}

int32_t job_GetMediaHeight(int recordCode, int resolutionCode) {
    if (recordCode < 0 || recordCode >= MEDIA_RECORD_COUNT) return 0;
    const int32_t r = resolutionCode == 2 ? 1200 : 600;
    return (MEDIA_RECORDS[static_cast<size_t>(recordCode)].height * r + 300) / 600;
}

int job_PageMediaRecord(void) {
    const int index = pageMediaIndex < MEDIA_COUNT ? pageMediaIndex : 0;
    return rotatedFeed ? TURNED_RECORD[static_cast<size_t>(index)] : index;
}

void job_PageSizePx(float *width, float *height) {
    if (width) *width = static_cast<float>(pageWidthPx);
    if (height) *height = static_cast<float>(pageHeightPx);
}

/* The CTM of an orientation: a, b, c, d, tx, ty with device x = a x + c y +
** tx and device y = b x + d y + ty. The turned feed uses the form one step
** back. */
void job_OrientationCtm(int orientation, float ctm[6]) {
    const float sx = pageScale[0], sy = pageScale[1];
    const float w1 = static_cast<float>(pageWidthPx - 1), h1 = static_cast<float>(pageHeightPx - 1);
    int form = orientation & 3;
    if (rotatedFeed) form = (form + 3) & 3;
    const float forms[4][6] = {
        {sx, 0, 0, sy, 0, 0},
        {0, -sx, sy, 0, 0, h1},
        {-sx, 0, 0, -sy, w1, h1},
        {0, sx, -sy, 0, w1, 0},
    };
    std::memcpy(ctm, forms[form], sizeof forms[form]);
}

/* ------------------------------------------------------------------------
** BeginPage.
*/
int job_BeginPage(void) {
    if (!sessionOpen || pageOpen) return xl_SetError(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    TakeQueuedRecord();
    job_InitJobStartDesc();
    job_SetKeepAliveState(0);
    if (!warningPageRunning) pagesInSession++;
    pageOriginCount = 0;

    PageAttrs a;
    if (!ReadPageAttributes(a)) return 0;
    const int res = xl_ResolutionCode();

    if (a.mediaSource && xl_AttrUInt(a.mediaSource, 0) >= 10)
        xl_AddWarning(ERR_ILLEGAL_MEDIA_SOURCE, nullptr, 0, nullptr, 0);
    uint32_t orientation = xl_AttrUInt(a.orientation, 0);
    if (orientation > 3) xl_AddWarning(ERR_ILLEGAL_ORIENTATION, nullptr, 0, nullptr, 0);

    const bool custom = a.customSize != nullptr;
    uint32_t mediaIndex = 0;
    if (a.mediaSize) {
        if (a.mediaSize->tag == DT_UBYTE_ARRAY) {
            mediaIndex = static_cast<uint32_t>(MatchMediaName(xl_AttrData(a.mediaSize), a.mediaSize->count));
            if (mediaIndex < MEDIA_COUNT) printJobInfo.PaperSizeID = MEDIA_LIST[mediaIndex].paperCode;
        } else {
            mediaIndex = xl_AttrUInt(a.mediaSize, 0);
        }
        if (mediaIndex >= MEDIA_CUSTOM) xl_AddWarning(ERR_ILLEGAL_MEDIA_SIZE, nullptr, 0, nullptr, 0);
    }
    pageMediaIndex = custom ? MEDIA_CUSTOM : static_cast<uint8_t>(mediaIndex < MEDIA_CUSTOM ? mediaIndex : 0);

    /* Without MediaSource the previous page's source stays; BeginSession
    ** starts a session at source 0, the printer's default source. */
    if (a.mediaSource) {
        const uint32_t source = xl_AttrUInt(a.mediaSource, 0);
        pageMediaSource = static_cast<uint8_t>(source > 10 ? 0 : source);
    }
    if (a.customUnits) customSizeUnits = static_cast<uint8_t>(xl_AttrUInt(a.customUnits, 0));
    if (a.customSize) {
        customSize[0] = xl_AttrReal(a.customSize, 0);
        customSize[1] = xl_AttrReal(a.customSize, 1);
    }
    if (a.duplexMode) pageDuplexMode = static_cast<uint8_t>(xl_AttrUInt(a.duplexMode, 0) + 1);

    pageOrientationFolded = orientation > 1 ? 1 : 0;  /* SetPageOrigin's extra shift reads it */
    if (printJobInfo.orientationFold == 2 && orientation > 1) orientation -= 2;
    if (orientation > 3) orientation = 0;
    pageOrientation = curOrientation = static_cast<uint8_t>(orientation);
    static constexpr uint16_t HALFTONE_ROTATION[4] = {1, 0, 3, 2};
    halftoneRotation = HALFTONE_ROTATION[orientation];

    prevPageDuplexMode = pageDuplexMode;
    prevPageMediaIndex = pageMediaIndex;

    rotatedFeed = (pageMediaIndex == 7 || pageMediaIndex == 10 || pageMediaIndex == 11) &&
                  printJobInfo.rotatedFeedOption == 1;
    for (int i = 0; i < 4; i++) pageTrayOffset[i] = printJobInfo.trayOffset[i];
    if (rotatedFeed && (orientation == 0 || orientation == 2)) {
        const int16_t *old = printJobInfo.trayOffset;
        pageTrayOffset[0] = ClampToInt16(old[3] - MARGIN * res);
        pageTrayOffset[1] = old[0];
        pageTrayOffset[3] = old[2];
        pageTrayOffset[2] = ClampToInt16(old[1] + MARGIN * res);
    }

    font_ResetPageGlyphs();
    if (!SetPageSize(res)) return 0;
    SetPageMatrix(res);

    scm_BuildHalftoneTiles();
    pageOpen = 1;
    gs_ResetRop();
    font_ResetCurrentFont();
    gs_ResetPageAttributes();

    if (!SetPageClip(res)) return 0;
    SetBandGeometry();
    img_ResetPage();
    img_ResetBandSlots();
    pageMemFailed = 0;
    return 1;
}

/* ------------------------------------------------------------------------
** EndPage.
*/
int job_EndPage(void) {
    if (!pageOpen) {
        xl_SetError(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
        job_SetKeepAliveState(-1);
        return 0;
    }
    if (!warningPageRunning) pagesDone++;
    uint32_t copies = 1;
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        if (e.id != ATTR_PAGE_COPIES) {
            xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
            job_SetKeepAliveState(-1);
            return 0;
        }
        if (e.tag != DT_UINT16) {
            BadType();
            job_SetKeepAliveState(-1);
            return 0;
        }
        copies = xl_AttrUInt(&e, 0);
    }
    pageOpen = 0;
    img_ClosePage();

    PageDesc *desc = nullptr;
    if (copies > 0) {
        desc = job_FillPageDesc(copies);
        pagesOutstanding++;
        pageGeneration++;
        job_BuildPageRecord(desc);
    } else {
        job_DiscardPage();
    }
    if (pageMemFailed == 1) {
        job_SetKeepAliveState(-1);
        return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
    }
    if (desc) {
        desc->info->dotFactor = dotFactor;
        desc->outputRecord = desc->record;
        job_getBandWidthInPixel(desc);
    }

    pat_FreeRealizedList(pageRealizedPatterns);
    pat_DeletePagePatterns();
    scan_ClosePage();
    gs_PopAllGS();
    vec_ResetPathState();
    gs_ResetColorState();
    scm_ResetPage();
    gs_ResetLineStyle();
    pageOriginCount = 0;

    if (errorInfo.code == 0 && copies > 0) xl_PrintWarningPage();
    if (++tenthPageCounter >= 10) {
        tenthPageCounter = 0;
        font_FlushScaler();
        font_ResetScalerRequest();
    }
    return 1;
}
