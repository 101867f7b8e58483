/*
** host_pagewriter.cpp: the page writer threads and their bounded queue.
**
** Work is taken oldest page first: its PBM file, else its next PNG slice, so
** the pages in flight finish about in order and several writers share a
** page's PNG. A page's parts are its files. The PNG file takes its slices
** in order: a writer whose slice is the next one adds it, and then the
** slices others deflated ahead and parked; at most one writer adds to a
** file at a time. So a page's deflated rows are held only while they wait
** for their turn. Pages may still finish out of turn, so
** finished pages wait in done_ until every page before them is finished,
** and are reported from there in order under the lock. A part that fails
** drops the page's work not yet started; the first page that fails stops
** the reporting for good, and the work of later pages is dropped.
*/
#include "host_pagewriter.h"

#include <algorithm>
#include <cstdio>

HostPageWriter::HostPageWriter(std::string dir, bool quiet, unsigned formats, unsigned threads, unsigned limit)
    : dir_(std::move(dir)), quiet_(quiet), formats_(formats), pool_(limit < 1 ? 1 : limit)
{
    for (Entry &entry : pool_)
        free_.push_back(&entry);
    if (threads < 1)
        threads = 1;
    for (unsigned i = 0; i < threads; i++)
        threads_.emplace_back([this] { work(); });
}

HostPageWriter::~HostPageWriter()
{
    std::string ignored;
    finish(&ignored);
}

HostImage *HostPageWriter::take()
{
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return !free_.empty() || failed_; });
    if (failed_)
        return nullptr;
    Entry *entry = free_.front();
    free_.pop_front();
    return &entry->image;
}

void HostPageWriter::put(HostImage *image)
{
    std::lock_guard<std::mutex> guard(lock_);
    Entry *entry = nullptr;
    for (Entry &e : pool_)
        if (&e.image == image)
            entry = &e;
    if (entry == nullptr)
        return;
    const bool png = (formats_ & HOST_FORMAT_PNG) != 0;
    entry->number = ++handedOver_;
    entry->failedFile.clear();
    entry->pbmToStart = (formats_ & HOST_FORMAT_PBM) != 0;
    entry->pngToFinish = png;
    entry->pngFailed = false;
    entry->sliceCount = png ? host_PngSlices(image->height) : 0;
    entry->slicesStarted = 0;
    entry->slicesLeft = entry->sliceCount;
    entry->nextToAdd = 0;
    entry->adding = false;
    entry->partsLeft = (entry->pbmToStart ? 1 : 0) + (png ? 1 : 0);
    active_.push_back(entry);
    try {
        if (entry->parked.size() < entry->sliceCount)
            entry->parked.resize(entry->sliceCount);
        entry->isParked.assign(entry->sliceCount, 0);
    } catch (const std::bad_alloc &) {
        entry->isParked.clear();
        entry->sliceCount = entry->slicesLeft = 0; /* nothing to drop but the part */
        failPage(entry, dir_ + "/" + host_PageName(entry->number) + ".png");
    }
    if (failed_)
        failPage(entry, "");
    changed_.notify_all();
}

uint32_t HostPageWriter::finish(std::string *failedFile, uint32_t *handedOver)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    for (std::thread &t : threads_)
        t.join();
    threads_.clear();
    *failedFile = failedFile_;
    if (handedOver != nullptr)
        *handedOver = handedOver_;
    return reported_;
}

/* Under the lock: the oldest page's next work, or null. */
HostPageWriter::Entry *HostPageWriter::nextWork(bool *pbm, uint32_t *slice)
{
    for (Entry *entry : active_) {
        if (entry->pbmToStart) {
            entry->pbmToStart = false;
            *pbm = true;
            return entry;
        }
        if (entry->slicesStarted < entry->sliceCount) {
            *pbm = false;
            *slice = entry->slicesStarted++;
            return entry;
        }
    }
    return nullptr;
}

/* Under the lock: the page fails (file names the file that could not be
** written; empty when an earlier page failed). Its work not yet started is
** dropped, and so are its slices waiting for the file; work running ends
** on its own. */
void HostPageWriter::failPage(Entry *entry, const std::string &file)
{
    if (!file.empty() && entry->failedFile.empty())
        entry->failedFile = file;
    const bool pbmLeft = entry->pbmToStart;
    entry->pbmToStart = false;
    if (entry->pngToFinish) {
        entry->pngFailed = true;
        entry->slicesLeft -= entry->sliceCount - entry->slicesStarted;
        entry->slicesStarted = entry->sliceCount;
        if (!entry->adding)
            for (uint32_t k = 0; k < entry->sliceCount; k++)
                if (entry->isParked[k]) {
                    entry->isParked[k] = 0;
                    std::vector<uint8_t>().swap(entry->parked[k].deflated);
                    entry->slicesLeft--;
                }
        settlePng(entry);
    }
    if (pbmLeft)
        partDone(entry);
}

