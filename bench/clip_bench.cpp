// clip_bench.cpp: the clip region: building the region of a nested clip (a
// triangle inside a circle, held as ~2000 one-row rectangles, as a producer
// sends it), and painting 1000 polygons and 200 rectangles under it and
// under a circle of 64 corners; what the painting records is dropped after
// each run.
//
//   build/bin/clip_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_page.h"
#include "gsint.h"
#include "vecint.h"

namespace {

// Drawing puts the polygons first, so an index of 1000 or more is a rectangle; the two counts
// together make the 1200 items reported for each painting.
constexpr int POLYGONS = 1000;
constexpr int RECTANGLES = 200;

// No pen and a gray brush of 0, so vec_PaintPath has only fills to do. The sources are set after
// bench_StartPage, which sets up the colour state afresh.
void StartJob() {
    bench_StartPage();
    colorState.penSourceKind = SRC_NULL;
    colorState.brushSourceKind = SRC_GRAY;
    colorState.brushGray = 0;
    gs_UpdateEffectiveRop();
}

void Append(Path &p, float x, float y, int32_t type) { vec_AppendPoint(&p, x, y, type); }

// The circle (centre 2550, 3300, radius 2000) cut by a triangle, one
// rectangle a row: 3 pixels high, so about 2000 of them.
void NestedClip() {
    Path &clip = pathState.clipPath;
    vec_EmptyPath(&clip);
    for (int y = 1300; y < 5300; y += 2) {
        // Half the circle's chord at the row's middle, y + 1. At y = 1300, dy is -1999 and half is
        // about 63.
        const double dy = y + 1 - 3300.0, half = std::sqrt(std::max(0.0, 2000.0 * 2000.0 - dy * dy));
        // triangle (600, 5300), (2550, 1000), (4500, 5300)
        const double t = (y + 1 - 1000.0) / 4300.0;
        // t runs from 0 at the apex to 1 at the base. At y = 1300 it is 0.07, so the triangle
        // reaches 136.5 to each side and the circle's 63 wins: the row spans about 2487 to 2613.
        const double l = std::max(2550 - half, 2550 - 1950 * t), r = std::min(2550 + half, 2550 + 1950 * t);
        if (r <= l) continue;
        const float x0 = static_cast<float>(l), x1 = static_cast<float>(r), y0 = static_cast<float>(y);
        Append(clip, x0, y0, PT_MOVE);
        Append(clip, x0, y0 + 2, PT_LINE);
        Append(clip, x1, y0 + 2, PT_LINE);
        Append(clip, x1, y0, PT_LINE);
        // The closing point repeats the first, which makes five points a rectangle;
        // BM_BuildNestedRegion divides by that five to count subpaths.
        Append(clip, x0, y0, PT_CLOSE);
    }
    pathState.clipFlags = 0;
    clip_ReleaseRegion();
    pathState.clipRegion = nullptr;
}

void CircleClip() {
    Path &clip = pathState.clipPath;
    vec_EmptyPath(&clip);
    // 65 points for 64 corners: the last falls on the first again and closes the path. The radii
    // are 2400 across and 3000 down.
    for (int i = 0; i <= 64; i++) {
        const double a = 2 * M_PI * i / 64;
        Append(clip, static_cast<float>(2550 + 2400 * std::cos(a)), static_cast<float>(3300 + 3000 * std::sin(a)),
               i == 0 ? PT_MOVE : i == 64 ? PT_CLOSE : PT_LINE);
    }
    clip.flags |= PF_SINGLE_SUBPATH | PF_CLOSED;
    pathState.clipFlags = 0;
    clip_ReleaseRegion();
    pathState.clipRegion = nullptr;
}

struct Shape {
    std::vector<FPoint> points;
    bool rectangle;
};

// Built once, on the first call, from a fixed seed, so both clips are painted under with the same
// shapes.
const std::vector<Shape> &Drawing() {
    static const std::vector<Shape> drawing = [] {
        std::vector<Shape> out;
        uint32_t seed = 11;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / 16777216.0;
        };
        for (int i = 0; i < POLYGONS + RECTANGLES; i++) {
            const double cx = 200 + 4700 * next(), cy = 200 + 6200 * next();
            Shape s{{}, i >= POLYGONS};
            if (s.rectangle) {
                const float x0 = static_cast<float>(cx), y0 = static_cast<float>(cy);
                const float x1 = x0 + static_cast<float>(20 + 400 * next()), y1 = y0 + static_cast<float>(20 + 400 * next());
                s.points = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
            } else {
                // Three to eight corners: next() stays below 1, so the product cut to an integer
                // is at most 5.
                const int corners = 3 + static_cast<int>(next() * 6);
                for (int k = 0; k < corners; k++)
                    s.points.push_back(FPoint{static_cast<float>(cx + 300 * (next() - 0.5)),
                                              static_cast<float>(cy + 300 * (next() - 0.5))});
            }
            out.push_back(s);
        }
        return out;
    }();
    return drawing;
}

