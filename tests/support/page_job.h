// page_job.h: one-page jobs for the pixel tables: the session, a Letter page
// (600 units an inch, portrait) with a null pen and a black brush, the
// drawing; polygons in sint16 point data; the ink of a page pixel.
#ifndef XL_TESTS_PAGE_JOB_H
#define XL_TESTS_PAGE_JOB_H

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "printstream.h"
#include "support/harness.h"
#include "support/jobwriter.h"

namespace xltest {

using Corners = std::vector<std::pair<int, int>>;

std::vector<uint8_t> OnePage(const std::function<void(JobWriter &)> &draw);
// A closed polygon as the current path (SetCursor, LinePath, CloseSubPath).
JobWriter &Polygon(JobWriter &w, const Corners &corners);
// A page pixel: either of its two bit columns in the strip.
bool Ink(const PsPage &page, int x, int y);
// The one page of a run that must have no error.
const PsPage &OnlyPage(const JobRun &run);

}  // namespace xltest

#endif
