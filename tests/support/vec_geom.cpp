// vec_geom.cpp: reference geometry for the path tests.
#include "support/vec_geom.h"
#include "vecint.h"

#include <algorithm>
#include <cmath>

namespace xltest {

// Turns a path into a flat list of straight segments and answers questions about single points by
// scanning that list. Outline walks the path once with a cursor; WindingAt and DistanceTo take its
// result by const reference, so one outline can serve many sample points. Nothing is kept between
// calls, and coordinates stay in the units of the path.
std::vector<Segment> Outline(const Path &path) {
    std::vector<Segment> out;
    PathCursor cursor;
    vec_StartCursor(&cursor, &path);
    double px = 0, py = 0, sx = 0, sy = 0;
    bool open = false;
    // Adds an edge back to the subpath's start only when the pen is elsewhere. Clearing open keeps
    // a move after PT_CLOSE from closing the same subpath twice.
    auto close = [&] {
        if (open && (px != sx || py != sy)) out.push_back(Segment{px, py, sx, sy});
        open = false;
    };
    for (const PathPoint *pt = vec_NextPoint(&cursor); pt; pt = vec_NextPoint(&cursor)) {
        switch (pt->type) {
        case PT_MOVE:
            close();
            px = sx = pt->x, py = sy = pt->y;
            open = true;
            break;
        case PT_CURVE:
        case PT_ARC: {
            const PathPoint *c2 = vec_NextPoint(&cursor), *c3 = c2 ? vec_NextPoint(&cursor) : nullptr;
            if (!c3) return out;
            const double x[4] = {px, pt->x, c2->x, c3->x}, y[4] = {py, pt->y, c2->y, c3->y};
            const int pieces = 256;
            for (int i = 1; i <= pieces; i++) {
                const double t = static_cast<double>(i) / pieces, u = 1 - t;
                const double qx = u * u * u * x[0] + 3 * u * u * t * x[1] + 3 * u * t * t * x[2] + t * t * t * x[3];
                const double qy = u * u * u * y[0] + 3 * u * u * t * y[1] + 3 * u * t * t * y[2] + t * t * t * y[3];
                out.push_back(Segment{px, py, qx, qy});
                px = qx, py = qy;
            }
            px = c3->x, py = c3->y;
            break;
        }
        case PT_CLOSE:
            out.push_back(Segment{px, py, pt->x, pt->y});
            px = pt->x, py = pt->y;
            open = false;
            break;
        default:
            out.push_back(Segment{px, py, pt->x, pt->y});
            px = pt->x, py = pt->y;
            break;
        }
    }
    close();
    return out;
}

// Counts the edges that cross the ray from the point towards larger x: +1 where y grows along the
// edge, -1 where it falls. The edge's smaller y is included and its larger one is not, so a vertex
// joining two rising edges counts once. For the edge (5,0)-(5,10) and the point (2,4), cross is
// 0*4 - (-3)*10 = 30, so w becomes 1.
int WindingAt(const std::vector<Segment> &outline, double x, double y) {
    int w = 0;
    for (const Segment &s : outline) {
        if (s.y0 <= y && s.y1 > y) {
            const double cross = (s.x1 - s.x0) * (y - s.y0) - (x - s.x0) * (s.y1 - s.y0);
            if (cross > 0) w++;
        } else if (s.y1 <= y && s.y0 > y) {
            const double cross = (s.x1 - s.x0) * (y - s.y0) - (x - s.x0) * (s.y1 - s.y0);
            if (cross < 0) w--;
        }
    }
    return w;
}

double DistanceTo(const std::vector<Segment> &outline, double x, double y) {
    double best = 1e300;
    for (const Segment &s : outline) {
        const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len2 = dx * dx + dy * dy;
        // A segment of no length has no direction to project on; t = 0 then measures the distance
        // to its start point.
        double t = len2 > 0 ? ((x - s.x0) * dx + (y - s.y0) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = s.x0 + t * dx - x, ey = s.y0 + t * dy - y;
        best = std::min(best, std::sqrt(ex * ex + ey * ey));
    }
    return best;
}

}  // namespace xltest
