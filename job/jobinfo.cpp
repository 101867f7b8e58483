/*
** jobinfo.cpp: the job-information record of the running job, and the
** mappings of host paper codes and media types to the formatter's codes.
*/
#include <array>

#include "job.h"

PrintJobInfo printJobInfo;

namespace {

struct PaperMap {
    int32_t host, formatter;
};
constexpr PaperMap PAPER_TABLE[] = {
    {1, 4},   {5, 7},   {6, 8},   {7, 5},    {9, 1},    {11, 3},   {13, 2},   {14, 6},
    {20, 9},  {27, 12}, {28, 11}, {31, 15},  {37, 10},  {43, 13},  {82, 14},  {144, 16},
    {145, 17}, {146, 18}, {147, 19}, {148, 21}, {149, 22}, {150, 20},
};

constexpr std::array<int32_t, 12> MEDIA_TYPE_TABLE = {1, 2, 3, 4, 6, 5, 7, 8, 9, 10, 11, 12};

}  // namespace

int32_t job_MapPaperSize(int32_t hostCode) {
    for (const PaperMap &m : PAPER_TABLE)
        if (m.host == hostCode) return m.formatter;
    return 0;
}

/* A value outside the table is taken as its nearest end: the callback road
** clamps large values to 11, and a negative type is taken as 0. */
int32_t job_MapMediaType(int32_t value) {
    if (value < 0) value = 0;
    if (value > 11) value = 11;
    return MEDIA_TYPE_TABLE[static_cast<size_t>(value)];
}

void job_MapCallbackRecord(PrintJobInfo *record) {
    for (int i = 0; i < 2; i++) {
        int16_t &offset = record->trayOffset[i];
        if (offset >= 95)
            offset = static_cast<int16_t>(offset - 95);
        else if (offset == 94)
            offset = 0;
    }
    record->mediaType = job_MapMediaType(record->mediaType);
    record->PaperSizeID = job_MapPaperSize(record->PaperSizeID);
}
