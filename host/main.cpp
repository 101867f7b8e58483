/*
** main.cpp: the xlrender program: one job through the renderer into page
** images.
**
** Steps: options; the job file, its PJL header and stream header skipped;
** the output folder; a stand-in printer whose output is DIR/printer.out; the
** record; the job on the road chosen; the printer stream read back and its
** pages written as DIR/page-NNN.pbm and .png; the job's recorded error.
*/
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_files.h"
#include "host_options.h"
#include "host_pages.h"
#include "host_preamble.h"
#include "platform/plathost.h"
#include "printstream.h"
#include "roads.h"

namespace {

constexpr uint64_t MAX_JOB_BYTES = 0xFFFF0000u;

int fail(int code, const std::string &message)
{
    fprintf(stderr, "xlrender: %s\n", message.c_str());
    return code;
}

int writePages(const HostOptions &options, const std::string &printerOut)
{
    std::vector<uint8_t> stream;
    std::string error;
    if (!host_LoadFile(printerOut, UINT64_MAX, &stream, &error))
        return fail(1, "the printer stream: " + error);
    PsStream parsed;
    ps_Parse(stream.data(), stream.size(), &parsed);
    uint64_t strayBytes = 0;
    for (const PsStray &s : parsed.strays)
        strayBytes += s.length;
    if (strayBytes > 0)
        fprintf(stderr, "xlrender: %llu bytes of the printer stream are not records\n",
                static_cast<unsigned long long>(strayBytes));
    if (parsed.badPages > 0)
        fprintf(stderr, "xlrender: %u page records hold no sound image\n", parsed.badPages);
    uint32_t n = 0;
    for (const PsPage &page : parsed.pages) {
        n++;
        HostImage image;
        std::string base = options.outDir + "/" + host_PageName(n);
        if (!host_PageImage(page, options.raw, &image) || !host_WritePbm(base + ".pbm", image) ||
            !host_WritePng(base + ".png", image))
            return fail(1, "can't write " + base + ".pbm and .png");
        if (!options.quiet)
            fprintf(stderr, "xlrender: page %u: %u x %u pixels -> %s.png\n", n, image.width,
                    image.height, base.c_str());
    }
    host_RemovePagesFrom(options.outDir, n + 1);
    if (n == 0 && !options.quiet) {
        uint32_t sessions = 0;
        for (const PsRecord &r : parsed.records)
            sessions += r.kind == PS_KIND_JOB_HEADER ? 1 : 0;
        fprintf(stderr, "xlrender: the job printed no pages (%u session%s in the printer stream)\n",
                sessions, sessions == 1 ? "" : "s");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    HostOptions options;
    std::string error;
    if (!host_ParseOptions(argc, argv, &options, &error)) {
        fprintf(stderr, "xlrender: %s\n(xlrender --help tells the options)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        fputs(host_Usage(), stdout);
        return 0;
    }
    std::vector<uint8_t> job;
    if (!host_LoadFile(options.jobPath, MAX_JOB_BYTES, &job, &error))
        return fail(2, "the job: " + error);
    size_t start = 0;
    if (!host_FindJobData(job.data(), job.size(), &start, &error))
        return fail(2, error);
    if (!host_MakeFolder(options.outDir))
        return fail(2, "can't make the output folder '" + options.outDir + "'");
    if (!host_RendererReady(options.road, &error))
        return fail(2, error);

    std::string printerOut = options.outDir + "/printer.out";
    DWORD jobId = Plat_SetPrinterOutput(HOST_PRINTER_NAME, printerOut.c_str());
    if (jobId == 0)
        return fail(2, "can't make the printer output " + printerOut);
    HANDLE printer = nullptr;
    if (!OpenPrinterA(HOST_PRINTER_NAME, &printer, nullptr))
        return fail(2, "can't open the printer");
    PrintJobInfo record;
    host_FillJobInfo(options, HOST_PRINTER_NAME, jobId, &record);
    if (!options.queuePath.empty()) {
        std::vector<uint8_t> records;
        if (!host_LoadFile(options.queuePath, 64u << 20, &records, &error) ||
            !host_QueueJobInfo(records, HOST_PRINTER_NAME, jobId, &error)) {
            ClosePrinter(printer);
            return fail(2, "the queue: " + error);
        }
    }
    const uint8_t *data = job.data() + start;
    size_t size = job.size() - start;
    int ran = options.road == HOST_ROAD_SPOOL ? host_RunSpoolRoad(printer, record, data, size, &error)
                                              : host_RunCallbackRoad(printer, record, data, size, &error);
    ClosePrinter(printer);
    if (!ran)
        return fail(2, error);
    bool alive = Plat_PrinterJobAlive(HOST_PRINTER_NAME, jobId) != 0;
    Plat_ResetPrinters(); /* closes printer.out */

    int status = alive ? writePages(options, printerOut) : 0;
    std::string jobError = host_JobErrorText();
    if (!jobError.empty()) {
        fprintf(stderr, "xlrender: %s\n", jobError.c_str());
        status = 1;
    }
    if (!alive) {
        fprintf(stderr, "xlrender: the print job was deleted (the system drive is short of space)\n");
        status = 1;
    }
    return status;
}