void PaintDrawing() {
    for (const Shape &s : Drawing()) {
        Path &cur = pathState.curPath;
        vec_EmptyPath(&cur);
        // The subpath position is cleared with the path, so nothing of the previous shape's path
        // is still referred to when the new points go in.
        pathState.subpathChunk = nullptr;
        pathState.subpathIndex = 0;
        for (size_t i = 0; i < s.points.size(); i++) Append(cur, s.points[i].x, s.points[i].y, i ? PT_LINE : PT_MOVE);
        Append(cur, s.points[0].x, s.points[0].y, PT_CLOSE);
        if (s.rectangle) cur.flags |= PF_RECTANGLE | PF_SINGLE_SUBPATH | PF_CLOSED;
        attrCount = 0;
        vec_PaintPath();
    }
}

void Finish() {
    vec_EmptyPath(&pathState.curPath);
    scm_DiscardPageBands();
    clip_ReleaseRegion();
    vec_ResetPathState();
    clip_FreeRegion();
}

void BM_BuildNestedRegion(benchmark::State &state) {
    StartJob();
    NestedClip();
    int64_t pieces = 0;
    for (auto _ : state) {
        // Without this release an iteration would start with the region of the one before.
        clip_ReleaseRegion();
        if (!clip_BuildRegion(1)) state.SkipWithError("the region was refused memory");
    }
    // Counts the last iteration's region, outside the timing. The bands form a ring through the
    // sentinel, so the walk ends on meeting it again; a band's trapezoids end at null.
    for (const ClipBand *b = curClipRegion->sentinel.next; b != &curClipRegion->sentinel; b = b->next)
        for (const RegionTrapezoid *r = b->first; r; r = r->next) pieces++;
    state.counters["trapezoids"] = static_cast<double>(pieces);
    state.counters["subpaths"] = static_cast<double>(pathState.clipPath.pointCount / 5);
    Finish();
}
BENCHMARK(BM_BuildNestedRegion)->Unit(benchmark::kMicrosecond);

void BM_PaintUnderRegion(benchmark::State &state) {
    StartJob();
    const bool nested = state.range(0) != 0;
    if (nested) NestedClip(); else CircleClip();
    int64_t commands = 0;
    for (auto _ : state) {
        PaintDrawing();
        state.PauseTiming();
        // Assigned, not summed, so the counter shows the commands of one painting however many
        // iterations ran.
        commands = bench_DropPage();
        state.ResumeTiming();
    }
    if (pageMemFailed) state.SkipWithError("the page ran out of memory");
    state.counters["commands"] = static_cast<double>(commands);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (POLYGONS + RECTANGLES));
    state.SetLabel(nested ? "nested clip" : "circle clip");
    Finish();
}
BENCHMARK(BM_PaintUnderRegion)->Arg(1)->Arg(0)->ArgName("nested")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
