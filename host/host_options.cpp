/*
** host_options.cpp: xlrender's command line and the job-information record.
*/
#include "host_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

/* Host codes are the driver's paper numbers; formatter codes those the
** renderer's paper table turns them into (and its media list uses). */
const std::vector<HostPaper> PAPERS = {
    {"letter", 1, 4},   {"legal", 5, 7},    {"executive", 7, 5}, {"a4", 9, 1},
    {"b5", 13, 2},      {"a5", 11, 3},      {"com10", 20, 9},    {"monarch", 37, 10},
    {"dl", 27, 12},     {"c5", 28, 11},
};

/* The host's media type: 0, plain paper. The callback road maps it (0 -> 1);
** the spool road's record carries the mapped value, so the formatter sees the
** same code on both roads. */
constexpr int32_t HOST_MEDIA_TYPE = 0;
constexpr int32_t FORMATTER_MEDIA_TYPE = 1;

// The error text in host_ParseOptions and the help text spell this limit out as 9999, so they have
// to change with it.
constexpr int32_t MAX_COPIES = 9999;

// Takes plain decimal digits and nothing else, with low and high both allowed. On failure *value
// is left alone, so the caller's field keeps what it held.
bool ParseNumber(const std::string &text, int32_t low, int32_t high, int32_t *value)
{
    // Nine digits reach at most 999999999, which fits int32_t and a 32-bit long, so strtol below
    // can't overflow. Leading zeros count: "0000000001" is refused although its value is 1.
    if (text.empty() || text.size() > 9)
        return false;
    // strtol alone would skip leading blanks, take a sign and stop quietly at the first other
    // character; this loop refuses " 5", "+5" and "5x" before it runs.
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    long v = strtol(text.c_str(), nullptr, 10);
    if (v < low || v > high)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

} // namespace

const std::vector<HostPaper> &host_Papers(void)
{
    return PAPERS;
}

// Returns a pointer into PAPERS itself, which is const and never resized, so the pointer stays
// good while the program runs and must not be freed.
const HostPaper *host_FindPaper(const std::string &name)
{
    for (const HostPaper &p : PAPERS)
        if (strcasecmp(p.name, name.c_str()) == 0)
            return &p;
    return nullptr;
}

const char *host_Usage(void)
{
    return "usage: xlrender JOB [options]\n"
           "Renders a PCL XL job (with or without its PJL header and stream header line)\n"
           "into page images, running it through the renderer as the printer driver's host.\n"
           "\n"
           "  -o DIR              write the pages into DIR (created when missing; default:\n"
           "                      the current folder)\n"
           "  --format png|pbm|both\n"
           "                      the page files: PNG (the default, for viewing), binary PBM\n"
           "                      (for tools that compare pages), or both\n"
           "  --printer-out       keep the printer stream (some 8 MiB a page) as\n"
           "                      DIR/printer.out too; without it the stream is read in\n"
           "                      memory only\n"
           "  --paper NAME        paper of the job: letter (default), legal, executive, a4,\n"
           "                      b5, a5, com10, monarch, dl, c5; a media size named in the\n"
           "                      job takes its place\n"
           "  --copies N          copies of the job (1 to 9999, default 1)\n"
           "  --collate           collated copies (the whole job N times, not each page)\n"
           "  --economy           economy (toner saving) mode\n"
           "  --halftone N        halftone choice of the job record (0 to 255, default 0)\n"
           "  --road spool|callback\n"
           "                      spool: through a spool file and the spooler (default);\n"
           "                      callback: through xlrender's own read and write functions\n"
           "  --queue FILE        queue the job-information records of FILE (2188 bytes\n"
           "                      each) before the job: each page takes the oldest one\n"
           "                      (spool road only)\n"
           "  --raw               keep the strip bits as they are: two bit columns per\n"
           "                      device pixel, so the pages are twice as wide\n"
           "  -q                  no progress lines\n"
           "  -h, --help          this text\n"
           "\n"
           "Output: DIR/page-NNN.png (or .pbm, or both; 600 dpi, one pixel per device\n"
           "pixel) from page 001 on; page files and a printer.out of a former run that\n"
           "this run does not write are removed.\n"
           "Exit status: 0 done, 1 the job recorded an error or was deleted, 2 bad options\n"
           "or input.\n";
}

