// vec_reference.cpp: running Ghostscript, xlrender and xlcompare.
#include "support/vec_reference.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "support/host_run.h"
#include "support/host_tempdir.h"
#include "tools/xlcompare_lib.h"

#ifndef XL_BIN_DIR
// Runs outside programs for the tests and reports trouble as text. Commands go through RunCommand,
// which resolves the program with FindProgram and hands the arguments to host_RunCommand; the
// Ghostscript entry points differ in device, output name and options and share Gs. PrintBothWays
// chains the two renderers, so its later steps read files that the earlier ones wrote. Where a
// function returns a problem, the empty string means success.
#define XL_BIN_DIR "."
#endif


namespace xltest {

std::string FindProgram(const std::string &name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    // The <= lets a trailing colon yield one last empty entry: for "/bin:" the second pass starts
    // at 5, the length, and tries the current directory, which is what an empty PATH entry means.
    while (at <= dirs.size()) {
        const size_t colon = dirs.find(':', at);
        const std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return "";
}

std::string RealJobToolsMissing() {
    if (FindProgram("gs").empty())
        return "Ghostscript is needed for the real-job check: XL_SETUP_REFERENCE=1 tools/setup.sh installs it";
    // XlrenderPath holds a slash, so FindProgram tests that one file and does not search PATH.
    if (FindProgram(XlrenderPath()).empty()) return "xlrender is not built at " + XlrenderPath();
    return "";
}

CommandResult RunCommand(const std::vector<std::string> &args) {
    CommandResult result;
    if (args.empty()) return result;
    std::vector<std::string> all = args;
    // Only the program name is replaced, by its resolved path. When none is found, exitCode keeps
    // its initial -1 and err names the program.
    all[0] = FindProgram(args[0]);
    if (all[0].empty()) {
        result.err = "no program " + args[0];
        return result;
    }
    const HostRunResult r = host_RunCommand(all);
    result.exitCode = r.exitCode;
    result.out = r.out;
    result.err = r.err;
    return result;
}

namespace {

std::string Gs(const std::string &device, const std::string &ps, const std::string &output,
               const std::vector<std::string> &extra = {}) {
    if (FindProgram("gs").empty()) return "Ghostscript (gs) is not installed: run tools/setup.sh with XL_SETUP_REFERENCE=1";
    std::vector<std::string> args = {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-r600"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-sDEVICE=" + device, "-sOutputFile=" + output, ps});
    const CommandResult r = RunCommand(args);
    // Ghostscript can report PostScript errors on standard output, so the message carries both
    // streams.
    if (r.exitCode != 0) return "gs -sDEVICE=" + device + " failed: " + r.err + r.out;
    return "";
}

}  // namespace

std::string GsToPclXl(const std::string &ps, const std::string &pxl) { return Gs("pxlmono", ps, pxl); }

std::string GsToPclXl(const std::string &ps, const std::string &pxl, int compressMode) {
    return Gs("pxlmono", ps, pxl, {"-dCompressMode=" + std::to_string(compressMode)});
}

std::string GsToPbm(const std::string &ps, const std::string &prefix) { return Gs("pbmraw", ps, prefix + "-%03d.pbm"); }

std::string PrintBothWays(const std::string &base, const std::string &postscript, XlcBitmap *reference,
                          XlcBitmap *printed) {
    const std::string ps = base + ".ps", pxl = base + ".pxl", out = base + "-out";
    if (!host_WriteFile(ps, std::vector<uint8_t>(postscript.begin(), postscript.end()))) return "cannot write " + ps;
    std::string problem = GsToPclXl(ps, pxl);
    if (problem.empty()) problem = GsToPbm(ps, base + "-ref");
    // xlrender reads the PXL file written by the first Ghostscript run, so a problem up to here
    // must end the work before it starts.
    if (!problem.empty()) return problem;
    const CommandResult run = RunCommand({XlrenderPath(), pxl, "-o", out, "-q", "--format", "pbm"});
    if (run.exitCode != 0) return "xlrender failed: " + run.err;
    std::string error;
    // The -001 is what the -%03d pattern in GsToPbm gives for page 1; the two names must change
    // together.
    if (!xlc_ReadPbm(base + "-ref-001.pbm", reference, &error) || !xlc_ReadPbm(out + "/page-001.pbm", printed, &error))
        return error;
    return "";
}

std::string GsToPbmWith(const std::string &ps, const std::string &prefix, const std::vector<std::string> &options) {
    return Gs("pbmraw", ps, prefix + "-%03d.pbm", options);
}

XlrenderTiming TimeXlrender(const std::string &job, const std::string &outDir, int rounds) {
    XlrenderTiming t;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++) {
        const CommandResult run = RunCommand({XlrenderPath(), job, "-q", "-o", outDir});
        if (run.exitCode != 0) {
            t.error = run.err.empty() ? "xlrender failed" : run.err;
            return t;
        }
    }
    // Wall time over all rounds, process starts included. Each round counts as one page: 10 rounds
    // in 4 seconds give 2.5.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    // RUSAGE_CHILDREN covers the children this process has already waited for, so a bigger
    // Ghostscript run earlier in the same test program can set the peak reported here.
    getrusage(RUSAGE_CHILDREN, &usage);
    t.pagesPerSecond = seconds > 0 ? rounds / seconds : 0;
    t.peakKiB = usage.ru_maxrss;
    return t;
}

std::string XlrenderPath() { return std::string(XL_BIN_DIR) + "/xlrender"; }
std::string XlcomparePath() { return std::string(XL_BIN_DIR) + "/xlcompare"; }

}  // namespace xltest