/* Under the lock: the PNG part is done once no slice is left and no writer
** is adding one. */
void HostPageWriter::settlePng(Entry *entry)
{
    if (!entry->pngToFinish || entry->slicesLeft > 0 || entry->adding)
        return;
    entry->pngToFinish = false;
    entry->png.close(); /* a finished file is closed already */
    partDone(entry);
}

/* Under the lock: one part of the page is finished; once none is left the
** page is reported and its image goes back to the pool. */
void HostPageWriter::partDone(Entry *entry)
{
    if (entry->partsLeft > 0)
        entry->partsLeft--;
    if (entry->partsLeft > 0)
        return;
    auto at = std::find(active_.begin(), active_.end(), entry);
    if (at == active_.end())
        return;
    active_.erase(at);
    report(entry->number, entry->failedFile, entry->image.width, entry->image.height);
    free_.push_back(entry);
    if (failed_)
        for (Entry *later : std::deque<Entry *>(active_))
            failPage(later, "");
    changed_.notify_all();
}

/* Under the lock, after slice `index` of the page is deflated into *mine:
** the file takes it now when it is the next one and no writer is adding,
** and then every slice parked after it; else it is parked (swapped with the
** slot's buffer). */
void HostPageWriter::sliceDeflated(Entry *entry, uint32_t index, HostPngSlice *mine,
                                   std::unique_lock<std::mutex> &guard)
{
    if (entry->pngFailed) {
        entry->slicesLeft--;
        settlePng(entry);
        return;
    }
    if (entry->adding || index != entry->nextToAdd) {
        std::swap(entry->parked[index], *mine);
        entry->isParked[index] = 1;
        return;
    }
    entry->adding = true;
    const std::string path = dir_ + "/" + host_PageName(entry->number) + ".png";
    HostPngSlice *slice = mine;
    for (;;) {
        const bool first = entry->nextToAdd == 0;
        guard.unlock();
        const bool ok = (!first || entry->png.open(path, entry->image)) && entry->png.add(*slice);
        guard.lock();
        if (slice != mine) {
            entry->isParked[entry->nextToAdd] = 0;
            std::vector<uint8_t>().swap(slice->deflated);
        }
        entry->slicesLeft--;
        entry->nextToAdd++;
        if (!ok) {
            entry->adding = false;
            failPage(entry, path);
            return;
        }
        if (entry->pngFailed || entry->nextToAdd >= entry->sliceCount || !entry->isParked[entry->nextToAdd])
            break;
        slice = &entry->parked[entry->nextToAdd];
    }
    entry->adding = false;
    if (entry->pngFailed)
        failPage(entry, "");
    else
        settlePng(entry);
}

void HostPageWriter::work()
{
    HostDeflater deflater;
    HostPngSlice mine; /* this writer's deflate output, its buffer kept */
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        bool pbm = false;
        uint32_t slice = 0;
        Entry *entry = nullptr;
        changed_.wait(guard, [&] {
            entry = nextWork(&pbm, &slice);
            return entry != nullptr || (stopping_ && active_.empty());
        });
        if (entry == nullptr)
            return;
        const std::string base = dir_ + "/" + host_PageName(entry->number);
        guard.unlock();
        const bool ok = pbm ? host_WritePbm(base + ".pbm", entry->image) != 0
                            : deflater.deflateSlice(entry->image, slice, &mine) != 0;
        guard.lock();
        if (pbm) {
            if (!ok)
                failPage(entry, base + ".pbm");
            partDone(entry);
        } else if (!ok) {
            entry->slicesLeft--;
            failPage(entry, base + ".png");
        } else {
            sliceDeflated(entry, slice, &mine, guard);
        }
    }
}

void HostPageWriter::report(uint32_t number, const std::string &failedFile, uint32_t width, uint32_t height)
{
    done_[number] = Done{failedFile, width, height};
    const char *shown = (formats_ & HOST_FORMAT_PNG) != 0 ? ".png" : ".pbm";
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
            fprintf(stderr, "xlrender: page %u: %u x %u pixels -> %s/%s%s%s\n", reported_, d.width, d.height,
                    dir_.c_str(), host_PageName(reported_).c_str(), shown,
                    formats_ == (HOST_FORMAT_PNG | HOST_FORMAT_PBM) ? ", .pbm" : "");
    }
    if (failed_)
        done_.clear();
}

unsigned host_PageWriterThreads(void)
{
    unsigned n = (std::thread::hardware_concurrency() + 1) / 3;
    return n < 1 ? 1 : n > 3 ? 3 : n;
}

unsigned host_PageWriterPages(void)
{
    return 2;
}
