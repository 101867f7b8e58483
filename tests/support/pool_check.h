// pool_check.h: every test ends with the job's pool empty. A test that leaves
// blocks behind fails at its end, where the leak is, instead of in whichever
// later test counts them (a job counts what it finds at its end as its own
// leftovers). Blocks left when the test started are not counted again.
#ifndef XL_TESTS_POOL_CHECK_H
#define XL_TESTS_POOL_CHECK_H

namespace xltest {

// Runs `release` at the end of every test, before the pool is checked: a
// support module gives back there what it set up for the test.
void ReleaseAtTestEnd(void (*release)());

}  // namespace xltest

#endif
