// xlbench.cpp: whole jobs, timed, side by side with a second xlrender (today's
// main, say) and with Ghostscript. Jobs:
//   manual-text    the libtasn1 manual (libtasn1-doc): 36 pages of text
//   manual-images  the Smyrna manual (graphviz-doc): 25 pages, colour screenshots
//   polygons       --pages pages (50) of 2,000 random gray polygons
//   blank, rects, text, image   one-page PostScript jobs written here
//   memory         peak memory end to end of polygons at 5 and at 500 pages
// Each PDF or PostScript file is turned into PCL XL by Ghostscript's pxlmono
// device, then run
//   - end to end: `xlrender -q -o DIR JOB` as a user runs it (PNG pages),
//   - through the renderer alone: `xlbench --render-alone JOB` calls the
//     renderer's callback export in a child process, feeds it the job from
//     the file and throws the printer stream away,
//   - both again with --baseline XLRENDER and the xlbench beside it,
//   - and Ghostscript rendering the same PDF or PostScript to pbmraw at 600 dpi.
// The programs take turns round by round, so a change of the machine's load
// touches them alike; each figure is the median of --runs rounds (wall-clock
// time; peak memory is the child's maximum resident set).
//
//   build/bin/xlbench [--runs N] [--pages N] [--work DIR] [--xlrender PATH]
//                     [--baseline PATH] [--gs PATH] [--band-threads N]
//                     [--text-pdf PDF] [--image-pdf PDF] [JOB ...]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host_files.h"
#include "host_options.h"
#include "host_preamble.h"
#include "platform/plathost.h"

namespace {

// Random numbers that repeat for a given seed; the state wraps modulo 2^32 by unsigned arithmetic.
struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    double Next() {  // in [0, 1)
        s = s * 1664525u + 1013904223u;
        // The low 8 bits are dropped and the other 24 divided by 2^24, so the largest result is
        // 16777215/16777216. Polygons relies on it staying below 1 when it picks a corner count.
        return (s >> 8) / 16777216.0;
    }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Next(); }
};

// pages must agree with the number of showpage operators in the text: it is not checked, only
// printed in the job's heading.
struct BenchJob {
    std::string name;
    std::string postscript;
    uint32_t pages;
};

// The values are all doubles, so a format may use floating conversions only; that is why Text
// prints its line number with %.0f. Arguments the format doesn't use are ignored, and a result
// over 255 characters is cut.
std::string Fmt(const char *f, double a, double b, double c = 0, double d = 0, double e = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c, d, e);
    return buf;
}

const char *PS_HEAD = "%!PS-Adobe-3.0\n<< /PageSize [612 792] >> setpagedevice\n";

BenchJob Blank() { return {"blank", std::string(PS_HEAD) + "showpage\n", 1}; }

BenchJob Rects() {
    std::string ps = PS_HEAD;
    Lcg rng(23);
    for (int i = 0; i < 10000; i++) {
        const double x = rng.Uniform(10, 580), y = rng.Uniform(10, 760);
        ps += Fmt("%.3f setgray %.2f %.2f %.2f %.2f rectfill\n", rng.Next(), x, y, rng.Uniform(0.5, 40),
                  rng.Uniform(0.5, 40));
    }
    return {"rects", ps + "showpage\n", 1};
}

BenchJob Polygons(uint32_t pages) {
    std::string ps = PS_HEAD;
    Lcg rng(17);
    for (uint32_t p = 0; p < pages; p++) {
        for (int i = 0; i < 2000; i++) {
            // The centre is also the first corner, given to moveto; the loop below adds the other
            // corners, each within 36 points of it in x and in y.
            const double cx = rng.Uniform(20, 590), cy = rng.Uniform(20, 770);
            const int corners = 3 + static_cast<int>(rng.Next() * 6);
            ps += Fmt("%.3f setgray newpath %.2f %.2f moveto", rng.Next(), cx, cy);
            for (int k = 1; k < corners; k++)
                ps += Fmt(" %.2f %.2f lineto", cx + rng.Uniform(-36, 36), cy + rng.Uniform(-36, 36));
            ps += " closepath fill\n";
        }
        ps += "showpage\n";
    }
    return {"polygons", ps, pages};
}

