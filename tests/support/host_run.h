/*
** host_run.h: running the xlrender program from a test.
**
** The program runs with standard input from /dev/null (so no message box
** waits for a person) and its standard output and error captured.
*/
#ifndef XL_TESTS_HOST_RUN_H
#define XL_TESTS_HOST_RUN_H

#include <string>
#include <vector>

struct HostRunResult {
    int exitCode = -1;   /* the exit status, or -signal when a signal ended it */
    std::string out;
    std::string err;
};

/* Runs the program at argv[0] (a path) with the rest as its arguments. */
HostRunResult host_RunCommand(const std::vector<std::string> &argv);
/* Runs build/bin/xlrender with the arguments (argv[0] is added). */
HostRunResult host_RunProgram(const std::vector<std::string> &args);
/* 1 when the renderer library exports the job entry points and the error
** query, so end-to-end runs can work. */
int host_RendererHasExports(void);

#endif
