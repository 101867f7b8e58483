// vec_reference.cpp: running Ghostscript, xlrender and xlcompare.
#include "support/vec_reference.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/host_run.h"
#include "support/host_tempdir.h"

#ifndef XL_BIN_DIR
#define XL_BIN_DIR "."
#endif


namespace xltest {

std::string FindProgram(const std::string &name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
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

CommandResult RunCommand(const std::vector<std::string> &args) {
    CommandResult result;
    if (args.empty()) return result;
    std::vector<std::string> all = args;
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
    if (r.exitCode != 0) return "gs -sDEVICE=" + device + " failed: " + r.err + r.out;
    return "";
}

}  // namespace

std::string GsToPclXl(const std::string &ps, const std::string &pxl) { return Gs("pxlmono", ps, pxl); }

std::string GsToPclXl(const std::string &ps, const std::string &pxl, int compressMode) {
    return Gs("pxlmono", ps, pxl, {"-dCompressMode=" + std::to_string(compressMode)});
}

std::string GsToPbm(const std::string &ps, const std::string &prefix) { return Gs("pbmraw", ps, prefix + "-%03d.pbm"); }

std::string GsToPbmWith(const std::string &ps, const std::string &prefix, const std::vector<std::string> &options) {
    return Gs("pbmraw", ps, prefix + "-%03d.pbm", options);
}

std::string XlrenderPath() { return std::string(XL_BIN_DIR) + "/xlrender"; }
std::string XlcomparePath() { return std::string(XL_BIN_DIR) + "/xlcompare"; }

}  // namespace xltest
