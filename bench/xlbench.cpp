// xlbench.cpp: whole jobs, timed. Each job is PostScript written here, turned
// into PCL XL by Ghostscript's pxlmono device, then run
//   - end to end: `xlrender -q -o DIR JOB` as a user runs it,
//   - through the renderer alone: this program calls the renderer's callback
//     export in a child process, feeds it the job from the file and throws
//     the printer stream away,
//   - and, for scale, Ghostscript rendering the same PostScript to pbmraw at
//     600 dpi.
// Each figure is the median of --runs runs (wall-clock time; the peak memory
// is the child's maximum resident set). Pages per second of the renderer are
// also given as a ratio to Ghostscript's, measured in the same run.
//
//   build/bin/xlbench [--runs N] [--pages N] [--work DIR] [--xlrender PATH] [JOB ...]
//   jobs: blank, rects, polygons, text, image (all by default)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_files.h"
#include "host_options.h"
#include "host_preamble.h"
#include "platform/plathost.h"

namespace {

// A small generator of its own rather than the library's: with a fixed seed a job draws the same
// numbers on any machine.
struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    double Next() {  // in [0, 1)
        s = s * 1664525u + 1013904223u;
        // The shift leaves 24 bits, so the largest result is 16777215 / 16777216, just under 1.
        return (s >> 8) / 16777216.0;
    }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Next(); }
};

struct BenchJob {
    std::string name;
    std::string postscript;
    // Divided by the measured seconds to give pages per second, so it must equal the number of
    // showpage operators in the text.
    uint32_t pages;
};

// Formats up to five numbers, all passed as doubles, so whole numbers need %.0f and not %d.
// Arguments the format doesn't use are ignored, and text beyond 255 characters is cut off.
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
        // Sides of 0.5 to 40 points are about 4 to 333 pixels at 600 dpi, so the job mixes slivers
        // with large fills.
        ps += Fmt("%.3f setgray %.2f %.2f %.2f %.2f rectfill\n", rng.Next(), x, y, rng.Uniform(0.5, 40),
                  rng.Uniform(0.5, 40));
    }
    return {"rects", ps + "showpage\n", 1};
}

