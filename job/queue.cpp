/*
** queue.cpp: the job-information queue and the buffer queue.
*/
#include "job.h"

extern "C" XL_EXPORT int SetJobManageHandle(JobManageBlock *) { return 0; }
extern "C" XL_EXPORT void InitJobManage(void) {}
extern "C" XL_EXPORT int EnterAJobInfo(const PrintJobInfo *) { return 0; }
extern "C" XL_EXPORT int SetQueueManageHandle(QueueManageBlock *) { return 0; }
extern "C" XL_EXPORT void InitQueueManage(void) {}
extern "C" XL_EXPORT int EnterQueue(const QueueItem *) { return 0; }

int job_IsJobQueueEmpty(void) { return 1; }
int job_DequeueJobInfo(PrintJobInfo *) { return -1; }
void job_FreeJobQueue(void) {}
