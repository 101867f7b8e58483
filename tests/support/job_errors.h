// job_errors.h: tables of jobs that must end with a given error.
#ifndef XL_TESTS_JOB_ERRORS_H
#define XL_TESTS_JOB_ERRORS_H

#include <cstdint>
#include <functional>
#include <vector>

#include "support/jobwriter.h"

namespace xltest {

struct JobErrorCase {
    const char *what;
    std::function<void(JobWriter &)> job;  // the operators after the page's start
    const char *error;                     // the report name
    uint8_t kind;
    uint8_t detail = 0;                    // checked when not 0
};

// Runs each case on the page `page` starts (then EndPage, CloseDataSource
// and EndSession): the job must record the case's error, and give back
// every pool block.
void ExpectJobErrors(const std::vector<JobErrorCase> &cases, const std::function<JobWriter()> &page);

}  // namespace xltest

#endif
