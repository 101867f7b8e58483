/*
** host_pagewriter.cpp: the page writer threads and their bounded queue.
**
** A page is taken by the first idle writer; pages may finish out of turn, so
** finished pages wait in done_ until every page before them is finished, and
** are reported from there in order under the lock. The first page that
** fails stops the reporting for good.
*/
#include "host_pagewriter.h"

#include <cstdio>

HostPageWriter::HostPageWriter(std::string dir, bool quiet, unsigned threads, unsigned limit)
    : dir_(std::move(dir)), quiet_(quiet), pool_(limit < 1 ? 1 : limit)
{
    // free_ points into pool_, so pool_ must keep its size from here on; growing it would move the
    // images.
    for (HostImage &image : pool_)
        free_.push_back(&image);
    if (threads < 1)
        threads = 1;
    // Started last, since a writer may enter work() at once and use the other members.
    for (unsigned i = 0; i < threads; i++)
        threads_.emplace_back([this] { work(); });
}

HostPageWriter::~HostPageWriter()
{
    std::string ignored;
    // Harmless after an earlier finish(): threads_ is then empty and nothing is joined again.
    finish(&ignored);
}

HostImage *HostPageWriter::take()
{
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return !free_.empty() || failed_; });
    if (failed_)
        return nullptr;
    HostImage *image = free_.front();
    free_.pop_front();
    return image;
}

void HostPageWriter::put(HostImage *image)
{
    std::lock_guard<std::mutex> guard(lock_);
    waiting_.push_back(Page{++handedOver_, image});
    // Callers of take() and idle writers wait on the same condition, so waking just one could wake
    // the wrong side.
    changed_.notify_all();
}

uint32_t HostPageWriter::finish(std::string *failedFile)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    // Joined with the lock released, because the writers need it to complete their last pages.
    for (std::thread &t : threads_)
        t.join();
    threads_.clear();
    *failedFile = failedFile_;
    return reported_;
}

void HostPageWriter::work()
{
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // stopping_ ends a writer only once waiting_ is empty, so pages queued before finish() are
        // still handled.
        changed_.wait(guard, [this] { return !waiting_.empty() || stopping_; });
        if (waiting_.empty())
            return;
        Page page = std::move(waiting_.front());
        waiting_.pop_front();
        bool skip = failed_;
        // Encoding and disk writes run unlocked, so other writers and take() can go on meanwhile.
        guard.unlock();
        std::string failedFile;
        if (!skip) {
            const std::string base = dir_ + "/" + host_PageName(page.number);
            if (!host_WritePbm(base + ".pbm", *page.image))
                failedFile = base + ".pbm";
            else if (!host_WritePng(base + ".png", *page.image))
                failedFile = base + ".png";
        }
        guard.lock();
        if (!skip)
            report(page.number, failedFile, page.image->width, page.image->height);
        // Given back only after report() has its width and height, as the next taker may overwrite
        // the image.
        free_.push_back(page.image);
        changed_.notify_all();
    }
}

void HostPageWriter::report(uint32_t number, const std::string &failedFile, uint32_t width, uint32_t height)
{
    done_[number] = Done{failedFile, width, height};
    // If page 2 finishes first, it stays in done_ while reported_ is 0; page 1 then releases both.
    // A failure of page 2 likewise sets failed_ only after page 1 is reported.
    while (!failed_ && !done_.empty() && done_.begin()->first == reported_ + 1) {
        const Done d = done_.begin()->second;
        done_.erase(done_.begin());
        if (!d.failedFile.empty()) {
            failed_ = true;
            failedFile_ = d.failedFile;
            break;
        }
        reported_++;
        if (!quiet_)
            fprintf(stderr, "xlrender: page %u: %u x %u pixels -> %s/%s.png\n", reported_, d.width, d.height,
                    dir_.c_str(), host_PageName(reported_).c_str());
    }
    if (failed_)
        done_.clear();
}

unsigned host_PageWriterThreads(void)
{
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown, which gives one writer.
    return n >= 3 ? 2 : 1;
}
