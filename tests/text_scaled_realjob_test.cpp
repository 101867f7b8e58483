// The real-job check of scalable fonts: jobs the tests write with their job
// writer (built-in scalable fonts by name, character transforms, a
// landscape page, a TrueType font downloaded from a font file) printed by
// xlrender, against Ghostscript's 600-dpi rendering of PostScript that draws
// every glyph at the same whole-pixel origin, with the same matrix, from the
// same face file. Two rasterisers draw the same outlines: almost all ink of
// each page lies within a pixel of the other's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/font_data.h"
#include "support/host_run.h"
#include "support/host_tempdir.h"
#include "support/jobwriter.h"
#include "support/scaler_paste.h"
#include "support/vec_reference.h"
#include "tools/xlcompare_lib.h"

using namespace xltest;

namespace {

constexpr const char *DOWNLOADED = "DejaVuSans";   // the downloaded font's name, in the job and for Ghostscript

// One Text operator: a font at a size, a transform, glyphs at one spacing.
struct Run {
    std::string font;        // PCL XL name, or DOWNLOADED
    uint32_t id;             // the built-in's id (its face file)
    uint16_t set;
    int size;                // CharSize, a multiple of 25 so that w = CharSize
    int x, y;                // user units, 600 an inch
    std::vector<std::pair<uint8_t, std::string>> glyphs;   // code and glyph name
    int spacing;
    double angle = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
};

struct ScaledJob {
    const char *name;
    std::vector<Run> runs;
    bool landscape = false;
};

std::vector<std::pair<uint8_t, std::string>> Letters(const std::string &s) {
    static const char *const DIGITS[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    std::vector<std::pair<uint8_t, std::string>> v;
    for (char c : s) v.push_back({static_cast<uint8_t>(c), c >= '0' && c <= '9' ? DIGITS[c - '0'] : std::string(1, c)});
    return v;
}

const std::vector<std::pair<uint8_t, std::string>> SYMBOLS = {
    {'a', "alpha"}, {'b', "beta"}, {'g', "gamma"}, {'d', "delta"}, {'p', "pi"}, {'W', "Omega"}, {'S', "Sigma"}, {'l', "lambda"}};

struct BuiltIn {
    const char *name;
    uint32_t id;
    uint16_t set;
};
const BuiltIn FONTS[] = {{"Courier         ", 11, 14}, {"CG Times        ", 28, 14}, {"Arial           ", 5, 14},
                         {"Univers       Md", 36, 14}, {"Symbol          ", 27, 621}};

std::vector<ScaledJob> Jobs() {
    std::vector<ScaledJob> jobs;
    ScaledJob small{"6 12 24 pt", {}};
    int y = 250;
    for (int size : {50, 100, 200}) {
        for (const BuiltIn &f : FONTS) {
            y += size * 3 / 2;
            small.runs.push_back({f.name, f.id, f.set, size, 300, y,
                                  f.id == 27 ? SYMBOLS : Letters("Quartz Jigs 5 Hymn 8"), size * 7 / 10});
        }
    }
    // One code through two symbol-set maps: Roman-8 0xA1 is A grave, Latin 1's is the inverted exclamation.
    small.runs.push_back({"Courier         ", 11, 277, 200, 300, y + 400, {{0xA1, "Agrave"}, {'A', "A"}}, 200});
    small.runs.push_back({"Courier         ", 11, 14, 200, 900, y + 400, {{0xA1, "exclamdown"}, {'A', "A"}}, 200});
    jobs.push_back(small);

    ScaledJob large{"72 pt", {}};
    y = 300;
    for (const BuiltIn &f : FONTS) {
        y += 900;
        large.runs.push_back({f.name, f.id, f.set, 600, 300, y, f.id == 27 ? SYMBOLS : Letters("Rgb8Q"), 520});
    }
    jobs.push_back(large);

    ScaledJob transforms{"transforms", {}};
    Run angle{"CG Times        ", 28, 14, 300, 400, 1200, Letters("Turned30"), 260};
    angle.angle = 30;
    Run scale{"Arial           ", 5, 14, 200, 300, 2400, Letters("Wide Sans"), 330};
    scale.scaleX = 2;
    Run shear{"Univers       Md", 36, 14, 300, 300, 3600, Letters("Sheared"), 280};
    shear.shearX = 0.3;
    Run both{"Courier         ", 11, 14, 200, 300, 4800, Letters("All three"), 300};
    both.angle = 30, both.scaleX = 2, both.shearX = 0.3;
    transforms.runs = {angle, scale, shear, both};
    jobs.push_back(transforms);

    ScaledJob landscape{"landscape", {}, true};
    landscape.runs = {{"CG Times        ", 28, 14, 300, 300, 800, Letters("Landscape page"), 220},
                      {"Arial           ", 5, 14, 100, 300, 1400, Letters("Twelve point sans on its side"), 70},
                      {"Symbol          ", 27, 621, 200, 300, 2200, SYMBOLS, 160}};
    landscape.runs[0].angle = 30;
    jobs.push_back(landscape);

    ScaledJob download{"downloaded", {}};
    std::vector<std::pair<uint8_t, std::string>> accents = {{0xE9, "eacute"}, {0xC5, "Aring"}, {0xE7, "ccedilla"},
                                                           {0xD6, "Odieresis"}};
    for (int size : {100, 300}) {
        download.runs.push_back({DOWNLOADED, 0, 277, size, 300, 400 + size * 4, Letters("Download Dj"), size * 7 / 10});
        download.runs.push_back({DOWNLOADED, 0, 277, size, 300, 600 + size * 8, accents, size * 8 / 10});
    }
    download.runs[3].angle = 30;
    jobs.push_back(download);
    return jobs;
}

// The font matrix of a run, in device pixels a glyph em: w times the
// character transform, taking a glyph point (X, Y), Y down, to the device
// offset (m0 X + m1 Y, m2 X + m3 Y).
void RunMatrix(const Run &r, double m[4]) {
    const double pi = 3.14159265358979;
    const double c = std::cos(r.angle * pi / 180), s = std::sin(r.angle * pi / 180);
    // angle, then scale, then shear, each multiplied on the right
    const double a[4] = {c, s, -s, c}, sc[4] = {r.scaleX, 0, 0, r.scaleY}, sh[4] = {1, r.shearY, r.shearX, 1};
    auto mul = [](const double *l, const double *rr, double *o) {
        const double t[4] = {l[0] * rr[0] + l[1] * rr[2], l[0] * rr[1] + l[1] * rr[3], l[2] * rr[0] + l[3] * rr[2],
                             l[2] * rr[1] + l[3] * rr[3]};
        for (int i = 0; i < 4; i++) o[i] = t[i];
    };
    double t[4] = {1, 0, 0, 1};
    mul(t, a, t);
    mul(t, sc, t);
    mul(t, sh, t);
    for (int i = 0; i < 4; i++) m[i] = r.size * t[i];
}

std::string FontNameOfFile(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);   // "%!PS-AdobeFont-1.0: Name version"
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) return "";
    const size_t end = line.find(' ', colon + 2);
    return line.substr(colon + 2, end - colon - 2);
}

