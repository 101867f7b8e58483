/*
** host_pagewriter.h: page files written off the renderer's thread.
**
** Pages are handed over in order as the printer stream brings them; writer
** threads write their files in the formats asked for: a PBM file whole, a
** PNG file in slices (host_png.h) that several writers deflate at once, the
** writer of its last slice then writing the file. Each page is reported, in
** page order, once all its files are written. The writer owns a fixed pool
** of page images, one for each page that may be in flight: a page is made in
** an image taken from the pool (taking waits while every image is out) and
** the image goes back to the pool, its buffers kept, once the page is
** written. So no page is made before there is room for it, and memory stays
** the same however long the job. After a page fails to write no later page
** is reported, and later pages are dropped.
*/
#ifndef XL_HOST_PAGEWRITER_H
#define XL_HOST_PAGEWRITER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_pages.h"
#include "host_png.h"

class HostPageWriter {
public:
    /* threads writers; at most limit pages being made, waiting or being
    ** written; formats, the HOST_FORMAT_ bits of the files to write. */
    HostPageWriter(std::string dir, bool quiet, unsigned formats, unsigned threads, unsigned limit);
    ~HostPageWriter();
    HostPageWriter(const HostPageWriter &) = delete;
    HostPageWriter &operator=(const HostPageWriter &) = delete;

    /* An image of the pool to make the next page in, waiting while all of
    ** them are out; null once a page has failed to write. */
    HostImage *take();
    /* Hands over the image taken, as the next page (numbered from 1 in the
    ** order given). */
    void put(HostImage *image);
    /* Waits for every page handed over and stops the writers. Returns the
    ** number of pages written and reported; *failedFile is the file that
    ** could not be written, or empty; *handedOver, when given, the pages
    ** handed over (some of them perhaps written after the failed one). */
    uint32_t finish(std::string *failedFile, uint32_t *handedOver = nullptr);

private:
    /* An image of the pool, and the page in it while it is out. */
    struct Entry {
        HostImage image;
        uint32_t number = 0;
        bool pbmToStart = false;
        bool pngToFinish = false;         /* the PNG part is not done */
        uint32_t sliceCount = 0;
        uint32_t slicesStarted = 0;
        uint32_t slicesLeft = 0;          /* neither in the file nor dropped */
        uint32_t nextToAdd = 0;           /* the slice the file takes next */
        bool adding = false;              /* a writer is adding slices to the file */
        bool pngFailed = false;
        std::vector<HostPngSlice> parked; /* deflated out of turn, by index */
        std::vector<uint8_t> isParked;
        HostPngFile png;
        unsigned partsLeft = 0;           /* files not yet written nor dropped */
        std::string failedFile;
    };
    void work();
    Entry *nextWork(bool *pbm, uint32_t *slice);
    void sliceDeflated(Entry *entry, uint32_t index, HostPngSlice *mine, std::unique_lock<std::mutex> &guard);
    void failPage(Entry *entry, const std::string &file);
    void settlePng(Entry *entry);
    void partDone(Entry *entry);
    void report(uint32_t number, const std::string &failedFile, uint32_t width, uint32_t height);

    std::string dir_;
    bool quiet_;
    unsigned formats_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Entry> pool_;      /* limit entries, made once */
    std::deque<Entry *> free_;     /* of pool_, not taken */
    std::deque<Entry *> active_;   /* handed over and not yet written, in page order */
    bool stopping_ = false;
    uint32_t handedOver_ = 0;
    uint32_t reported_ = 0;        /* pages 1 .. reported_ are written and reported */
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
/* The pages in flight: each a page image of 4 MiB (Letter at 600 dpi). */
unsigned host_PageWriterPages(void);

#endif
