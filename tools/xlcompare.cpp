/*
** xlcompare.cpp: compares a page xlrender printed with a reference rendering
** of the same page and prints the figures; exit status 0 when they agree,
** 1 when they differ, 2 for bad input.
*/
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/xlcompare_lib.h"

namespace {

// The defaults quoted here are repeated as initial values in main, so a change to one needs the
// same change in the other.
const char USAGE[] =
    "usage: xlcompare REFERENCE.pbm CANDIDATE.pbm [options]\n"
    "Compares a page printed by xlrender (CANDIDATE) with a reference rendering of the\n"
    "same page at the same resolution. xlrender writes PBM pages with --format pbm (or\n"
    "both); --raw RAW.pbm comes from xlrender --raw --format pbm.\n"
    "\n"
    "  --right-margin N     leave out the reference page's N right-most columns (default 95:\n"
    "                       the page clip stops there)\n"
    "  --bottom-margin N    leave out its N last rows (default 190: page output sends no more)\n"
    "  --exclude X0,Y0,X1,Y1  leave a box out of the solid comparison (repeatable)\n"
    "  --least SHARE        least share of each side's ink with ink of the other within a\n"
    "                       pixel (default 0.99)\n"
    "  --raw RAW.pbm        the candidate's strip bits (two bit columns a pixel)\n"
    "  --gray X0,Y0,X1,Y1,SHARE  a gray box (left out of the solid comparison) whose ink share\n"
    "                       in the strip bits must be the tile's SHARE (needs --raw)\n"
    "  --tile W,H           halftone tile period in bit columns and rows (default 288,72)\n"
    "  --tolerance T        allowed difference of a gray share (default 0.01)\n"
    "  --halftoned X0,Y0,X1,Y1  a halftoned area (left out of the solid comparison) whose\n"
    "                       8 x 8-block ink shares must rise and fall with the reference's\n"
    "                       (Pearson correlation, repeatable)\n"
    "  --least-correlation R  least correlation of a halftoned area (default 0.97)\n"
    "  --label TEXT         name of the page in the figures\n"
    "  --turn-reference 1   turn the reference a quarter turn counterclockwise first (a\n"
    "                       landscape reference of a page printed in the portrait frame)\n";

// Reads count numbers separated by commas. The values are cleared first, so the caller can reuse
// its vector, and are of use only when the result is true.
bool ParseList(const std::string &text, std::vector<double> *values, size_t count) {
    values->clear();
    size_t at = 0;
    // The comparison includes the end of the text so that a trailing comma is noticed: "1," with a
    // count of 2 gives an empty second part, which is refused.
    while (at <= text.size() && values->size() < count) {
        const size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char *end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        // strtod gives 0 for an empty part, so that case needs its own test. The other test
        // refuses text left over after the number, as in "12x".
        if (part.empty() || *end != '\0') return false;
        values->push_back(v);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return values->size() == count;
}

// Needs at least four values and drops their fractions. For --gray, the fifth value is the share
// and is read by the caller.
XlcBox Box(const std::vector<double> &v) {
    return XlcBox{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                  static_cast<int32_t>(v[3])};
}

// A box in page pixels and the share of its strip bits expected to be ink, as a fraction such as
// 0.25.
struct Gray {
    XlcBox box;
    double share;
};

// Returns the exit status for bad input, so that main can report and leave in one statement.
int Bad(const std::string &what) {
    std::fprintf(stderr, "xlcompare: %s\n", what.c_str());
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    // The program name is dropped, so args[0] is the reference and args[1] the candidate.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (args.size() < 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    uint32_t rightMargin = 95, bottomMargin = 190, tileWidth = 288, tileHeight = 72;
    double least = 0.99, tolerance = 0.01;
    std::string rawPath, label = "page";
    bool turnReference = false;
    std::vector<XlcBox> excluded;
    std::vector<Gray> grays;
    std::vector<XlcBox> halftoned;
    double leastCorrelation = 0.97;
    // Options start after the two file names and take one value each, which is why
    // --turn-reference needs a value as well.
    for (size_t i = 2; i < args.size(); i++) {
        const std::string &a = args[i];
        if (i + 1 >= args.size()) return Bad("missing value after " + a);
        const std::string &v = args[++i];
        std::vector<double> n;
        // A known option whose value fails its test falls through the whole chain to the last
        // branch, just like an unknown option. "--tile 0,72" is thus reported as a bad option.
        if (a == "--right-margin" && ParseList(v, &n, 1) && n[0] >= 0) rightMargin = static_cast<uint32_t>(n[0]);
        else if (a == "--bottom-margin" && ParseList(v, &n, 1) && n[0] >= 0) bottomMargin = static_cast<uint32_t>(n[0]);
        else if (a == "--exclude" && ParseList(v, &n, 4)) excluded.push_back(Box(n));
        else if (a == "--least" && ParseList(v, &n, 1)) least = n[0];
        else if (a == "--raw") rawPath = v;
        else if (a == "--gray" && ParseList(v, &n, 5)) grays.push_back(Gray{Box(n), n[4]});
        else if (a == "--tile" && ParseList(v, &n, 2) && n[0] >= 1 && n[1] >= 1)
            tileWidth = static_cast<uint32_t>(n[0]), tileHeight = static_cast<uint32_t>(n[1]);
        else if (a == "--tolerance" && ParseList(v, &n, 1)) tolerance = n[0];
        else if (a == "--halftoned" && ParseList(v, &n, 4)) halftoned.push_back(Box(n));
        else if (a == "--least-correlation" && ParseList(v, &n, 1)) leastCorrelation = n[0];
        else if (a == "--label") label = v;
        else if (a == "--turn-reference") turnReference = v != "0";
        else return Bad("bad option " + a + " " + v);
    }
    // Checked before any file is read, since the gray boxes are measured only in the strip bits.
    if (!grays.empty() && rawPath.empty()) return Bad("--gray needs --raw");

    XlcBitmap reference, candidate, raw;
    std::string error;
    // Reading stops at the first failure, so error describes that file. The raw file is read only
    // when a path was given.
    if (!xlc_ReadPbm(args[0], &reference, &error) || !xlc_ReadPbm(args[1], &candidate, &error) ||
        (!rawPath.empty() && !xlc_ReadPbm(rawPath, &raw, &error)))
        return Bad(error);
    // The turn comes before the region is set up, so the margins and boxes apply to the page as
    // turned.
    if (turnReference) reference = xlc_TurnCounterclockwise(reference);

    // The sizes are unsigned, so a margin wider than the page would wrap to a huge limit; the test
    // gives 0 instead.
    XlcRegion region{reference.width > rightMargin ? reference.width - rightMargin : 0,
                     reference.height > bottomMargin ? reference.height - bottomMargin : 0, excluded};
    // Gray and halftoned boxes leave the solid comparison because halftone dots need not fall on
    // the same pixels in both renderings. Each has its own test below.
    for (const Gray &g : grays) region.excluded.push_back(g.box);
    for (const XlcBox &b : halftoned) region.excluded.push_back(b);
    const XlcSolidFigures solid = xlc_CompareSolid(reference, candidate, region);
    // From here on, agree can only go from true to false: a later box cannot make up for an
    // earlier difference.
    bool agree = solid.Agree(least);
    std::printf("%s: solid ink %llu reference, %llu xlrender; within a pixel of the other: %.4f%% and %.4f%%: %s\n",
                label.c_str(), static_cast<unsigned long long>(solid.referenceInk),
                static_cast<unsigned long long>(solid.candidateInk), 100.0 * solid.ReferenceShare(),
                100.0 * solid.CandidateShare(), agree ? "agree" : "DIFFER");
    for (const Gray &g : grays) {
        // The last argument stands for the two bit columns a pixel has in the strip bits, while
        // the box itself is given in pixels.
        const XlcShare s = xlc_InkShare(raw, g.box, tileWidth, tileHeight, 2);
        // windowFits is tested first, so a box too small for a tile period fails without its share
        // being used. With a share of 0.25 and a tolerance of 0.01, a measured 0.255 passes and
        // 0.27 does not.
        const bool ok = s.windowFits && s.Share() >= g.share - tolerance && s.Share() <= g.share + tolerance;
        agree = agree && ok;
        if (!s.windowFits) {
            std::printf("%s: gray (%d,%d)-(%d,%d): smaller than one tile period: DIFFER\n", label.c_str(), g.box.x0,
                        g.box.y0, g.box.x1, g.box.y1);
            continue;
        }
        std::printf("%s: gray (%d,%d)-(%d,%d): ink share %.4f over %d x %d bits, tile %.4f: %s\n", label.c_str(),
                    g.box.x0, g.box.y0, g.box.x1, g.box.y1, s.Share(), s.window.x1 - s.window.x0,
                    s.window.y1 - s.window.y0, g.share, ok ? "agree" : "DIFFER");
    }
    for (const XlcBox &b : halftoned) {
        // Compares the two pages themselves, not the strip bits, so this test works without --raw.
        const XlcBlockFigures f = xlc_CompareBlocks(reference, candidate, b, 8);
        // An area without a single block fails, since there is then nothing to correlate.
        const bool ok = f.blocks > 0 && f.correlation >= leastCorrelation;
        agree = agree && ok;
        std::printf("%s: halftoned (%d,%d)-(%d,%d): %llu blocks, ink %.4f reference, %.4f xlrender, correlation %.4f: %s\n",
                    label.c_str(), b.x0, b.y0, b.x1, b.y1, static_cast<unsigned long long>(f.blocks), f.referenceMean,
                    f.candidateMean, f.correlation, ok ? "agree" : "DIFFER");
    }
    return agree ? 0 : 1;
}