// One pass from left to right, then the checks that involve several options. A repeated option
// overwrites its earlier value. On a 0 return *options holds what was read before the error.
int host_ParseOptions(int argc, const char *const *argv, HostOptions *options, std::string *error)
{
    *options = HostOptions{};
    bool endOfOptions = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i] != nullptr ? argv[i] : "";
        // A lone "-" counts as a job name, and after "--" so does a name that starts with a dash,
        // such as "-x".
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!options->jobPath.empty()) {
                *error = "more than one job given: '" + options->jobPath + "' and '" + arg + "'";
                return 0;
            }
            if (arg.empty()) {
                *error = "an empty job name";
                return 0;
            }
            options->jobPath = arg;
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        /* "--name=value" is "--name value". */
        std::string value;
        bool inlineValue = false;
        size_t eq = arg.find('=');
        // Long options alone are split, at the first '=': "--queue=a=b" gives "--queue" and "a=b",
        // while "-o=x" stays whole and ends as an unknown option.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        // In the two-argument form this moves i on, so the loop does not read the value again as
        // an option or a job. The next argument is taken whatever it looks like: "-o --raw" names
        // a folder "--raw". An inline value may be empty, so the branches test for that.
        auto takeValue = [&](std::string *out) {
            if (inlineValue) {
                *out = value;
                return true;
            }
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                *error = "option " + arg + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        // Has to agree with the branches below that call takeValue: a long option left out here
        // would work as "--name value" but be refused as "--name=value".
        bool takesValue = arg == "-o" || arg == "--paper" || arg == "--copies" ||
                          arg == "--halftone" || arg == "--road" || arg == "--queue" ||
                          arg == "--format";
        if (inlineValue && !takesValue) {
            *error = "option " + arg + " takes no value";
            return 0;
        }
        std::string v;
        if (arg == "-h" || arg == "--help") {
            options->help = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options->quiet = true;
        } else if (arg == "--collate") {
            options->collate = true;
        } else if (arg == "--economy") {
            options->economy = true;
        } else if (arg == "--raw") {
            options->raw = true;
        } else if (arg == "--printer-out") {
            options->printerStream = true;
        } else if (arg == "--format") {
            if (!takeValue(&v))
                return 0;
            if (v == "png")
                options->formats = HOST_FORMAT_PNG;
            else if (v == "pbm")
                options->formats = HOST_FORMAT_PBM;
            else if (v == "both")
                options->formats = HOST_FORMAT_PNG | HOST_FORMAT_PBM;
            else {
                *error = "--format is png, pbm or both, not '" + v + "'";
                return 0;
            }
        } else if (arg == "-o") {
            if (!takeValue(&v))
                return 0;
            // Page paths are made as folder + "/" + name, so an empty folder would put them in the
            // root directory.
            if (v.empty()) {
                *error = "-o needs a folder";
                return 0;
            }
            options->outDir = v;
        } else if (arg == "--paper") {
            if (!takeValue(&v))
                return 0;
            const HostPaper *paper = host_FindPaper(v);
            if (paper == nullptr) {
                *error = "unknown paper '" + v +
                         "' (letter, legal, executive, a4, b5, a5, com10, monarch, dl, c5)";
                return 0;
            }
            options->paper = paper->name;
        } else if (arg == "--copies") {
            if (!takeValue(&v))
                return 0;
            if (!ParseNumber(v, 1, MAX_COPIES, &options->copies)) {
                *error = "--copies needs a number from 1 to 9999, not '" + v + "'";
                return 0;
            }
        } else if (arg == "--halftone") {
            if (!takeValue(&v))
                return 0;
            // 255 is the most the record can hold: host_FillJobInfo narrows the value to uint8_t,
            // where 256 would become 0.
            if (!ParseNumber(v, 0, 255, &options->halftone)) {
                *error = "--halftone needs a number from 0 to 255, not '" + v + "'";
                return 0;
            }
        } else if (arg == "--queue") {
            if (!takeValue(&v))
                return 0;
            // An empty queuePath stands for no queue in the check after the loop, so an empty
            // value would pass as if the option had not been given.
            if (v.empty()) {
                *error = "--queue needs a file";
                return 0;
            }
            options->queuePath = v;
        } else if (arg == "--road") {
            if (!takeValue(&v))
                return 0;
            if (v == "spool")
                options->road = HOST_ROAD_SPOOL;
            else if (v == "callback")
                options->road = HOST_ROAD_CALLBACK;
            else {
                *error = "--road is spool or callback, not '" + v + "'";
                return 0;
            }
        } else {
            *error = "unknown option " + arg;
            return 0;
        }
    }
    if (!options->help && options->jobPath.empty()) {
        *error = "no job given";
        return 0;
    }
    // Tested after the loop because --road may come before or after --queue.
    if (!options->queuePath.empty() && options->road != HOST_ROAD_SPOOL) {
        *error = "--queue works on the spool road only";
        return 0;
    }
    return 1;
}

void host_FillJobInfo(const HostOptions &options, const char *printerName, uint32_t jobId,
                      PrintJobInfo *record)
{
    // Clears the fields not set below and any padding too. host_CallbackHead copies raw bytes, so
    // whatever stood in the caller's memory would otherwise go out with the job data.
    memset(record, 0, sizeof *record);
    // host_ParseOptions stores names from the table alone; the fallback to the first entry,
    // letter, serves options filled in another way.
    const HostPaper *paper = host_FindPaper(options.paper);
    if (paper == nullptr)
        paper = &PAPERS[0];
    bool callback = options.road == HOST_ROAD_CALLBACK;
    // For a4 the callback road gets 9, which the renderer still maps, and the spool road gets 1,
    // already mapped. Swapping them would have a code mapped twice or not at all.
    record->PaperSizeID = callback ? paper->hostCode : paper->formatterCode;
    record->mediaType = callback ? HOST_MEDIA_TYPE : FORMATTER_MEDIA_TYPE;
    record->dmCopies = options.copies;
    record->dmCollate = options.collate ? 1 : 0;
    record->economyMode = options.economy ? 1 : 0;
    record->halftoneChoice = static_cast<uint8_t>(options.halftone);
    record->jobId = jobId;
    if (printerName != nullptr) {
        // The cap leaves room for the zero byte, so a longer name is cut. A null name leaves the
        // field as the memset made it, an empty string.
        size_t n = strnlen(printerName, PJI_PRINTER_NAME_SIZE - 1);
        memcpy(record->printerName, printerName, n);
        record->printerName[n] = '\0';
    }
}

std::vector<uint8_t> host_CallbackHead(const PrintJobInfo &record)
{
    // Reading the struct as bytes needs PrintJobInfo's layout in memory to be the record's layout.
    // The end is exclusive: 5 up to 2188 gives 2183 bytes, copied, so the record need not outlive
    // the result.
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
    return std::vector<uint8_t>(bytes + PJI_CALLBACK_HEAD_OFFSET, bytes + PJI_SIZE);
}
