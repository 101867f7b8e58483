/*
** roads.h: running one job through either of the renderer's exports.
*/
#ifndef XL_HOST_ROADS_H
#define XL_HOST_ROADS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_options.h"

/* 1 when the renderer library has the exports the road and the error query
** need, else 0 with *error naming the missing one. */
int host_RendererReady(HostRoad road, std::string *error);

/* Both roads read the job file's data (from byte start to its size, as it
** was measured) as the renderer asks for them, so the host never holds the
** whole job. */
/* Spool-file road: copies the data to a private temporary spool file and
** calls PCLXL_PostToRenderModule. */
int host_RunSpoolRoad(HANDLE printer, const PrintJobInfo &record, const std::string &jobPath, uint64_t start,
                      uint64_t size, std::string *error);
/* Host-callback road: the record's head and the data are served by this
** program's read function (the first 64 KiB as the first buffer); the output
** is written through its write function to the printer. */
int host_RunCallbackRoad(HANDLE printer, const PrintJobInfo &record, const std::string &jobPath, uint64_t start,
                         uint64_t size, std::string *error);
/* Queues the job-information records of a queue file (whole 2188-byte
** records) for the spool road's pages, each taking this program's printer
** and job id. Returns 1, or 0 with *error set. */
int host_QueueJobInfo(const std::vector<uint8_t> &records, const char *printerName, uint32_t jobId,
                      std::string *error);
/* The job's recorded error as a line of text; empty when it recorded none. */
std::string host_JobErrorText(void);

#endif
