// vec_geom.h: reference geometry for the path tests: the winding number of
// a point against a path (curves flattened finely), the distance of a point
// from a path's outline, and a simple generator of random polygons.
#ifndef XL_TESTS_VEC_GEOM_H
#define XL_TESTS_VEC_GEOM_H

#include <cstdint>
#include <vector>

#include "path.h"

namespace xltest {

struct Segment {
    double x0, y0, x1, y1;
};
// The closed outline of a path as segments: curves cut into many pieces,
// every subpath closed back to its start as the fill closes it.
std::vector<Segment> Outline(const Path &path);
int WindingAt(const std::vector<Segment> &outline, double x, double y);
double DistanceTo(const std::vector<Segment> &outline, double x, double y);

// A small deterministic random source.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : s_(seed) {}
    uint32_t Next() { s_ = s_ * 1664525u + 1013904223u; return s_ >> 8; }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * (Next() & 0xFFFFFF) / 16777216.0; }

private:
    uint32_t s_;
};

}  // namespace xltest

#endif
