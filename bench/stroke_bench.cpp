// stroke_bench.cpp: the stroker over 10,000 segments a run (100 polylines of
// 100 segments, PaintPath with a pen and no brush), by line width, line
// style and clip kind; what it records is dropped after each run, so the
// figures are the stroker's and the emitters', not the band renderer's.
//
//   build/bin/stroke_bench
//   (items per second are segments per second)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_page.h"
#include "gsint.h"
#include "vecint.h"

namespace {

constexpr int POLYLINES = 100;
constexpr int SEGMENTS = 100;

struct Polyline {
    std::vector<FPoint> points;
};

// Random walks of 60-pixel steps over a Letter page at 600 dots per inch.
const std::vector<Polyline> &Drawing() {
    static const std::vector<Polyline> drawing = [] {
        std::vector<Polyline> out(POLYLINES);
        uint32_t seed = 7;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / 16777216.0;
        };
        for (Polyline &p : out) {
            double x = 300 + 4400 * next(), y = 300 + 5900 * next();
            for (int i = 0; i <= SEGMENTS; i++) {
                p.points.push_back(FPoint{static_cast<float>(x), static_cast<float>(y)});
                const double a = 2 * M_PI * next();
                x = std::fmin(std::fmax(x + 60 * std::cos(a), 100), 5000);
                y = std::fmin(std::fmax(y + 60 * std::sin(a), 100), 6500);
            }
        }
        return out;
    }();
    return drawing;
}

enum Style { SOLID = 0, DASHED = 1, ROUND = 2 };

float dashValues[2] = {20.0f, 10.0f};

void StartJob(int width, int style, bool region) {
    bench_StartPage();
    colorState.penSourceKind = SRC_GRAY;
    colorState.penGray = 0;
    colorState.brushSourceKind = SRC_NULL;
    gs_UpdateEffectiveRop();
    graphicsState.penWidth = static_cast<uint16_t>(width);
    graphicsState.lineCap = style == ROUND ? 1 : 0;
    graphicsState.lineJoin = style == ROUND ? 1 : 0;
    graphicsState.miterLimit = 10;
    dashState = DashState{};
    if (style == DASHED) {
        dashState.count = 2;
        dashState.values = dashValues;
    }
    if (region) {
        // A circle of 64 corners over most of the page.
        Path &clip = pathState.clipPath;
        vec_EmptyPath(&clip);
        for (int i = 0; i <= 64; i++) {
            const double a = 2 * M_PI * i / 64;
            vec_AppendPoint(&clip, static_cast<float>(2550 + 2400 * std::cos(a)),
                            static_cast<float>(3300 + 3000 * std::sin(a)), i == 0 ? PT_MOVE : i == 64 ? PT_CLOSE : PT_LINE);
        }
        clip.flags |= PF_SINGLE_SUBPATH | PF_CLOSED;
    }
}

void PaintDrawing() {
    for (const Polyline &p : Drawing()) {
        Path &cur = pathState.curPath;
        vec_EmptyPath(&cur);
        pathState.subpathChunk = nullptr;
        pathState.subpathIndex = 0;
        for (size_t i = 0; i < p.points.size(); i++) vec_AppendPoint(&cur, p.points[i].x, p.points[i].y, i ? PT_LINE : PT_MOVE);
        attrCount = 0;
        vec_PaintPath();
    }
}

void BM_Stroke(benchmark::State &state) {
    const int width = static_cast<int>(state.range(0));
    const int style = static_cast<int>(state.range(1));
    const bool region = state.range(2) != 0;
    StartJob(width, style, region);
    int64_t commands = 0;
    for (auto _ : state) {
        PaintDrawing();
        state.PauseTiming();
        commands = bench_DropPage();
        state.ResumeTiming();
    }
    if (pageMemFailed) state.SkipWithError("the page ran out of memory");
    state.counters["commands"] = static_cast<double>(commands);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * POLYLINES * SEGMENTS);
    state.SetLabel(std::string(style == SOLID ? "solid" : style == DASHED ? "dashed" : "round") +
                   (region ? ", region clip" : ", box clip"));
    dashState = DashState{};
    vec_EmptyPath(&pathState.curPath);
    scm_DiscardPageBands();
    vec_FreeIdlePenDots();
    clip_ReleaseRegion();
    vec_ResetPathState();
}
BENCHMARK(BM_Stroke)
    ->ArgsProduct({{1, 5, 40}, {SOLID, DASHED, ROUND}, {0, 1}})
    ->ArgNames({"width", "style", "region"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
