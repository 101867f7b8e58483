// vec_run.h: support for the path and fill tests: running operators over a
// job writer's bytes, reading a path back, and sinks that record what the
// fill and the clippers hand on.
#ifndef XL_TESTS_VEC_RUN_H
#define XL_TESTS_VEC_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "path.h"

namespace xltest {

// A fresh interpreter state for path work: pool, attribute list, error,
// path state, identity CTM, a page clip of 5100 x 6600 pixels.
void VecReset();
// Runs operators from the bytes (values, ids, operators, embedded data),
// each through its handler in the operator table, up to the end of the
// bytes. Returns 0 at the first handler that fails, else 1.
int RunOperators(const std::vector<uint8_t> &bytes, const std::vector<uint8_t> &passOver = {});
// The operators a page's drawing needs no formatter for: everything but the
// session and page operators, which RunOperators should pass over.
extern const std::vector<uint8_t> SESSION_AND_PAGE_OPERATORS;

struct PointRow {
    int32_t type;
    float x, y;
    bool operator==(const PointRow &o) const { return type == o.type && x == o.x && y == o.y; }
};
std::vector<PointRow> PathPoints(const Path &path);
std::string Describe(const std::vector<PointRow> &rows);

// What the fill or a clipper handed on: a trapezoid with its rows.
struct TrapRow {
    int32_t yTop, yBottom;
    Trapezoid t;
};
extern std::vector<TrapRow> trapsSeen;
int RecordTrapezoid(int32_t yTop, int32_t yBottom, Trapezoid *t);
struct BoxRow {
    Fixed x0, y0, x1, y1;
};
extern std::vector<BoxRow> boxesSeen;
int RecordBox(Fixed x0, Fixed y0, Fixed x1, Fixed y1);

// Pixel coverage of recorded trapezoids and boxes: a pixel is covered when
// its centre lies inside a piece (left edge included, right edge not).
class Coverage {
public:
    Coverage(int width, int height);
    void AddTraps(const std::vector<TrapRow> &traps);
    void AddBoxes(const std::vector<BoxRow> &boxes);
    bool At(int x, int y) const;
    int Count() const;
    // Pixels covered more than once (pieces that overlap).
    int Overlaps() const { return overlaps_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void Mark(int x, int y);
    int width_, height_, overlaps_ = 0;
    std::vector<uint8_t> cells_;
};

// Whether this build runs under AddressSanitizer or ThreadSanitizer, which
// slow the renderer about tenfold: times measured there say nothing.
bool UnderSanitizer();

}  // namespace xltest

#endif
