/*
** host_run.cpp: spawning xlrender with its output captured.
*/
#include "support/host_run.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/host_tempdir.h"

#ifndef XL_BIN_DIR
// Runs a program as a child process and hands back its exit code and all it wrote. host_RunCommand
// does the work: it spawns the child with both outputs sent to files in a temporary folder, waits,
// and reads the files before the folder goes. host_RunProgram puts the path of xlrender in front
// of the arguments, and host_RendererHasExports probes through it with an empty job.
#define XL_BIN_DIR "."
#endif

extern char **environ;

HostRunResult host_RunCommand(const std::vector<std::string> &args)
{
    HostRunResult result;
    if (args.empty())
        return result;
    HostTempDir dir;
    std::string outPath = dir.file("out"), errPath = dir.file("err");
    const std::string program = args[0];
    // argv needs writable strings, hence the copy; it must not change once the pointers are taken.
    std::vector<std::string> all = args;
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Files can't fill up as a pipe would, so the parent may simply wait before it reads.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself; exitCode keeps its -1 here.
    if (rc != 0) {
        result.err = "can't run " + program;
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // An exit with 3 gives 3, an end by SIGKILL gives -9.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
    std::vector<uint8_t> out = host_ReadFile(outPath), err = host_ReadFile(errPath);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

HostRunResult host_RunProgram(const std::vector<std::string> &args)
{
    std::vector<std::string> all = {std::string(XL_BIN_DIR) + "/xlrender"};
    all.insert(all.end(), args.begin(), args.end());
    return host_RunCommand(all);
}

int host_RendererHasExports(void)
{
    /* Asked of the program itself, which says so when an export is missing;
    ** the renderer library is not loaded into the test process, which holds
    ** the renderer's code already. */
    static int known = -1;
    // -1 means not asked yet; the answer is kept, so later calls start no program.
    if (known < 0) {
        HostTempDir dir;
        std::string job = dir.file("empty.pxl");
        host_WriteFile(job, {});
        HostRunResult r = host_RunProgram({job, "-q", "-o", dir.file("out")});
        known = r.err.find("the renderer library has no") == std::string::npos ? 1 : 0;
    }
    return known;
}