// A dense text page: 70 lines of 9-point Times.
BenchJob Text() {
    std::string ps = std::string(PS_HEAD) + "/Times-Roman findfont 9 scalefont setfont\n";
    for (int line = 0; line < 70; line++)
        ps += Fmt("36 %.2f moveto (The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN "
                  "LIQUOR JUGS %.0f.) show\n",
                  756 - line * 10.5, line);
    return {"text", ps + "showpage\n", 1};
}

// An image page: 8-bit gray samples, 512 x 680, over the page.
BenchJob Image() {
    // The sample at column i is ((i * i + row) >> 3) & 255: for column 100 in row 40 that is 10040
    // >> 3 = 1255, then 231. The picture covers 540 x 720 points inside a 36-point margin.
    std::string ps = std::string(PS_HEAD) +
                     "gsave 36 36 translate 540 720 scale /s 512 string def /row 0 def\n"
                     "512 680 8 [512 0 0 -680 0 680] { 0 1 511 { s exch dup dup mul row add -3 bitshift 255 and put } "
                     "for /row row 1 add def s } image\ngrestore\n";
    return {"image", ps + "showpage\n", 1};
}

// ------------------------------------------------------------------------
// Child processes

struct Run {
    // Stays -1 when the child couldn't be started or waited for, which Series::Add counts as a
    // failure like any other status but 0.
    int status = -1;
    double seconds = 0;
    double peakMiB = 0;
};

// Starts a program and blocks until it ends, so two timed programs never run at once. args[0] must
// be a path, because execv doesn't search PATH. The time covers fork, exec and exit as well as the
// work.
Run Spawn(const std::vector<std::string> &args, bool quietOutput = true) {
    Run run;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        if (quietOutput) {
            FILE *null = std::fopen("/dev/null", "w");
            if (null != nullptr) dup2(fileno(null), 1);
        }
        // The pointers lead into args, which the child has its own copy of until execv replaces
        // it; execv needs the null at the end.
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves unflushed the output buffers copied from the
        // parent, which would otherwise be printed twice; the 127 marks the run as failed.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 returns the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far, and a small run after a big one would show the big
    // one's.
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A child ended by a signal has no exit status; 128 stands in for it so that it is not taken
    // for success.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    // Linux gives ru_maxrss in KiB, hence one division for MiB.
    run.peakMiB = usage.ru_maxrss / 1024.0;
    return run;
}

// Takes a copy, so sorting leaves the caller's run order alone. An even count gives the mean of
// the middle two: 3, 1, 2, 10 gives 2.5.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ------------------------------------------------------------------------
// The renderer alone: the callback export fed from memory, its printer
// stream dropped.

struct Feed {
    // The head and the job file from `start` on are read as one stream of `total` bytes; `served`
    // is the position in it. DropWrite adds up in `dropped` what the renderer wrote.
    std::vector<uint8_t> head;  /* the record's head, served first */
    int fd = -1;
    uint64_t start = 0, total = 0, served = 0;
    uint64_t dropped = 0;
};
// Global because FeedRead and DropWrite take no context argument.
Feed feed;