// The job through the job writer.
std::vector<uint8_t> WriteJob(const ScaledJob &job, const TrueTypeJobFont &dejaVu) {
    JobWriter w;
    w.beginSession().openDataSource().beginPage(0, job.landscape ? 1 : 0);
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
    bool downloaded = false;
    for (const Run &r : job.runs) {
        if (r.font == DOWNLOADED && !downloaded) {
            std::vector<uint32_t> codes;
            for (const Run &d : job.runs)
                if (d.font == DOWNLOADED)
                    for (const auto &g : d.glyphs) codes.push_back(g.first);
            std::sort(codes.begin(), codes.end());
            codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
            dejaVu.write(w, DOWNLOADED, codes);
            downloaded = true;
        }
        w.r32(static_cast<float>(r.angle)).attr(ATTR_CHAR_ANGLE).op(OP_SET_CHAR_ANGLE);
        w.r32xy(static_cast<float>(r.scaleX), static_cast<float>(r.scaleY)).attr(ATTR_CHAR_SCALE).op(OP_SET_CHAR_SCALE);
        w.r32xy(static_cast<float>(r.shearX), static_cast<float>(r.shearY)).attr(ATTR_CHAR_SHEAR).op(OP_SET_CHAR_SHEAR);
        w.setFont(r.font, r.set, static_cast<float>(r.size));
        w.s16xy(static_cast<int16_t>(r.x), static_cast<int16_t>(r.y)).attr(ATTR_POINT).op(OP_SET_CURSOR);
        std::vector<uint8_t> codes;
        for (const auto &g : r.glyphs) codes.push_back(g.first);
        w.ubArray(codes).attr(ATTR_TEXT_DATA);
        w.s16Array(std::vector<int16_t>(codes.size(), static_cast<int16_t>(r.spacing))).attr(ATTR_X_SPACING_DATA);
        w.op(OP_TEXT);
    }
    w.endPage().closeDataSource().endSession();
    return WithStreamHeader(w.bytes(), false);
}

