// job_errors.cpp: tables of jobs that must end with a given error.
#include "support/job_errors.h"

#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

namespace xltest {

// Builds each job from a fresh page start, closes it, runs it through RunJob and checks the
// recorded error against the table row.
void ExpectJobErrors(const std::vector<JobErrorCase> &cases, const std::function<JobWriter()> &page) {
    for (const JobErrorCase &c : cases) {
        JobWriter w = page();
        c.job(w);
        w.endPage().closeDataSource().endSession();
        const JobRun run = RunJob(w.bytes());
        EXPECT_EQ(run.poolBlocksLeft, 0) << c.what;
        // A fatal assertion leaves the function, so cases after a job without an error are not
        // run.
        ASSERT_TRUE(run.hasError) << c.what;
        EXPECT_EQ(run.error.name, std::string(c.error)) << c.what;
        EXPECT_EQ(run.error.kind, c.kind) << c.what;
        if (c.detail != 0) {
            EXPECT_EQ(run.error.detail, c.detail) << c.what;
        }
    }
}

}  // namespace xltest
