/*
** host_pagewriter.h: page files written off the renderer's thread.
**
** Pages are handed over in order as the printer stream brings them; a few
** writer threads encode and write them (PBM and PNG, as host_WritePbm and
** host_WritePng write them), and each page is reported, in page order, once
** both its files are written. The writer owns a fixed pool of page images,
** one for each page that may be in flight: a page is made in an image taken
** from the pool (taking waits while every image is out) and the image goes
** back to the pool, its buffer kept, once the page is written. So no page
** is made before there is room for it, and memory stays the same however
** long the job. After a page fails to write no later page is reported, and
** later pages are dropped.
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

class HostPageWriter {
public:
    /* threads writers; at most limit pages being made, waiting or being
    ** written. */
    HostPageWriter(std::string dir, bool quiet, unsigned threads, unsigned limit);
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
    ** could not be written, or empty. */
    uint32_t finish(std::string *failedFile);

private:
    struct Page {
        uint32_t number;
        HostImage *image;
    };
    void work();
    void report(uint32_t number, const std::string &failedFile, uint32_t width, uint32_t height);

    std::string dir_;
    bool quiet_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<HostImage> pool_;  /* limit images, made once */
    std::deque<HostImage *> free_; /* of pool_, not taken */
    std::deque<Page> waiting_;
    bool stopping_ = false;
    uint32_t handedOver_ = 0;
    uint32_t reported_ = 0;   /* pages 1 .. reported_ are written and reported */
    bool failed_ = false;
    std::string failedFile_;
    struct Done {
        std::string failedFile;
        uint32_t width, height;
    };
    std::map<uint32_t, Done> done_; /* written out of turn, not yet reported */
    std::vector<std::thread> threads_;
};

/* The writer threads for this machine: a few, fewer on a small one. */
unsigned host_PageWriterThreads(void);

#endif
