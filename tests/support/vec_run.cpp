// vec_run.cpp: running path operators, reading paths back, recording sinks.
#include "support/vec_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "control.h"
#include "displaylist.h"
#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "support/pool_check.h"
#include "vecint.h"

namespace xltest {

// Drives the interpreter's path code from a test and collects what comes out. VecReset builds a
// known global state and must come before RunOperators, which feeds bytes through the operator
// table; PathPoints and Describe then show the resulting path as rows and text. The record
// functions append to the two global lists, which grow until the next VecReset, and Coverage
// rasterises those lists into a pixel grid so that a test can compare areas instead of pieces.
std::vector<TrapRow> trapsSeen;
std::vector<BoxRow> boxesSeen;

namespace {

/* A test that set up the path state with VecReset gives back, at its end,
** what VecReset and the operators it ran hold: the array blocks, the paths,
** the clip region and what the page's bands recorded. Left in the pool, the
** next test would find them (a job counts them as its leftovers, a
** fixture's block count drops when a job start frees the array blocks, and
** a fixture that releases the pool leaves the array blocks dangling). */
bool vecStateLive = false;

// Does nothing unless VecReset ran since the last release. The flag is cleared first, so a second
// call is harmless.
void VecRelease() {
    if (!vecStateLive) return;
    vecStateLive = false;
    vec_ResetPathState();
    clip_FreeRegion();
    scm_DiscardPageBands();
    scm_ResetPage();
    xl_ClearAttrList();
    xl_FreeArrayBlocks();
}

}  // namespace

void VecReset() {
    // The static initialiser runs once per process, so VecRelease is registered a single time
    // however many tests call VecReset.
    static const bool installed = (ReleaseAtTestEnd(VecRelease), true);
    vecStateLive = installed;
    // The array blocks live in the pool, so they are given up before mem_ReleaseAll takes the pool
    // away, and set up again once mem_InitPool has made a new one.
    xl_FreeArrayBlocks();
    mem_ReleaseAll();
    mem_InitPool();
    scm_InitBandTable();  // its lists were in the pool just released
    xl_InitArrayBlocks();
    xl_ClearError();
    xl_ClearAttrList();
    vec_InitPathState();
    gs_InitColorState();
    static constexpr float IDENTITY[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; i++) graphicsState.ctm[i] = graphicsState.pageCtm[i] = IDENTITY[i];
    pageClipRect = ClipRect{0, 0, 5100, 6600};
    dataSourceOpen = 1;
    dataLowByteFirst = 1;
    imageActive = scanActive = 0;
    paintMode = PM_FILL_ONLY;
    exteriorFill = 0;
    trapsSeen.clear();
    boxesSeen.clear();
}

const std::vector<uint8_t> SESSION_AND_PAGE_OPERATORS = {0x41, 0x42, 0x43, 0x44};

// Builds the attribute list as the stream is read: a value tag opens a pending entry, the id after
// it names that entry, and an operator byte runs its handler on what was gathered. For value, id,
// operator, newest goes from -1 to 0, the id replaces ATTR_ID_PENDING, and the handler sees
// attrCount 1. Empty input returns 1.
int RunOperators(const std::vector<uint8_t> &bytes, const std::vector<uint8_t> &passOver) {
    std::vector<uint8_t> data = bytes;
    data.push_back(0x1B);  // the runner stops at ESC
    static std::vector<uint8_t> held;
    // held is static so that the bytes given to xl_PreloadInput still exist after this function
    // returns.
    held = data;
    callbackMode = 1;
    hostReadCallback = nullptr;
    xl_ResetInputBuffer();
    xl_PreloadInput(held.data(), static_cast<uint32_t>(held.size()));
    xl_InstallJobInput();
    int newest = -1;
    int result = 1;
    for (;;) {
        const uint8_t b = pReadByte();
        // ESC ends the run only where a tag or operator is expected; a 0x1B inside a value or
        // embedded data is consumed by whichever reader takes that data.
        if (b == 0x1B || inputFailed) break;
        if (b == DT_ATTR_UBYTE) {
            const uint8_t id = pReadByte();
            if (newest >= 0 && attrList[newest].id == ATTR_ID_PENDING) {
                attrList[newest].id = id;
            } else {
                // An id with no pending value before it still gets an entry of its own, with the
                // other fields zeroed.
                attrList[++newest] = AttributeEntry{};
                attrList[newest].id = id;
            }
            continue;
        }
        if (opClassTable[b] < 0) {
            attrList[++newest] = AttributeEntry{};
            attrList[newest].id = ATTR_ID_PENDING;
            attrList[newest].tag = b;
            if (!xl_ReadAttributeValue(newest, b)) return 0;
            continue;
        }
        attrCount = newest + 1;
        bool pass = false;
        for (uint8_t op : passOver) pass = pass || op == b;
        // A passed-over operator counts as a success, and its attributes are dropped below like
        // those of an operator that ran.
        result = pass ? 1 : opHandlerTable[b]();
        xl_ResetArrayBlocks();
        // Attributes belong to one operator, so the list is emptied even after a failed handler,
        // before the loop ends.
        for (int i = 0; i <= newest; i++) attrList[i] = AttributeEntry{};
        newest = -1;
        if (!result) break;
    }
    callbackMode = 0;
    xl_ResetInputBuffer();
    return result;
}

std::vector<PointRow> PathPoints(const Path &path) {
    std::vector<PointRow> rows;
    PathCursor cursor;
    vec_StartCursor(&cursor, &path);
    // A curve comes back as its separate points, one row each, not as one combined row.
    for (const PathPoint *pt = vec_NextPoint(&cursor); pt; pt = vec_NextPoint(&cursor))
        rows.push_back(PointRow{pt->type, pt->x, pt->y});
    return rows;
}

std::string Describe(const std::vector<PointRow> &rows) {
    static const char *const NAMES[] = {"move", "line", "curve", "close", "arc"};
    std::string s;
    char buf[96];
    for (const PointRow &r : rows) {
        // The range test guards the name table: type 0 at (1, 2) gives "move(1,2) ", and a type
        // outside 0 to 4 prints as "?".
        std::snprintf(buf, sizeof buf, "%s(%g,%g) ", r.type >= 0 && r.type <= 4 ? NAMES[r.type] : "?",
                      static_cast<double>(r.x), static_cast<double>(r.y));
        s += buf;
    }
    return s;
}

int RecordTrapezoid(int32_t yTop, int32_t yBottom, Trapezoid *t) {
    // The trapezoid is stored by value, so the caller may reuse *t afterwards. The 1 returned
    // reports success.
    trapsSeen.push_back(TrapRow{yTop, yBottom, *t});
    return 1;
}

int RecordBox(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    boxesSeen.push_back(BoxRow{x0, y0, x1, y1});
    return 1;
}

Coverage::Coverage(int width, int height)
    : width_(width), height_(height), cells_(static_cast<size_t>(width) * height, 0) {}

void Coverage::Mark(int x, int y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t &c = cells_[static_cast<size_t>(y) * width_ + x];
    // Each mark after the first adds one, so a pixel hit three times adds 2 to overlaps_. The grid
    // persists between calls, so traps and boxes added to one Coverage also count against each
    // other.
    if (c) overlaps_++;
    c = 1;
}

void Coverage::AddTraps(const std::vector<TrapRow> &traps) {
    for (const TrapRow &r : traps) {
        const double yt = r.yTop / 65536.0, yb = r.yBottom / 65536.0;
        // Skips pieces without height, which also keeps the division for f from dividing by zero.
        if (yb <= yt) continue;
        const int yFirst = std::max(0, static_cast<int>(std::floor(std::max(yt, -1.0))));
        const int yLast = std::min(height_ - 1, static_cast<int>(std::ceil(std::min(yb, 1e7))));
        for (int y = yFirst; y <= yLast; y++) {
            const double cy = y + 0.5;
            // The loop bounds are deliberately loose and this test decides. Rows 1.5 to 3.5 give y
            // from 1 to 4, but only the centres 1.5 and 2.5 pass, so rows 1 and 2 are covered.
            if (cy < yt || cy >= yb) continue;
            const double f = (cy - yt) / (yb - yt);
            // The edges are interpolated at the pixel centre's height: halfway down, a left edge
            // going from 0 to 4 pixels stands at 2, so pixel 2 (centre 2.5) is the first one
            // inside.
            const double xl = (r.t.xLeftTop + f * (r.t.xLeftBottom - r.t.xLeftTop)) / 65536.0;
            const double xr = (r.t.xRightTop + f * (r.t.xRightBottom - r.t.xRightTop)) / 65536.0;
            const int xFirst = std::max(0, static_cast<int>(std::floor(std::max(xl, -1.0))));
            const int xLast = std::min(width_ - 1, static_cast<int>(std::ceil(std::min(xr, 1e7))));
            for (int x = xFirst; x <= xLast; x++) {
                const double cx = x + 0.5;
                if (cx >= xl && cx < xr) Mark(x, y);
            }
        }
    }
}

void Coverage::AddBoxes(const std::vector<BoxRow> &boxes) {
    for (const BoxRow &b : boxes) {
        for (int y = 0; y < height_; y++) {
            const double cy = y + 0.5;
            if (cy < b.y0 / 65536.0 || cy >= b.y1 / 65536.0) continue;
            for (int x = 0; x < width_; x++) {
                const double cx = x + 0.5;
                if (cx >= b.x0 / 65536.0 && cx < b.x1 / 65536.0) Mark(x, y);
            }
        }
    }
}

bool Coverage::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return cells_[static_cast<size_t>(y) * width_ + x] != 0;
}

int Coverage::Count() const {
    int n = 0;
    // Cells hold 0 or 1, so their sum is the number of covered pixels.
    for (uint8_t c : cells_) n += c;
    return n;
}

bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // GCC announces sanitizers by macros, Clang through __has_feature. That test is nested because
    // a preprocessor without __has_feature could not parse it in the outer condition.
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace xltest
