// page_job.cpp: one-page jobs for the pixel tables.
#include "support/page_job.h"

#include <gtest/gtest.h>

namespace xltest {

// Wraps a caller's drawing in a complete one-page job and reads ink from the resulting page.
// OnePage sets colour space, null pen and gray level 0 before it calls draw, so a drawing need
// only set what differs. Polygon leaves a path and paints nothing; the caller adds that operator.
std::vector<uint8_t> OnePage(const std::function<void(JobWriter &)> &draw) {
    JobWriter w;
    w.beginSession().openDataSource().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.ub(0).attr(ATTR_NULL_PEN).op(OP_SET_PEN_SOURCE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
    draw(w);
    return w.endPage().closeDataSource().endSession().bytes();
}

JobWriter &Polygon(JobWriter &w, const Corners &corners) {
    w.s16xy(static_cast<int16_t>(corners[0].first), static_cast<int16_t>(corners[0].second)).attr(ATTR_POINT)
        .op(OP_SET_CURSOR);
    std::vector<uint8_t> points;
    for (size_t i = 1; i < corners.size(); i++)
        for (int v : {corners[i].first, corners[i].second}) {
            points.push_back(static_cast<uint8_t>(v));
            points.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    // The cursor already holds the first corner, so four corners send three points.
    w.u16(static_cast<uint16_t>(corners.size() - 1)).attr(ATTR_NUMBER_OF_POINTS).ub(3).attr(ATTR_POINT_TYPE)
        .op(OP_LINE_PATH).data(points);
    return w.op(OP_CLOSE_SUB_PATH);
}

// Pixel x = 3 reads columns 6 and 7; a pixel outside the page counts as blank.
bool Ink(const PsPage &page, int x, int y) {
    if (x < 0 || y < 0 || 2 * x + 1 >= static_cast<int>(page.width) || y >= static_cast<int>(page.height)) return false;
    return ps_PagePixel(page, 2 * x, y) || ps_PagePixel(page, 2 * x + 1, y);
}

const PsPage &OnlyPage(const JobRun &run) {
    EXPECT_FALSE(run.hasError) << (run.error.name ? run.error.name : "");
    EXPECT_EQ(run.stream.pages.size(), 1u);
    static PsPage none{};
    return run.stream.pages.empty() ? none : run.stream.pages[0];
}

}  // namespace xltest