// The PostScript of the same page: each glyph by name at its origin, the
// run's matrix made from the face file's font.
std::string WritePostScript(const ScaledJob &job) {
    std::string ps = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
    std::map<uint32_t, std::string> loaded;
    const double k = 72.0 / 600.0, rows = 6600;
    char buf[256];
    for (const Run &r : job.runs) {
        std::string name = DOWNLOADED;
        if (r.font != DOWNLOADED) {
            const char *file = scaler_FaceFile(r.id);
            if (!file) continue;
            name = FontNameOfFile(file);
            if (!loaded.count(r.id)) {
                ps += std::string("(") + file + ") run\n";
                loaded[r.id] = name;
            }
        }
        // A landscape page's user space is the device's turned a quarter
        // turn: user (x, y) lies at device (y, 6600 - x), and a user offset
        // (du, dv) is the device offset (dv, -du).
        double u[4], m[4];
        RunMatrix(r, u);
        if (job.landscape) {
            m[0] = u[2], m[1] = u[3], m[2] = -u[0], m[3] = -u[1];
        } else {
            std::copy(u, u + 4, m);
        }
        // device pixels, y down, to points, y up
        std::snprintf(buf, sizeof buf, "/%s findfont [%.6f %.6f %.6f %.6f 0 0] makefont setfont\n", name.c_str(),
                      k * m[0], -k * m[2], -k * m[1], k * m[3]);
        ps += buf;
        for (size_t i = 0; i < r.glyphs.size(); i++) {
            if (r.glyphs[i].second == " ") continue;
            const double ux = r.x + static_cast<double>(i) * r.spacing, uy = r.y;
            const double dx = job.landscape ? uy : ux, dy = job.landscape ? rows - ux : uy;
            std::snprintf(buf, sizeof buf, "%.4f %.4f moveto /%s glyphshow\n", k * dx, k * (rows - dy),
                          r.glyphs[i].second.c_str());
            ps += buf;
        }
    }
    return ps + "showpage\n";
}

class ScaledRealJob : public ::testing::Test {
protected:
    void SetUp() override {
        if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
        ASSERT_EQ(RealJobToolsMissing(), "");
    }
};

TEST_F(ScaledRealJob, ScaledTextPrintsAsGhostscriptDrawsTheSameFaces) {
    TrueTypeJobFont dejaVu;
    ASSERT_TRUE(dejaVu.load(kDejaVuSans));
    HostTempDir dir;
    int number = 0;
    for (const ScaledJob &job : Jobs()) {
        SCOPED_TRACE(job.name);
        const std::string base = dir.file("job" + std::to_string(++number));
        const std::string ps = base + ".ps", pxl = base + ".pxl", out = base + "-out";
        const std::string text = WritePostScript(job);
        ASSERT_TRUE(host_WriteFile(ps, std::vector<uint8_t>(text.begin(), text.end())));
        ASSERT_TRUE(host_WriteFile(pxl, WriteJob(job, dejaVu)));
        ASSERT_EQ(GsToPbmWith(ps, base + "-ref", {"-sFONTPATH=/usr/share/fonts/truetype/dejavu",
                                                  "--permit-file-read=/usr/share/fonts/"}), "");
        const CommandResult run = RunCommand({XlrenderPath(), pxl, "-o", out, "-q", "--format", "pbm"});
        ASSERT_EQ(run.exitCode, 0) << run.err << run.out;

        XlcBitmap reference, printed;
        std::string error;
        ASSERT_TRUE(xlc_ReadPbm(base + "-ref-001.pbm", &reference, &error)) << error;
        ASSERT_TRUE(xlc_ReadPbm(out + "/page-001.pbm", &printed, &error)) << error;
        XlcRegion region{reference.width - 95, reference.height - 190, {}};
        const XlcSolidFigures f = xlc_CompareSolid(reference, printed, region);
        std::printf("[ figures  ] %-12s scaled text ink %9llu reference, %9llu xlrender; within a pixel: %.3f%% / %.3f%%\n",
                    job.name, static_cast<unsigned long long>(f.referenceInk),
                    static_cast<unsigned long long>(f.candidateInk), 100 * f.ReferenceShare(), 100 * f.CandidateShare());
        EXPECT_GT(f.referenceInk, 20000u);
        EXPECT_TRUE(f.Agree(0.99));
    }
}

}  // namespace
