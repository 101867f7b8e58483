/*
** host_options.h: the xlrender program's options and the job-information
** record it makes of them.
**
** xlrender stands where the printer driver's host stands: it describes the
** job in a PrintJobInfo record as the driver would (paper, copies, collation,
** economy, halftone, the printer and the spooler's job id) and hands it to
** the renderer. On the spool-file road the record is passed as it is; on the
** host-callback road the job data begin with the record's bytes 5 to 2187,
** and the renderer maps the host's paper and media codes itself.
*/
#ifndef XL_HOST_OPTIONS_H
#define XL_HOST_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/xlrender.h"

enum HostRoad { HOST_ROAD_SPOOL = 0, HOST_ROAD_CALLBACK = 1 };

/* The page files written: a set of these bits. PNG alone is the default. */
enum : unsigned { HOST_FORMAT_PNG = 1u, HOST_FORMAT_PBM = 2u };

struct HostOptions {
    std::string jobPath;
    std::string outDir = ".";
    std::string paper = "letter";
    int32_t copies = 1;
    bool collate = false;
    bool economy = false;
    int32_t halftone = 0;
    HostRoad road = HOST_ROAD_SPOOL;
    bool raw = false;
    unsigned formats = HOST_FORMAT_PNG;
    bool printerStream = false; /* the printer stream kept as DIR/printer.out */
    bool quiet = false;
    std::string queuePath;  /* job-information records queued for the pages */
    bool help = false;
};

/* One paper name with its two codes: the host's code (the callback road maps
** it) and the formatter's code (the spool road passes it unmapped). */
struct HostPaper {
    const char *name;
    int32_t hostCode;
    int32_t formatterCode;
};
const std::vector<HostPaper> &host_Papers(void);
/* The paper of that name (case ignored), or null. */
const HostPaper *host_FindPaper(const std::string &name);

/* Reads argv[1 .. argc-1] into *options. Returns 1, or 0 with *error set.
** With --help, options->help is set and the rest is not required. */
int host_ParseOptions(int argc, const char *const *argv, HostOptions *options, std::string *error);
/* The --help text. */
const char *host_Usage(void);

constexpr const char *HOST_PRINTER_NAME = "xlrender";

/* Fills the record from the options, for the road chosen. */
void host_FillJobInfo(const HostOptions &options, const char *printerName, uint32_t jobId,
                      PrintJobInfo *record);
/* The head of the callback road's data: bytes 5 to 2187 of the record. */
std::vector<uint8_t> host_CallbackHead(const PrintJobInfo &record);

#endif
