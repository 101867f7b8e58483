/*
** main.cpp: the xlrender program: one job through the renderer into page
** images.
**
** Steps: options; the job file's head, its PJL header and stream header
** skipped (the rest is read as the renderer asks for it);
** the output folder; a stand-in printer whose output is kept in memory only
** (or as DIR/printer.out, when asked); the record; the job on the road
** chosen, its printer stream taken apart as it is written and its pages
** written as DIR/page-NNN.png and/or .pbm by the page writers while the job
** runs; the job's recorded error.
*/
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "host_files.h"
#include "host_options.h"
#include "host_pages.h"
#include "host_pagewriter.h"
#include "host_preamble.h"
#include "platform/plathost.h"
#include "printstream.h"
#include "roads.h"

namespace {

constexpr uint64_t MAX_JOB_BYTES = 0xFFFF0000u;
constexpr uint64_t JOB_HEAD_BYTES = 1u << 20;

int Fail(int code, const std::string &message)
{
    fprintf(stderr, "xlrender: %s\n", message.c_str());
    return code;
}

/* The printer stream as it is written: pages go to the writers as their
** records complete, each made a slice at a time into the writers' bounded
** row buffers, so the host never holds more than the page being received
** and the writers' budget. */
struct PageStream {
    const HostOptions *options = nullptr;
    HostPageWriter *writer = nullptr;
    PsScanner scanner;
    uint32_t sessions = 0;
};

void TakeRecord(void *context, const PsRecord &record, const PsPage *page)
{
    PageStream *stream = static_cast<PageStream *>(context);
    if (record.kind == PS_KIND_JOB_HEADER)
        stream->sessions++;
    if (page != nullptr)
        stream->writer->put(*page, stream->options->raw); /* after a page failed to write, dropped */
}

void TakeBytes(void *context, const uint8_t *data, size_t length)
{
    ps_ScanFeed(&static_cast<PageStream *>(context)->scanner, data, length);
}

/* After the job: the pages' end, and what the stream held besides them.
** Returns the program's status so far. */
int FinishPages(const HostOptions &options, PageStream *stream, bool alive)
{
    ps_ScanFinish(&stream->scanner);
    std::string failedFile;
    uint32_t handedOver = 0;
    uint32_t n = stream->writer->finish(&failedFile, &handedOver);
    if (!alive) {
        /* a deleted job prints nothing: its pages go too */
        host_RemovePagesFrom(options.outDir, 1, handedOver);
        return 0;
    }
    if (stream->scanner.strayBytes > 0)
        fprintf(stderr, "xlrender: %llu bytes of the printer stream are not records\n",
                static_cast<unsigned long long>(stream->scanner.strayBytes));
    if (stream->scanner.badPages > 0)
        fprintf(stderr, "xlrender: %u page records hold no sound image\n", stream->scanner.badPages);
    /* the failed page's files stay, as far as they were written; a former
    ** run's file of the other format goes for it too */
    const uint32_t failed = failedFile.empty() ? 0 : 1;
    host_RemovePagesFrom(options.outDir, n + 1 + failed, handedOver);
    host_RemoveOtherFormats(options.outDir, n + failed, options.formats);
    if (!failedFile.empty())
        return Fail(2, "can't write " + failedFile);
    if (n == 0 && !options.quiet)
        fprintf(stderr, "xlrender: the job printed no pages (%u session%s in the printer stream)\n",
                stream->sessions, stream->sessions == 1 ? "" : "s");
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
    /* the preamble is looked for in the job's head; the data are read as the
    ** renderer asks for them */
    std::vector<uint8_t> head;
    uint64_t jobSize = 0;
    if (!host_LoadFileHead(options.jobPath, MAX_JOB_BYTES, JOB_HEAD_BYTES, &head, &jobSize, &error))
        return Fail(2, "the job: " + error);
    size_t start = 0;
    int found = host_FindJobData(head.data(), head.size(), &start, &error);
    if (!found && head.size() < jobSize) { /* a preamble longer than the head: the job whole */
        if (!host_LoadFile(options.jobPath, MAX_JOB_BYTES, &head, &error))
            return Fail(2, "the job: " + error);
        jobSize = head.size();
        found = host_FindJobData(head.data(), head.size(), &start, &error);
    }
    if (!found)
        return Fail(2, error);
    std::vector<uint8_t>().swap(head);
    if (!host_MakeFolder(options.outDir))
        return Fail(2, "can't make the output folder '" + options.outDir + "'");
    if (!host_RendererReady(options.road, &error))
        return Fail(2, error);
    host_KeepFreedHeap();

    /* The printer stream is read as it is written; it is kept as a file
    ** only when asked (a former run's is removed otherwise). */
    std::string printerOut = options.outDir + "/printer.out";
    DWORD jobId = options.printerStream ? Plat_SetPrinterOutput(HOST_PRINTER_NAME, printerOut.c_str())
                                        : Plat_SetPrinterTapOutput(HOST_PRINTER_NAME, options.outDir.c_str());
    if (jobId == 0)
        return Fail(2, options.printerStream ? "can't make the printer output " + printerOut
                                             : "can't set up the printer");
    if (!options.printerStream)
        unlink(printerOut.c_str());
    HostPageWriter writer(options.outDir, options.quiet, options.formats, host_PageWriterThreads(),
                          host_PageWriterBudget());
    PageStream stream;
    stream.options = &options;
    stream.writer = &writer;
    stream.scanner.onRecord = TakeRecord;
    stream.scanner.context = &stream;
    HANDLE printer = nullptr;
    if (!Plat_SetPrinterTap(HOST_PRINTER_NAME, TakeBytes, &stream) ||
        !OpenPrinterA(HOST_PRINTER_NAME, &printer, nullptr))
        return Fail(2, "can't open the printer");
    PrintJobInfo record;
    host_FillJobInfo(options, HOST_PRINTER_NAME, jobId, &record);
    if (!options.queuePath.empty()) {
        std::vector<uint8_t> records;
        if (!host_LoadFile(options.queuePath, 64u << 20, &records, &error) ||
            !host_QueueJobInfo(records, HOST_PRINTER_NAME, jobId, &error)) {
            ClosePrinter(printer);
            return Fail(2, "the queue: " + error);
        }
    }
    int ran = options.road == HOST_ROAD_SPOOL
                  ? host_RunSpoolRoad(printer, record, options.jobPath, start, jobSize, &error)
                  : host_RunCallbackRoad(printer, record, options.jobPath, start, jobSize, &error);
    ClosePrinter(printer);
    if (!ran)
        return Fail(2, error);
    bool alive = Plat_PrinterJobAlive(HOST_PRINTER_NAME, jobId) != 0;
    Plat_ResetPrinters(); /* closes printer.out, when there is one */

    int status = FinishPages(options, &stream, alive);
    std::string jobError = host_JobErrorText();
    if (!jobError.empty()) {
        fprintf(stderr, "xlrender: %s\n", jobError.c_str());
        status = status == 2 ? 2 : 1;
    }
    if (!alive) {
        fprintf(stderr, "xlrender: the print job was deleted (the system drive is short of space)\n");
        status = 1;
    }
    return status;
}
