// vec_reference.h: the real-job check's tools: running programs, Ghostscript
// as an independent PCL XL producer and reference renderer of PostScript the
// tests write, and xlrender.
#ifndef XL_TESTS_VEC_REFERENCE_H
#define XL_TESTS_VEC_REFERENCE_H

#include <string>
#include <vector>

struct XlcBitmap;

namespace xltest {

struct CommandResult {
    int exitCode = -1;  // -signal when a signal ended it, -1 when it could not start
    std::string out, err;
};
// Runs a program (looked up in PATH when it has no slash) with the
// arguments, standard input from /dev/null, output captured.
CommandResult RunCommand(const std::vector<std::string> &argv);
// The path of a program in PATH, or empty.
std::string FindProgram(const std::string &name);
// What a real-job check lacks to run (Ghostscript, the built xlrender), or
// empty when it has both.
std::string RealJobToolsMissing();

// Ghostscript renderings of a PostScript file at 600 dots per inch: PCL XL
// through the pxlmono device, and PBM pages (one file per page,
// PREFIX-001.pbm ...). Empty string on success, else what went wrong.
std::string GsToPclXl(const std::string &ps, const std::string &pxl);
// The same with pxlmono's CompressMode (1 run-length, 2 JPEG for images).
std::string GsToPclXl(const std::string &ps, const std::string &pxl, int compressMode);
std::string GsToPbm(const std::string &ps, const std::string &prefix);
// The same with further options (font paths, file permissions).
std::string GsToPbmWith(const std::string &ps, const std::string &prefix, const std::vector<std::string> &options);

// One PostScript page through both roads: written to BASE.ps, turned into
// BASE.pxl by pxlmono and printed by xlrender into BASE-out/, and rendered
// by Ghostscript into BASE-ref-001.pbm. Empty string on success, else what
// went wrong; the two first pages are read into reference and printed.
std::string PrintBothWays(const std::string &base, const std::string &postscript, XlcBitmap *reference,
                          XlcBitmap *printed);

// Runs xlrender over a job file `rounds` times (pages into outDir): pages a
// second, and the peak resident size of the largest child so far (KiB).
struct XlrenderTiming {
    std::string error;  // empty when every run succeeded
    double pagesPerSecond = 0;
    long peakKiB = 0;
};
XlrenderTiming TimeXlrender(const std::string &job, const std::string &outDir, int rounds);

// The build's own programs.
std::string XlrenderPath();
std::string XlcomparePath();

}  // namespace xltest

#endif
