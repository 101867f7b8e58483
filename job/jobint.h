/*
** jobint.h: what the job modules share among themselves: the formatter
** library's readiness, the keep-alive command and its ticks, the low-disk
** test and the raw log. No other folder includes it.
*/
#ifndef XL_JOB_JOBINT_H
#define XL_JOB_JOBINT_H

#include "job.h"

/* ------------------------------------------------------------------------
** The formatter library.
*/
/* 1 when every slot the renderer calls is filled. */
int job_FormatterReady(void);

/* ------------------------------------------------------------------------
** The printer writer, copies and keep-alive.
*/
constexpr uint8_t KEEPALIVE_COMMAND[8] = {0x1B, 0x44, 0x4D, 0x04, 0x00, 0x00, 0x00, 0x00};
constexpr int KEEPALIVE_TICKS = 20;
constexpr uint32_t LOW_DISK_BYTES = 0x400000;
int job_HasFreeDiskSpace(const char *driveRoot);
/* Test seam: with manual ticks on, the keep-alive thread counts a tick only
** when job_DriveTicks releases one, and never waits on the clock. */
void job_SetManualTicks(int on);
void job_DriveTicks(int ticks);
void job_AppendRawLog(const uint8_t *buffer, uint32_t length);

#endif