// Copies up to n bytes from position `at` of the stream and returns how many it got. A request may
// cross from head to file: with a head of 100 bytes and start 500, 100 bytes at 60 are 40 from the
// head and 60 from file offset 500 + 60 + 40 - 100 = 500.
size_t FeedBytes(uint8_t *buffer, uint64_t at, size_t n) {
    if (at >= feed.total) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, feed.total - at));
    size_t done = 0;
    if (at < feed.head.size()) {
        done = std::min(n, feed.head.size() - static_cast<size_t>(at));
        std::memcpy(buffer, feed.head.data() + at, done);
    }
    while (done < n) {
        // pread may deliver less than asked, so the loop goes on until n is reached; the end of
        // the file or an error ends it with a short count.
        const ssize_t got = pread(feed.fd, buffer + done, n - done,
                                  static_cast<off_t>(feed.start + (at + done - feed.head.size())));
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

BOOL FeedRead(void *buffer, DWORD size, DWORD *delivered) {
    // Without a buffer nothing is delivered and the position stays put. The end of the stream
    // shows as TRUE with 0 bytes delivered, not as FALSE.
    const size_t n = buffer != nullptr ? FeedBytes(static_cast<uint8_t *>(buffer), feed.served, size) : 0;
    feed.served += n;
    if (delivered != nullptr) *delivered = static_cast<DWORD>(n);
    return TRUE;
}

BOOL DropWrite(const void *, DWORD length, DWORD *written) {
    // Reports the full length as written, so the renderer sees a printer that takes everything at
    // once.
    feed.dropped += length;
    if (written != nullptr) *written = length;
    return TRUE;
}

// The body of the --render-alone child. Returns 2 when the job can't be read or the printer can't
// be opened, and 1 when the renderer reports an error or writes nothing; Spawn's caller sees
// either as a failed run.
int RenderAlone(const std::string &jobPath, const std::string &scratch) {
    std::vector<uint8_t> head;
    uint64_t size = 0;
    std::string error;
    size_t start = 0;
    if (!host_LoadFileHead(jobPath, 0xFFFF0000u, 1u << 20, &head, &size, &error) ||
        !host_FindJobData(head.data(), head.size(), &start, &error)) {
        std::fprintf(stderr, "xlbench: %s\n", error.c_str());
        return 2;
    }
    host_KeepFreedHeap(); /* as xlrender does */
    const DWORD jobId = Plat_SetPrinterOutput("xlbench", scratch.c_str());
    HANDLE printer = nullptr;
    if (jobId == 0 || !OpenPrinterA("xlbench", &printer, nullptr)) return 2;
    HostOptions options;
    PrintJobInfo record;
    host_FillJobInfo(options, "xlbench", jobId, &record);
    feed.head = host_CallbackHead(record);
    feed.fd = open(jobPath.c_str(), O_RDONLY);
    feed.start = start;
    // `start` is where host_FindJobData found the job's data; the bytes of the file before it are
    // left out of the stream.
    feed.total = feed.head.size() + (size - start);
    std::vector<uint8_t> first(static_cast<size_t>(std::min<uint64_t>(feed.total, 64 * 1024)));
    // Reads the opening bytes, then shrinks the buffer to what really arrived, so its size can be
    // passed on as the count of valid bytes.
    first.resize(FeedBytes(first.data(), 0, first.size()));
    // The renderer gets these bytes as an argument, so FeedRead must carry on behind them. In a
    // stream of 200,000 bytes the first call to it starts at 65,536.
    feed.served = first.size();
    xl_PCL6C_PostToRenderModule(FeedRead, DropWrite, printer, nullptr, first.data(), static_cast<DWORD>(first.size()));
    close(feed.fd);
    ClosePrinter(printer);
    Plat_ResetPrinters();
    unlink(scratch.c_str());
    XlJobError e{};
    if (xl_GetJobError(&e)) {
        std::fprintf(stderr, "xlbench: the job ended with %s\n", e.name != nullptr ? e.name : "an error");
        return 1;
    }
    // No error but no output either still counts as a failure, so an empty rendering doesn't pass
    // for a very fast one.
    return feed.dropped > 0 ? 0 : 1;
}

bool WriteText(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write; it also brings out
    // errors that show only when the buffer is flushed.
    return std::fclose(f) == 0 && ok;
}

std::string SelfPath() {
    char buf[4096];
    // readlink adds no terminating zero, so one byte is kept free for it. TimeJob starts this path
    // again with --render-alone.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return buf;
}

// ------------------------------------------------------------------------
// The jobs' files

/* The first of the paths that exists; a .gz file is unpacked into the work
** folder. Empty when none exists. */
std::string FindPdf(const std::vector<std::string> &paths, const std::string &work, const std::string &name) {
    // A file that isn't .gz is returned where it lies. When unpacking fails, the search goes on
    // with the next path.
    for (const std::string &path : paths) {
        if (access(path.c_str(), R_OK) != 0) continue;
        if (path.size() < 3 || path.compare(path.size() - 3, 3, ".gz") != 0) return path;
        const std::string out = work + "/" + name;
        gzFile in = gzopen(path.c_str(), "rb");
        FILE *f = std::fopen(out.c_str(), "wb");
        // Either open may fail alone, so each handle is closed below by its own test.
        bool ok = in != nullptr && f != nullptr;
        char buf[65536];
        int n;
        while (ok && (n = gzread(in, buf, sizeof buf)) > 0) ok = std::fwrite(buf, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
        if (in != nullptr) gzclose(in);
        if (f != nullptr) ok = std::fclose(f) == 0 && ok;
        if (ok) return out;
    }
    return "";
}

/* Pages of a PDF, as Ghostscript counts them; 0 when it can't. */
uint32_t PdfPages(const std::string &gs, const std::string &pdf, const std::string &work) {
    const std::string out = work + "/pages.txt";
    const std::string cmd = "'" + gs + "' -q -dNODISPLAY -dNOSAFER -dNOPAUSE -c \"(" + pdf +
                            ") (r) file runpdfbegin pdfpagecount = quit\" > '" + out + "' 2>/dev/null";
    // The count is only printed, so a failure gives 0 and the job is still timed.
    if (std::system(cmd.c_str()) != 0) return 0;
    FILE *f = std::fopen(out.c_str(), "r");
    unsigned n = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%u", &n) != 1) n = 0;
        std::fclose(f);
    }
    unlink(out.c_str());
    return n;
}

std::string LoadAverage() {
    FILE *f = std::fopen("/proc/loadavg", "r");
    double a = 0, b = 0, c = 0;
    if (f == nullptr) return "unknown";
    const int got = std::fscanf(f, "%lf %lf %lf", &a, &b, &c);
    std::fclose(f);
    return got == 3 ? Fmt("%.2f %.2f %.2f", a, b, c) : "unknown";
}

void RemoveTree(const std::string &path) {
    std::error_code ignored;
    // With an error code passed in, remove_all doesn't throw on a file system error; RunInto calls
    // this before the folder exists.
    std::filesystem::remove_all(path, ignored);
}

// ------------------------------------------------------------------------
// The runs

/* One program's figures for a job: the runs' times and peaks. */
struct Series {
    // A failed run's figures go into the medians too; `failed` then stays set for the whole series
    // and puts the '!' beside them.
    std::vector<double> seconds, peaks;
    bool failed = false;
    void Add(const Run &r) {
        if (r.status != 0) failed = true;
        seconds.push_back(r.seconds);
        peaks.push_back(r.peakMiB);
    }
    double Seconds() const { return Median(seconds); }
    double Peak() const { return Median(peaks); }
    bool Empty() const { return seconds.empty(); }
};

/* A run whose output folder is removed after it, outside the time. */
Run RunInto(const std::vector<std::string> &args, const std::string &outDir) {
    // Clears what an interrupted run may have left, so that each run starts with an empty folder.
    RemoveTree(outDir);
    host_MakeFolder(outDir);
    const Run r = Spawn(args);
    RemoveTree(outDir);
    return r;
}

// The ratio is the baseline's time over this program's: 6 s against 3 s prints 2.00 x. A median of
// 0 prints 0 instead of dividing by it.
void PrintRow(const char *what, const Series &mine, const Series &base, bool haveBase) {
    std::printf("  %-16s %9.3f s%s", what, mine.Seconds(), mine.failed ? "!" : " ");
    if (haveBase && !base.Empty())
        std::printf(" %9.3f s%s %8.2f x   peak %6.1f / %6.1f MiB\n", base.Seconds(), base.failed ? "!" : " ",
                    mine.Seconds() > 0 ? base.Seconds() / mine.Seconds() : 0.0, mine.Peak(), base.Peak());
    else
        std::printf(" %11s %10s   peak %6.1f MiB\n", "-", "", mine.Peak());
}

// An empty baseline means there is none; baselineBench stays empty as well when no xlbench lies
// beside the baseline, and then only its end to end runs are timed.
struct Programs {
    std::string xlrender, self, baseline, baselineBench, gs, work;
    int runs = 5;
};

/* The PDF or PostScript file `source` made into the PCL XL job `pxl` by
** Ghostscript's pxlmono device. Returns false, and says so, when that fails. */
bool ToPxl(const Programs &p, const std::string &source, const std::string &pxl) {
    if (Spawn({p.gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-r600", "-sDEVICE=pxlmono", "-sOutputFile=" + pxl, source})
            .status != 0) {
        std::fprintf(stderr, "xlbench: pxlmono failed on %s\n", source.c_str());
        return false;
    }
    return true;
}

/* A job in PCL XL (made from `source` by pxlmono) timed end to end, alone and
** by Ghostscript from the same source. */
bool TimeJob(const Programs &p, const std::string &name, const std::string &source, uint32_t pages,
             const std::string &what) {
    // The job's name forms the names of all its files and folders in the work folder, so two jobs
    // must not share one.
    const std::string pxl = p.work + "/" + name + ".pxl";
    if (!ToPxl(p, source, pxl)) return false;
    const bool haveBase = !p.baseline.empty();
    Series mine, base, mineAlone, baseAlone, gs;
    const std::string scratch = p.work + "/" + name + ".printer";
    // A round runs each program once. Converting to PCL XL is done before the loop and is in
    // nobody's time.
    for (int r = 0; r < p.runs; r++) {
        mine.Add(RunInto({p.xlrender, "-q", "-o", p.work + "/" + name + "-out", pxl}, p.work + "/" + name + "-out"));
        if (haveBase)
            base.Add(RunInto({p.baseline, "-q", "-o", p.work + "/" + name + "-base", pxl}, p.work + "/" + name + "-base"));
        mineAlone.Add(Spawn({p.self, "--render-alone", pxl, scratch}));
        // Both benches can use the same scratch path, since Spawn has waited for the first to end.
        if (!p.baselineBench.empty()) baseAlone.Add(Spawn({p.baselineBench, "--render-alone", pxl, scratch}));
        gs.Add(RunInto({p.gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-r600", "-sDEVICE=pbmraw",
                        "-sOutputFile=" + p.work + "/" + name + "-gs/%03d.pbm", source},
                       p.work + "/" + name + "-gs"));
    }
    std::printf("\n%s: %s, %u page%s\n", name.c_str(), what.c_str(), pages, pages == 1 ? "" : "s");
    std::printf("  %-16s %11s %11s %10s\n", "", "xlrender", haveBase ? "baseline" : "", haveBase ? "base/this" : "");
    PrintRow("end to end", mine, base, haveBase);
    PrintRow("renderer alone", mineAlone, baseAlone, !p.baselineBench.empty());
    // Fmt's string is a temporary that lives until printf returns, so its c_str() is good here.
    // The extra 0 fills Fmt's second value, which has no default.
    std::printf("  %-16s %9.3f s%s  (xlrender end to end takes %.2f x Ghostscript's time%s)\n", "gs pbmraw",
                gs.Seconds(), gs.failed ? "!" : " ", gs.Seconds() > 0 ? mine.Seconds() / gs.Seconds() : 0.0,
                haveBase && gs.Seconds() > 0 ? Fmt(", the baseline %.2f x", base.Seconds() / gs.Seconds(), 0).c_str()
                                             : "");
    // Shows each job's table as soon as it is done, also when the output goes to a file or pipe,
    // where stdout is buffered in blocks.
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // The child's mode comes before any option is read, since Spawn runs this program with just
    // these arguments.
    if (argc == 4 && std::strcmp(argv[1], "--render-alone") == 0) return RenderAlone(argv[2], argv[3]);
    Programs p;
    uint32_t pages = 50;
    p.xlrender = std::string(XL_BIN_DIR) + "/xlrender";
    p.gs = "/usr/bin/gs";
    // /dev/shm is held in memory on Linux, which keeps disk speed out of the times; /tmp serves
    // where it can't be written.
    p.work = access("/dev/shm", W_OK) == 0 ? "/dev/shm/xlbench" : "/tmp/xlbench";
    std::string textPdf, imagePdf, bandThreads;
    std::vector<std::string> wanted;
    const char *usage =
        "usage: xlbench [--runs N] [--pages N] [--work DIR] [--xlrender PATH] [--baseline PATH] [--gs PATH]\n"
        "               [--band-threads N] [--text-pdf PDF] [--image-pdf PDF] [JOB ...]\n"
        "jobs: manual-text manual-images polygons blank rects text image memory (all by default)\n";
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        // atoi gives 0 for text that is no number, and max lifts that to 1, so there is at least
        // one round to take a median of.
        if (a == "--runs" && more) p.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--pages" && more) pages = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
        else if (a == "--work" && more) p.work = argv[++i];
        else if (a == "--xlrender" && more) p.xlrender = argv[++i];
        else if (a == "--baseline" && more) p.baseline = argv[++i];
        else if (a == "--gs" && more) p.gs = argv[++i];
        else if (a == "--band-threads" && more) bandThreads = argv[++i];
        else if (a == "--text-pdf" && more) textPdf = argv[++i];
        else if (a == "--image-pdf" && more) imagePdf = argv[++i];
        else if (a.rfind("--", 0) == 0 || a == "-h") {
            // An option with its value missing ends up here too: `more` is false for the last
            // argument, so `--runs` at the end matches none of the tests above.
            std::fputs(usage, stderr);
            return 2;
        } else wanted.push_back(a);
    }
    if (access(p.gs.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "xlbench: no Ghostscript at %s (XL_SETUP_BENCH=1 tools/setup.sh installs it)\n", p.gs.c_str());
        return 2;
    }
    if (!host_MakeFolder(p.work)) {
        std::fprintf(stderr, "xlbench: can't make %s\n", p.work.c_str());
        return 2;
    }
    if (!bandThreads.empty()) setenv("XL_BAND_THREADS", bandThreads.c_str(), 1); /* the children inherit it */
    p.self = SelfPath();
    if (!p.baseline.empty()) {
        // /opt/x/xlrender gives /opt/x/xlbench. Without a slash find_last_of returns npos, which
        // plus 1 wraps to 0, and the name is just xlbench, looked for in the current folder.
        const std::string bench = p.baseline.substr(0, p.baseline.find_last_of('/') + 1) + "xlbench";
        if (access(bench.c_str(), X_OK) == 0) p.baselineBench = bench;
    }
    // With no job named on the command line, every job is wanted.
    auto want = [&](const char *n) { return wanted.empty() || std::find(wanted.begin(), wanted.end(), n) != wanted.end(); };

    const char *threads = getenv("XL_BAND_THREADS");
    std::printf("xlbench: %u cores, load %s at the start; XL_BAND_THREADS=%s; work folder %s\n",
                std::thread::hardware_concurrency(), LoadAverage().c_str(), threads != nullptr ? threads : "(default)",
                p.work.c_str());
    std::printf("xlrender: %s\nbaseline: %s%s\n", p.xlrender.c_str(), p.baseline.empty() ? "(none: --baseline PATH)" : p.baseline.c_str(),
                p.baseline.empty() || !p.baselineBench.empty() ? "" : " (no xlbench beside it: its renderer alone is not timed)");
    std::printf("Medians of %d rounds, the programs taking turns; wall-clock time, peak = the child's maximum resident\n"
                "set; base/this above 1 means xlrender is that many times as fast as the baseline. End to end is\n"
                "`xlrender -q -o DIR JOB` with its default output; the renderer alone drops the printer stream;\n"
                "Ghostscript renders the job's PDF or PostScript to pbmraw at 600 dpi. A '!' marks a failed run.\n",
                p.runs);

    // `given` points at the string set by --text-pdf or --image-pdf; when that isn't empty it is
    // used and `paths` are not searched.
    struct Manual {
        const char *name, *what, *file;
        std::vector<std::string> paths;
        std::string *given;
        const char *package;
    };
    const Manual manuals[] = {
        {"manual-text", "the libtasn1 manual, a text manual", "libtasn1.pdf",
         {"/usr/share/doc/libtasn1-doc/libtasn1.pdf"}, &textPdf, "libtasn1-doc"},
        {"manual-images", "the Smyrna manual, text with colour screenshots", "smyrna.pdf",
         {"/usr/share/doc/graphviz/pdf/smyrna.pdf", "/usr/share/doc/graphviz/pdf/smyrna.pdf.gz"}, &imagePdf,
         "graphviz-doc"},
    };
    for (const Manual &m : manuals) {
        if (!want(m.name)) continue;
        const std::string pdf = m.given->empty() ? FindPdf(m.paths, p.work, m.file) : *m.given;
        if (pdf.empty()) {
            std::printf("\n%s: skipped, no %s (XL_SETUP_BENCH=1 tools/setup.sh installs %s)\n", m.name, m.file, m.package);
            continue;
        }
        // The result is not looked at: a manual that can't be converted has been reported by
        // ToPxl, and the remaining jobs still run.
        TimeJob(p, m.name, pdf, PdfPages(p.gs, pdf, p.work), m.what + std::string(" (") + pdf + ")");
    }

    /* A job's PostScript is made just before it runs and dropped once
    ** written: a child's peak memory counts what this process holds when
    ** it starts the child. */
    struct Maker {
        // The page count goes to all makers so that they share one signature; only the polygons
        // job uses it.
        const char *name, *what;
        BenchJob (*make)(uint32_t pages);
    };
    const Maker makers[] = {
        {"polygons", "pages of 2,000 random gray polygons", [](uint32_t n) { return Polygons(n); }},
        {"blank", "a blank Letter page", [](uint32_t) { return Blank(); }},
        {"rects", "10,000 random gray rectangles", [](uint32_t) { return Rects(); }},
        {"text", "70 lines of 9-point Times", [](uint32_t) { return Text(); }},
        {"image", "an 8-bit gray image over the page", [](uint32_t) { return Image(); }},
    };
    for (const Maker &maker : makers) {
        if (!want(maker.name)) continue;
        BenchJob job = maker.make(pages);
        const std::string ps = p.work + "/" + job.name + ".ps";
        const bool written = WriteText(ps, job.postscript);
        // Swapping with an empty temporary frees the text's buffer at once; clear() would leave
        // the capacity allocated.
        std::string().swap(job.postscript);
        malloc_trim(0); /* and given back to the system */
        if (!written) {
            std::fprintf(stderr, "xlbench: can't write %s\n", ps.c_str());
            return 1;
        }
        TimeJob(p, job.name, ps, job.pages, maker.what);
    }

    if (want("memory")) {
        /* The same job short and long: the peak must not grow with the pages. */
        std::printf("\nmemory: polygons end to end, peak resident set (MiB), medians of %d runs (no baseline: one\n"
                    "that keeps the printer stream and both page files would write 7 GB for 500 pages)\n",
                    std::min(p.runs, 3));
        std::printf("  %-16s %10s %10s %10s\n", "", "5 pages", "500 pages", "growth");
        double peaks[2] = {0, 0};
        bool failed = false;
        // The short job comes first, so peaks[0] is for 5 pages and peaks[1] for 500.
        for (int k = 0; k < 2; k++) {
            const uint32_t n = k == 0 ? 5 : 500;
            BenchJob job = Polygons(n);
            const std::string ps = p.work + "/memory.ps", pxl = p.work + "/memory.pxl";
            const bool written = WriteText(ps, job.postscript);
            std::string().swap(job.postscript);
            malloc_trim(0);
            if (!written) {
                std::fprintf(stderr, "xlbench: pxlmono failed on %s\n", ps.c_str());
                return 1;
            }
            if (!ToPxl(p, ps, pxl)) return 1;
            // The PostScript is not needed once converted, and the work folder may itself be in
            // memory.
            unlink(ps.c_str());
            Series s;
            for (int r = 0; r < std::min(p.runs, 3); r++)
                s.Add(RunInto({p.xlrender, "-q", "-o", p.work + "/memory-out", pxl}, p.work + "/memory-out"));
            peaks[k] = s.Peak();
            failed = failed || s.failed;
            unlink(pxl.c_str());
        }
        const double limit = 40.0;
        // Both tests must hold: 500 pages peak at 40 MiB or less, and at most 1 MiB above 5 pages.
        // Peaks of 30.2 and 30.9 pass; 30.2 and 31.5 don't. The verdict is only printed and leaves
        // the exit status at 0.
        std::printf("  %-16s %10.1f %10.1f %+9.1f   %s%s\n", "xlrender", peaks[0], peaks[1], peaks[1] - peaks[0],
                    peaks[1] <= limit && peaks[1] - peaks[0] <= 1.0 ? "flat and within 40 MiB" : "NOT flat within 40 MiB",
                    failed ? " (a run failed)" : "");
    }
    std::printf("\nload %s at the end\n", LoadAverage().c_str());
    return 0;
}
