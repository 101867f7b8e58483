// pool_check.cpp: the pool check at the end of every test (a test event
// listener, installed as the program starts; the object is linked wherever
// a support module registers a release).
#include "support/pool_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernel.h"
#include "kernint.h"

namespace xltest {

namespace {

class PoolCheck : public ::testing::EmptyTestEventListener {
public:
    std::vector<void (*)()> releases;

private:
    void OnTestStart(const ::testing::TestInfo &) override { atStart_ = mem_LiveBlocks(); }
    void OnTestEnd(const ::testing::TestInfo &) override {
        for (void (*release)() : releases) release();
        const int64_t left = mem_LiveBlocks();
        if (left != 0 && left != atStart_) ADD_FAILURE() << left << " pool blocks left at the test's end";
    }
    int64_t atStart_ = 0;
};

PoolCheck &Check() {
    static PoolCheck *check = [] {
        auto *c = new PoolCheck;
        ::testing::UnitTest::GetInstance()->listeners().Append(c);  // the framework owns it
        return c;
    }();
    return *check;
}

/* Installed as the program starts, so every test is checked. */
const bool installed = (Check(), true);

}  // namespace

void ReleaseAtTestEnd(void (*release)()) { Check().releases.push_back(release); }

}  // namespace xltest
