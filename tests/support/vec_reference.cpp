// vec_reference.cpp: running Ghostscript, xlrender and xlcompare.
#include "support/vec_reference.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/host_tempdir.h"

#ifndef XL_BIN_DIR
#define XL_BIN_DIR "."
#endif

extern char **environ;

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
    const std::string program = FindProgram(args[0]);
    if (program.empty()) {
        result.err = "no program " + args[0];
        return result;
    }
    HostTempDir dir;
    const std::string outPath = dir.file("out"), errPath = dir.file("err");
    std::vector<std::string> all = args;
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.err = "can't run " + program;
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
    const std::vector<uint8_t> out = host_ReadFile(outPath), err = host_ReadFile(errPath);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

namespace {

std::string Gs(const std::string &device, const std::string &ps, const std::string &output) {
    if (FindProgram("gs").empty()) return "Ghostscript (gs) is not installed: run tools/setup.sh with XL_SETUP_REFERENCE=1";
    const CommandResult r = RunCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-r600",
                                        "-sDEVICE=" + device, "-sOutputFile=" + output, ps});
    if (r.exitCode != 0) return "gs -sDEVICE=" + device + " failed: " + r.err + r.out;
    return "";
}

}  // namespace

std::string GsToPclXl(const std::string &ps, const std::string &pxl) { return Gs("pxlmono", ps, pxl); }

std::string GsToPbm(const std::string &ps, const std::string &prefix) { return Gs("pbmraw", ps, prefix + "-%03d.pbm"); }

std::string XlrenderPath() { return std::string(XL_BIN_DIR) + "/xlrender"; }
std::string XlcomparePath() { return std::string(XL_BIN_DIR) + "/xlcompare"; }

}  // namespace xltest