// The one job whose length follows --pages. The generator runs on from page to page, so the pages
// differ, and a larger count begins with the same pages as a smaller one.
BenchJob Polygons(uint32_t pages) {
    std::string ps = PS_HEAD;
    Lcg rng(17);
    for (uint32_t p = 0; p < pages; p++) {
        for (int i = 0; i < 2000; i++) {
            const double cx = rng.Uniform(20, 590), cy = rng.Uniform(20, 770);
            const int corners = 3 + static_cast<int>(rng.Next() * 6);
            ps += Fmt("%.3f setgray newpath %.2f %.2f moveto", rng.Next(), cx, cy);
            // The moveto has placed the first corner, so the loop adds corners - 1 more, each up
            // to half an inch from it along either axis.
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
    // The sample in column x is (x * x + row) / 8, kept to its low 8 bits: column 100 of row 4
    // gives 10004 / 8 = 1250, stored as 226. Each call of the procedure fills one row of 512
    // bytes, steps the row count and leaves the string for the image operator. The negative height
    // in the matrix puts the first row at the top.
    std::string ps = std::string(PS_HEAD) +
                     "gsave 36 36 translate 540 720 scale /s 512 string def /row 0 def\n"
                     "512 680 8 [512 0 0 -680 0 680] { 0 1 511 { s exch dup dup mul row add -3 bitshift 255 and put } "
                     "for /row row 1 add def s } image\ngrestore\n";
    return {"image", ps + "showpage\n", 1};
}

// ------------------------------------------------------------------------
// Child processes

struct Run {
    // Stays -1 when the fork or the wait fails, which Measure counts as a failed run.
    int status = -1;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs one program and waits for it. The clock starts before the fork, so process start and exit
// are part of the time. The first argument must be a path, since execv doesn't search PATH.
Run Spawn(const std::vector<std::string> &args, bool quietOutput = true) {
    Run run;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        // Standard output alone is silenced; a child's error messages still reach the terminal.
        if (quietOutput) {
            FILE *null = std::fopen("/dev/null", "w");
            if (null != nullptr) dup2(fileno(null), 1);
        }
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached when execv fails. _exit leaves out the stdio flush that exit would do, which
        // could print the parent's buffered text a second time.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, where getrusage for children would give the
    // largest over all children so far.
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A child ended by a signal has no exit code; 128 stands for it, so it still counts as a
    // failure.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    // Linux gives ru_maxrss in KiB.
    run.peakMiB = usage.ru_maxrss / 1024.0;
    return run;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 1, 2, 4, 10 gives 3.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figure {
    double seconds = 0, peakMiB = 0;
    bool ok = true;
};

// A failed run clears ok but its time still enters the median; main marks such a row. Time and
// memory are sorted separately, so the two medians may come from different runs.
Figure Measure(const std::vector<std::string> &args, int runs) {
    std::vector<double> t, m;
    Figure f;
    for (int i = 0; i < runs; i++) {
        const Run r = Spawn(args);
        if (r.status != 0) f.ok = false;
        t.push_back(r.seconds);
        m.push_back(r.peakMiB);
    }
    f.seconds = Median(t);
    f.peakMiB = Median(m);
    return f;
}

// ------------------------------------------------------------------------
// The renderer alone: the callback export fed from memory, its printer
// stream dropped.

struct Feed {
    // The renderer sees one continuous stream: these bytes, then the job file from start onward.
    // total is the length of both together and served the position of the next read.
    std::vector<uint8_t> head;  /* the record's head, served first */
    int fd = -1;
    uint64_t start = 0, total = 0, served = 0;
    uint64_t dropped = 0;
};
// Global because the read and write callbacks have no argument through which to pass it.
Feed feed;

// Copies up to n bytes from stream position at and returns how many it got; 0 means the end. It
// doesn't move served, so the callers do that.
size_t FeedBytes(uint8_t *buffer, uint64_t at, size_t n) {
    if (at >= feed.total) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, feed.total - at));
    size_t done = 0;
    if (at < feed.head.size()) {
        done = std::min(n, feed.head.size() - static_cast<size_t>(at));
        std::memcpy(buffer, feed.head.data() + at, done);
    }
    while (done < n) {
        // Stream positions become file offsets by taking off the head's length. With a head of 100
        // bytes, a request for 50 at 90 takes 10 from the head, then 40 from the file at start +
        // 0.
        const ssize_t got = pread(feed.fd, buffer + done, n - done,
                                  static_cast<off_t>(feed.start + (at + done - feed.head.size())));
        // End of file or a read error ends the copy early, and the caller gets the shorter count.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Answers TRUE even at the end of the stream; a delivered count of zero is what marks the end.
BOOL FeedRead(void *buffer, DWORD size, DWORD *delivered) {
    const size_t n = buffer != nullptr ? FeedBytes(static_cast<uint8_t *>(buffer), feed.served, size) : 0;
    feed.served += n;
    if (delivered != nullptr) *delivered = static_cast<DWORD>(n);
    return TRUE;
}

// Reports the whole length as written, so the renderer goes on as if a printer had taken it. The
// running total lets RenderAlone tell whether anything came out.
BOOL DropWrite(const void *, DWORD length, DWORD *written) {
    feed.dropped += length;
    if (written != nullptr) *written = length;
    return TRUE;
}

// The child's side of the "renderer alone" figure, run in its own process so that its time and
// peak memory can be measured like the others. Returns 0 for success, 1 when the job fails or
// yields no output, and 2 when it can't be set up.
int RenderAlone(const std::string &jobPath, const std::string &scratch) {
    std::vector<uint8_t> head;
    uint64_t size = 0;
    std::string error;
    size_t start = 0;
    // This head is the opening part of the job file, searched for where the job data starts; what
    // precedes that point isn't fed to the renderer.
    if (!host_LoadFileHead(jobPath, 0xFFFF0000u, 1u << 20, &head, &size, &error) ||
        !host_FindJobData(head.data(), head.size(), &start, &error)) {
        std::fprintf(stderr, "xlbench: %s\n", error.c_str());
        return 2;
    }
    const DWORD jobId = Plat_SetPrinterOutput("xlbench", scratch.c_str());
    HANDLE printer = nullptr;
    if (jobId == 0 || !OpenPrinterA("xlbench", &printer, nullptr)) return 2;
    HostOptions options;
    PrintJobInfo record;
    host_FillJobInfo(options, "xlbench", jobId, &record);
    feed.head = host_CallbackHead(record);
    feed.fd = open(jobPath.c_str(), O_RDONLY);
    feed.start = start;
    feed.total = feed.head.size() + (size - start);
    // The call takes the opening bytes directly, at most 64 KiB, and fetches the rest through
    // FeedRead. A shorter stream gives a shorter buffer.
    std::vector<uint8_t> first(static_cast<size_t>(std::min<uint64_t>(feed.total, 64 * 1024)));
    first.resize(FeedBytes(first.data(), 0, first.size()));
    // Moves the position past the bytes handed over directly; without it FeedRead would deliver
    // them a second time.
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
    // A job that ends without an error but sent nothing to the printer still counts as failed.
    return feed.dropped > 0 ? 0 : 1;
}

bool WriteText(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose writes out what is still buffered, so a full disk may show up only here. It is called
    // first so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

std::string SelfPath() {
    char buf[4096];
    // readlink adds no terminating zero, so one byte is kept back for it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return buf;
}

}  // namespace

int main(int argc, char **argv) {
    // Handled before the options, whose loop would reject this switch as unknown. main starts
    // itself this way for the "renderer alone" column.
    if (argc == 4 && std::strcmp(argv[1], "--render-alone") == 0) return RenderAlone(argv[2], argv[3]);
    int runs = 5;
    uint32_t pages = 50;
    std::string work = "/tmp/xlbench", xlrender = std::string(XL_BIN_DIR) + "/xlrender", gs = "/usr/bin/gs";
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        // An option given last, without its value, fails these tests and falls through to the
        // usage message. Text that isn't a number reads as 0 and is raised to 1.
        if (a == "--runs" && more) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--pages" && more) pages = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
        else if (a == "--work" && more) work = argv[++i];
        else if (a == "--xlrender" && more) xlrender = argv[++i];
        else if (a == "--gs" && more) gs = argv[++i];
        else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: xlbench [--runs N] [--pages N] [--work DIR] [--xlrender PATH] [--gs PATH] [blank|rects|polygons|text|image ...]\n");
            return 2;
        } else wanted.push_back(a);
    }
    // Checked first because every job needs Ghostscript twice: to make the PCL XL and to give the
    // reference time.
    if (access(gs.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "xlbench: no Ghostscript at %s (tools/setup.sh with XL_SETUP_REFERENCE=1 installs it)\n", gs.c_str());
        return 2;
    }
    if (!host_MakeFolder(work)) {
        std::fprintf(stderr, "xlbench: can't make %s\n", work.c_str());
        return 2;
    }
    /* A job's PostScript is made just before it runs and dropped once
    ** written: a child's peak memory counts what this process holds when
    ** it starts the child. */
    struct Maker {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        BenchJob (*make)(uint32_t pages);
    };
    const Maker makers[] = {
        {"blank", [](uint32_t) { return Blank(); }},       {"rects", [](uint32_t) { return Rects(); }},
        {"polygons", [](uint32_t p) { return Polygons(p); }}, {"text", [](uint32_t) { return Text(); }},
        {"image", [](uint32_t) { return Image(); }},
    };
    // With no job named, all are wanted. Jobs run in the table's order, whatever the order on the
    // command line.
    auto want = [&](const char *n) { return wanted.empty() || std::find(wanted.begin(), wanted.end(), n) != wanted.end(); };
    const std::string self = SelfPath();

    std::printf("%-10s %5s | %-22s | %-22s | %-10s | %s\n", "job", "pages", "xlrender end to end", "renderer alone",
                "gs pbmraw", "renderer vs gs");
    std::printf("%-10s %5s | %10s %11s | %10s %11s | %10s |\n", "", "", "pages/s", "peak MiB", "pages/s", "peak MiB",
                "pages/s");
    for (const Maker &maker : makers) {
        if (!want(maker.name)) continue;
        BenchJob job = maker.make(pages);
        const std::string ps = work + "/" + job.name + ".ps", pxl = work + "/" + job.name + ".pxl";
        const std::string out = work + "/" + job.name + "-out";
        const bool written = WriteText(ps, job.postscript);
        // Swapping with an empty string frees the buffer; clear() would keep its capacity.
        std::string().swap(job.postscript);
        malloc_trim(0); /* and given back to the system */
        // The conversion runs once and isn't timed; both renderer columns then read the same .pxl
        // file.
        if (!written ||
            Spawn({gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-r600", "-sDEVICE=pxlmono", "-sOutputFile=" + pxl, ps})
                    .status != 0) {
            std::fprintf(stderr, "xlbench: pxlmono failed on %s\n", ps.c_str());
            return 1;
        }
        const Figure whole = Measure({xlrender, "-q", "-o", out, pxl}, runs);
        const Figure alone = Measure({self, "--render-alone", pxl, work + "/" + job.name + ".printer"}, runs);
        const Figure ref = Measure({gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-r600", "-sDEVICE=pbmraw",
                                    "-sOutputFile=" + work + "/" + job.name + "-gs-%03d.pbm", ps},
                                   runs);
        // Pages per second: 50 pages in 2 seconds give 25. A time of zero gives 0 rather than a
        // division by zero.
        auto rate = [&](const Figure &f) { return f.seconds > 0 ? job.pages / f.seconds : 0.0; };
        // The ratios compare rates, so above 1 means faster than Ghostscript: 10 pages/s against 5
        // prints 2.00.
        std::printf("%-10s %5u | %10.2f %11.1f | %10.2f %11.1f | %10.2f | %.2f x gs end to end, %.2f x gs alone%s\n",
                    job.name.c_str(), job.pages, rate(whole), whole.peakMiB, rate(alone), alone.peakMiB, rate(ref),
                    rate(whole) / rate(ref), rate(alone) / rate(ref),
                    whole.ok && alone.ok && ref.ok ? "" : "  (a run failed)");
        // Shows each row as soon as its job is done, even when the output goes to a pipe or file.
        std::fflush(stdout);
    }
    std::printf("medians of %d runs; wall-clock time of each child process, peak memory its maximum resident set\n", runs);
    return 0;
}
