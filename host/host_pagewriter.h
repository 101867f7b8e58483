/*
** host_pagewriter.h: page files written off the renderer's thread.
**
** Pages are handed over in order as the printer stream brings them. Each is
** made in slices of HOST_PNG_SLICE_ROWS rows of its file (halved, unless
** raw), by the thread handing it over and idle writers together, and
** writer threads take the slices as they are made:
** a slice's rows go to their place in the PBM file and are deflated for the
** PNG file (host_png.h), whose slices are joined in order. Each page is
** reported, in page order, once its files are written. The rows in flight
** are bounded: making a slice waits while the slices made and not yet
** written fill the budget (a slice larger than the budget waits until it is
** alone), and a slice's buffer goes back to the writer's few spare buffers
** once it is written. So memory stays the same however long the job, and a
** page's first slices are written while its last are still being made.
** After a page fails to write no later page is reported, and later pages
** are dropped.
*/
#ifndef XL_HOST_PAGEWRITER_H
#define XL_HOST_PAGEWRITER_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_pages.h"
#include "host_png.h"

class HostPageWriter {
public:
    /* threads writers; at most budget bytes of rows in flight; formats, the
    ** HOST_FORMAT_ bits of the files to write. */
    HostPageWriter(std::string dir, bool quiet, unsigned formats, unsigned threads, size_t budget);
    ~HostPageWriter();
    HostPageWriter(const HostPageWriter &) = delete;
    HostPageWriter &operator=(const HostPageWriter &) = delete;

    /* Makes the next page (numbered from 1 in the order given) from the
    ** page of the printer stream, which is read only during the call, and
    ** hands it over slice by slice. Returns 1, or 0 once a page has failed
    ** to write (this page is then dropped). */
    int put(const PsPage &page, bool raw);
    /* Waits for every page handed over and stops the writers. Returns the
    ** number of pages written and reported; *failedFile is the file that
    ** could not be written, or empty; *handedOver, when given, the pages
    ** handed over (some of them perhaps written after the failed one). */
    uint32_t finish(std::string *failedFile, uint32_t *handedOver = nullptr);
    /* The most bytes of row buffers out at once. */
    size_t peakBytes();

private:
    enum PbmState { PBM_NONE, PBM_TO_OPEN, PBM_OPENING, PBM_OPEN };
    /* A slice's way: a buffer is taken for it (queued), its rows are made
    ** (halving), it waits for a writer (made), is written, and is done (or
    ** dropped). */
    enum SliceState : uint8_t { SLICE_NONE, SLICE_QUEUED, SLICE_HALVING, SLICE_MADE, SLICE_WRITING, SLICE_DONE };
    /* A page in flight. */
    struct Page {
        uint32_t number = 0, width = 0, height = 0, rowBytes = 0, sliceCount = 0;
        const PsPage *source = nullptr;         /* the page of the stream, while put() makes its slices */
        bool raw = false;
        std::vector<std::vector<uint8_t>> rows; /* each slice's, while it is out */
        std::vector<uint8_t> state;             /* each slice's SliceState */
        uint32_t queued = 0, halving = 0, made = 0; /* slices in those states */
        uint32_t slicesLeft = 0;                /* not done */
        bool slicesDone = false;                /* every slice written or dropped, the PBM closed */
        PbmState pbm = PBM_NONE;
        HostPbmFile pbmFile;
        bool png = false;
        uint32_t pngLeft = 0;                   /* slices not yet in the PNG file nor dropped */
        uint32_t nextToAdd = 0;                 /* the slice the PNG file takes next */
        bool adding = false;                    /* a writer is adding slices to the PNG file */
        bool pngDone = false;
        std::vector<HostPngSlice> parked;       /* deflated out of turn, by index; empty when not parked */
        HostPngFile pngFile;
        bool failed = false;
        std::string failedFile;
    };
    enum Work { WORK_NONE, WORK_HALVE, WORK_OPEN_PBM, WORK_SLICE };
    void work();
    Work nextWork(Page **page, uint32_t *slice);
    uint32_t claim(Page *page, SliceState from, SliceState to);
    void halveSlice(Page *page, uint32_t index, std::unique_lock<std::mutex> &guard);
    void sliceDone(Page *page, uint32_t index, bool dropped);
    size_t sliceBytes(const Page *page, uint32_t index) const;
    void writeSlice(Page *page, uint32_t index, HostDeflater *deflater, HostPngSlice *mine,
                    std::unique_lock<std::mutex> &guard);
    void addSlices(Page *page, uint32_t index, HostPngSlice *mine, std::unique_lock<std::mutex> &guard);
    bool takeBuffer(size_t need, std::vector<uint8_t> *buffer);
    void giveBack(std::vector<uint8_t> &buffer);
    void failPage(Page *page, const std::string &file);
    void settle(Page *page);
    void maybeFinish(Page *page);
    bool report(uint32_t number, const std::string &failedFile, uint32_t width, uint32_t height);
    std::string fileOf(uint32_t number, const char *ext) const;
    /* The extension of the file a page is named by: its PNG, when one is written. */
    const char *mainExt() const { return (formats_ & HOST_FORMAT_PNG) != 0 ? ".png" : ".pbm"; }

    std::string dir_;
    bool quiet_;
    unsigned formats_;
    size_t budget_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Page>> active_; /* handed over, not yet written, in page order */
    std::vector<std::vector<uint8_t>> spare_;  /* row buffers given back, kept for reuse */
    size_t outBytes_ = 0;                      /* capacity of the buffers out */
    size_t spareBytes_ = 0;
    size_t peakBytes_ = 0;
    bool stopping_ = false;
    uint32_t handedOver_ = 0;
    uint32_t reported_ = 0; /* pages 1 .. reported_ are written and reported */
    bool failed_ = false;
    std::string failedFile_;
    struct Done {
        std::string failedFile;
        uint32_t width, height;
    };
    std::map<uint32_t, Done> done_; /* written out of turn, not yet reported */
    std::vector<std::thread> threads_;
};

/* The writer threads for this machine: a third of its cores (the
** renderer's thread and its band workers take the others), one to three
** (each keeps a deflate stream and its buffers, about half a MiB). */
unsigned host_PageWriterThreads(void);
/* The bytes of page rows in flight: a Letter page at 600 dpi (4.03 MiB)
** and a few slices, so a page is handed over whole while its writers are
** still on the page before. A long job reaches this bound as a short one
** does (the renderer hands over a page faster than the writers take it), so
** memory stays flat from the first pages on. */
size_t host_PageWriterBudget(void);

#endif
