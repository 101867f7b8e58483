/*
** host_pagewriter.h: page files written off the renderer's thread.
**
** Pages are handed over in order as the printer stream brings them; a few
** writer threads encode and write them (PBM and PNG, as host_WritePbm and
** host_WritePng write them), and each page is reported, in page order, once
** both its files are written. The pages waiting and being written are
** bounded: handing over a page waits while the limit is reached, so memory
** stays the same however long the job. After a page fails to write no later
** page is reported, and later pages are dropped.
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
    /* threads writers; at most limit pages waiting or being written. */
    HostPageWriter(std::string dir, bool quiet, unsigned threads, unsigned limit);
    ~HostPageWriter();
    HostPageWriter(const HostPageWriter &) = delete;
    HostPageWriter &operator=(const HostPageWriter &) = delete;

    /* Hands over the next page (numbered from 1 in the order given).
    ** Returns 0 once a page has failed to write (the page is dropped). */
    int put(HostImage &&image);
    /* Waits for every page handed over and stops the writers. Returns the
    ** number of pages written and reported; *failedFile is the file that
    ** could not be written, or empty. */
    uint32_t finish(std::string *failedFile);

private:
    struct Page {
        uint32_t number;
        HostImage image;
    };
    void work();
    void report(uint32_t number, const std::string &failedFile, uint32_t width, uint32_t height);

    std::string dir_;
    bool quiet_;
    unsigned limit_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Page> waiting_;
    unsigned inFlight_ = 0;   /* waiting or being written */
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
