/*
** host_pagewriter.cpp: the page writer threads and their bounded slices.
**
** A page's slices are made (halved from the page of the printer stream)
** by the thread that hands the page over and by idle writers together, so
** the renderer's thread is held up no longer than its share. Work is taken
** making first, then oldest page first: its PBM file's creation, else its
** first slice made and not yet taken, so the pages in flight finish about
** in order and several writers share a page. A slice's writer puts its rows
** into the PBM file at their place and deflates them; the PNG file takes
** the deflated slices in order: a writer whose slice is the next one adds
** it, and then the slices others deflated ahead and parked; at most one
** writer adds to a file at a time. A page is finished once every slice is
** written or dropped, its PBM file is closed and its PNG file is ended; no
** page is freed while it is still being made, its PBM file is being created
** or a writer adds to its PNG.
** Pages may finish out of turn, so finished pages wait in done_ until every
** page before them is finished, and are reported from there in order under
** the lock. A file that fails drops the page's work not yet started; the
** first page that fails stops the reporting for good, and the work of later
** pages is dropped.
**
** Row buffers: making a slice takes a spare buffer (or a new one) while the
** capacity of the buffers out leaves room for it, or when none is out; a
** buffer given back is kept as a spare while the buffers out and the spares
** stay within the budget, else freed.
*/
#include "host_pagewriter.h"

#include <algorithm>
#include <cstdio>

HostPageWriter::HostPageWriter(std::string dir, bool quiet, unsigned formats, unsigned threads, size_t budget)
    : dir_(std::move(dir)), quiet_(quiet), formats_(formats), budget_(budget)
{
    if (threads < 1)
        threads = 1;
    for (unsigned i = 0; i < threads; i++)
        threads_.emplace_back([this] { work(); });
}

HostPageWriter::~HostPageWriter()
{
    std::string ignored;
    // Harmless after an earlier finish(): threads_ is then empty and nothing is joined again.
    finish(&ignored);
}

std::string HostPageWriter::fileOf(uint32_t number, const char *ext) const
{
    return dir_ + "/" + host_PageName(number) + ext;
}

/* Under the lock, room being there: a buffer of at least `need` bytes for
** a slice, counted out at its capacity. Buffers are allocated here, on the
** thread handing pages over, so they come from one heap however many
** threads fill and free them. Returns false when memory runs out. */
bool HostPageWriter::takeBuffer(size_t need, std::vector<uint8_t> *buffer)
{
    if (!spare_.empty()) {
        auto best = std::max_element(spare_.begin(), spare_.end(),
                                     [](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
                                         return a.capacity() < b.capacity();
                                     });
        buffer->swap(*best);
        spare_.erase(best);
        spareBytes_ -= buffer->capacity();
    }
    if (buffer->capacity() < need) {
        std::vector<uint8_t>().swap(*buffer);
        try {
            buffer->reserve(need);
        } catch (const std::bad_alloc &) {
            return false;
        }
    }
    outBytes_ += buffer->capacity();
    peakBytes_ = std::max(peakBytes_, outBytes_);
    return true;
}

/* Under the lock: a buffer back from its slice. */
void HostPageWriter::giveBack(std::vector<uint8_t> &buffer)
{
    const size_t capacity = buffer.capacity();
    outBytes_ -= std::min(outBytes_, capacity);
    if (capacity > 0 && outBytes_ + spareBytes_ + capacity <= budget_) {
        spare_.emplace_back();
        spare_.back().swap(buffer);
        spareBytes_ += capacity;
    }
    std::vector<uint8_t>().swap(buffer);
    changed_.notify_all();
}

int HostPageWriter::put(const PsPage &source, bool raw)
{
    std::unique_lock<std::mutex> guard(lock_);
    if (failed_ || source.bits == nullptr || source.width == 0 || source.height == 0)
        return 0;
    Page *page = nullptr;
    try {
        auto made = std::make_unique<Page>();
        page = made.get();
        page->number = handedOver_ + 1;
        host_PageSize(source, raw, &page->width, &page->rowBytes);
        page->height = source.height;
        page->sliceCount = host_PngSlices(page->height);
        page->rows.resize(page->sliceCount);
        page->state.assign(page->sliceCount, SLICE_NONE);
        page->slicesLeft = page->sliceCount;
        page->source = &source;
        page->raw = raw;
        page->pbm = (formats_ & HOST_FORMAT_PBM) != 0 ? PBM_TO_OPEN : PBM_NONE;
        page->png = (formats_ & HOST_FORMAT_PNG) != 0;
        if (page->png) {
            page->pngLeft = page->sliceCount;
            page->parked.resize(page->sliceCount);
        }
        active_.push_back(std::move(made));
    } catch (const std::bad_alloc &) {
        /* the page can't be held: it fails in its turn */
        handedOver_++;
        const std::string file = fileOf(handedOver_, mainExt());
        try {
            report(handedOver_, file, 0, 0);
        } catch (const std::bad_alloc &) {
            failed_ = true;
            failedFile_ = file;
        }
        changed_.notify_all();
        return 0;
    }
    handedOver_++;
    changed_.notify_all();
    /* Buffers are taken for the slices in order as the budget allows; this
    ** thread makes the first slice queued, idle writers take others, and
    ** the call returns once every slice is made (the source is then no
    ** longer read). */
    uint32_t next = 0;
    for (;;) {
        if (failed_ || page->failed) { /* the rest is dropped with the page */
            if (page->halving == 0)
                break;
            changed_.wait(guard); /* for the slices other writers are making */
            continue;
        }
        bool queued = false;
        while (next < page->sliceCount && (outBytes_ == 0 || outBytes_ + sliceBytes(page, next) <= budget_)) {
            if (!takeBuffer(sliceBytes(page, next), &page->rows[next])) {
                failPage(page, fileOf(page->number, mainExt()));
                break;
            }
            page->state[next] = SLICE_QUEUED;
            page->queued++;
            next++;
            queued = true;
        }
        if (queued)
            changed_.notify_all();
        if (page->failed)
            continue;
        if (page->queued > 0) {
            halveSlice(page, claim(page, SLICE_QUEUED, SLICE_HALVING), guard);
            continue;
        }
        if (next == page->sliceCount && page->halving == 0)
            break;
        changed_.wait(guard); /* room in the budget, or another writer's slice made */
    }
    page->source = nullptr;
    const bool ok = !failed_;
    maybeFinish(page);
    return ok ? 1 : 0;
}

size_t HostPageWriter::sliceBytes(const Page *page, uint32_t index) const
{
    const uint32_t first = index * HOST_PNG_SLICE_ROWS;
    return static_cast<size_t>(std::min(HOST_PNG_SLICE_ROWS, page->height - first)) * page->rowBytes;
}

/* Under the lock: the page's first slice in state `from`, put in state `to`
** and counted there. */
uint32_t HostPageWriter::claim(Page *page, SliceState from, SliceState to)
{
    uint32_t k = 0;
    while (page->state[k] != from)
        k++;
    page->state[k] = to;
    uint32_t *counts[] = {nullptr, &page->queued, &page->halving, &page->made, nullptr, nullptr};
    if (counts[from] != nullptr)
        (*counts[from])--;
    if (counts[to] != nullptr)
        (*counts[to])++;
    return k;
}

/* Under the lock, slice `index` being claimed for halving: its rows are
** made from the page of the stream outside the lock, then it waits for a
** writer (or is dropped with its page). */
void HostPageWriter::halveSlice(Page *page, uint32_t index, std::unique_lock<std::mutex> &guard)
{
    const uint32_t first = index * HOST_PNG_SLICE_ROWS;
    const uint32_t count = std::min(HOST_PNG_SLICE_ROWS, page->height - first);
    const size_t need = sliceBytes(page, index);
    std::vector<uint8_t> &buffer = page->rows[index];
    guard.unlock();
    buffer.resize(need); /* within its capacity: cleared once, when new */
    host_PageRows(*page->source, page->raw, first, count, buffer.data());
    guard.lock();
    page->halving--;
    if (page->failed) {
        giveBack(buffer);
        sliceDone(page, index, true);
    } else {
        page->state[index] = SLICE_MADE;
        page->made++;
    }
    changed_.notify_all();
}

/* Under the lock: the slice is done, written or dropped (a dropped slice
** will not reach the PNG file either). */
void HostPageWriter::sliceDone(Page *page, uint32_t index, bool dropped)
{
    page->state[index] = SLICE_DONE;
    page->slicesLeft--;
    if (dropped && page->png)
        page->pngLeft--;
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

size_t HostPageWriter::peakBytes()
{
    std::lock_guard<std::mutex> guard(lock_);
    return peakBytes_;
}

/* Under the lock: the next work, oldest page first: making a slice first
** (the renderer's thread may be waiting for it), then creating a PBM file,
** then writing a slice made. */
HostPageWriter::Work HostPageWriter::nextWork(Page **page, uint32_t *slice)
{
    for (const std::unique_ptr<Page> &p : active_)
        if (p->queued > 0) {
            *page = p.get();
            *slice = claim(p.get(), SLICE_QUEUED, SLICE_HALVING);
            return WORK_HALVE;
        }
    for (const std::unique_ptr<Page> &p : active_) {
        if (p->pbm == PBM_TO_OPEN) {
            p->pbm = PBM_OPENING;
            *page = p.get();
            return WORK_OPEN_PBM;
        }
        if (p->pbm == PBM_OPENING)
            continue; /* its slices wait for the file */
        if (p->made > 0) {
            *page = p.get();
            *slice = claim(p.get(), SLICE_MADE, SLICE_WRITING);
            return WORK_SLICE;
        }
    }
    return WORK_NONE;
}

/* Under the lock: the page fails (file names the file that could not be
** written; empty when an earlier page failed). Its slices not being made
** nor written are dropped, and so are its deflated slices waiting for the
** PNG file; work running ends on its own. */
void HostPageWriter::failPage(Page *page, const std::string &file)
{
    if (!file.empty() && page->failedFile.empty())
        page->failedFile = file;
    page->failed = true;
    if (page->pbm == PBM_TO_OPEN)
        page->pbm = PBM_NONE;
    for (uint32_t k = 0; k < page->sliceCount; k++) {
        const uint8_t state = page->state[k];
        if (state != SLICE_NONE && state != SLICE_QUEUED && state != SLICE_MADE)
            continue;
        if (state != SLICE_NONE)
            giveBack(page->rows[k]);
        sliceDone(page, k, true);
    }
    page->queued = page->made = 0;
    if (page->png) {
        if (!page->adding)
            for (uint32_t k = 0; k < page->sliceCount; k++)
                if (!page->parked[k].deflated.empty()) {
                    std::vector<uint8_t>().swap(page->parked[k].deflated);
                    page->pngLeft--;
                }
    }
    changed_.notify_all();
}

/* Under the lock: the parts of the page that are over are closed. */
void HostPageWriter::settle(Page *page)
{
    if (page->source != nullptr || page->pbm == PBM_OPENING)
        return;
    if (!page->slicesDone && page->slicesLeft == 0) {
        page->slicesDone = true;
        if (page->pbm == PBM_OPEN && !page->pbmFile.close() && !page->failed)
            failPage(page, fileOf(page->number, ".pbm"));
        page->pbm = PBM_NONE;
    }
    if (!page->pngDone && page->pngLeft == 0 && !page->adding) {
        page->pngDone = true;
        page->pngFile.close(); /* a finished file is closed already */
    }
}

/* Under the lock: once the page is over it is reported and freed; after
** the first page that fails, the work of every later page is dropped. */
void HostPageWriter::maybeFinish(Page *page)
{
    settle(page);
    if (!page->slicesDone || !page->pngDone)
        return;
    auto at = std::find_if(active_.begin(), active_.end(),
                           [page](const std::unique_ptr<Page> &p) { return p.get() == page; });
    if (at == active_.end())
        return;
    std::unique_ptr<Page> gone = std::move(*at);
    active_.erase(at);
    const bool nowFailed = report(gone->number, gone->failedFile, gone->width, gone->height);
    changed_.notify_all();
    if (!nowFailed)
        return;
    std::vector<Page *> later;
    for (const std::unique_ptr<Page> &p : active_)
        later.push_back(p.get());
    for (Page *p : later)
        failPage(p, "");
    for (Page *p : later)
        maybeFinish(p);
}

/* Under the lock, after slice `index` of the page is taken: its rows go into
** the PBM file and are deflated into *mine, outside the lock. */
void HostPageWriter::writeSlice(Page *page, uint32_t index, HostDeflater *deflater, HostPngSlice *mine,
                                std::unique_lock<std::mutex> &guard)
{
    const bool pbm = page->pbm == PBM_OPEN;
    const uint32_t first = index * HOST_PNG_SLICE_ROWS;
    const uint32_t count = std::min(HOST_PNG_SLICE_ROWS, page->height - first);
    const uint8_t *rows = page->rows[index].data();
    guard.unlock();
    const bool pbmOk = !pbm || page->pbmFile.writeRows(first, count, rows);
    const bool last = index + 1 == page->sliceCount;
    const bool pngOk = !page->png || deflater->deflateRows(rows, page->rowBytes, count, index == 0, last, mine);
    guard.lock();
    giveBack(page->rows[index]);
    if (!pbmOk)
        failPage(page, fileOf(page->number, ".pbm"));
    if (page->png) {
        if (!pngOk)
            failPage(page, fileOf(page->number, ".png"));
        addSlices(page, index, mine, guard); /* a failed page's slice is dropped there */
    }
    sliceDone(page, index, false);
    maybeFinish(page);
}

/* Under the lock, after slice `index` of the page is deflated into *mine:
** the PNG file takes it now when it is the next one and no writer is
** adding, and then every slice parked after it; else it is parked (the
** slot, empty, takes *mine's buffer). A slot holds a buffer exactly while
** its slice is parked: a slice deflated is never empty (the zlib header, a
** sync flush or the stream's end), and a slot's buffer is freed once its
** slice is added or dropped. */
void HostPageWriter::addSlices(Page *page, uint32_t index, HostPngSlice *mine, std::unique_lock<std::mutex> &guard)
{
    if (page->failed) {
        page->pngLeft--;
        return;
    }
    if (page->adding || index != page->nextToAdd) {
        std::swap(page->parked[index], *mine);
        return;
    }
    page->adding = true;
    const std::string path = fileOf(page->number, ".png");
    HostPngSlice *slice = mine;
    for (;;) {
        const bool first = page->nextToAdd == 0;
        guard.unlock();
        const bool ok = (!first || page->pngFile.open(path, page->width, page->height)) && page->pngFile.add(*slice);
        guard.lock();
        if (slice != mine)
            std::vector<uint8_t>().swap(slice->deflated);
        page->pngLeft--;
        page->nextToAdd++;
        if (!ok) {
            page->adding = false;
            failPage(page, path);
            return;
        }
        if (page->failed || page->nextToAdd >= page->sliceCount || page->parked[page->nextToAdd].deflated.empty())
            break;
        slice = &page->parked[page->nextToAdd];
    }
    page->adding = false;
    if (page->failed)
        failPage(page, ""); /* the slices parked meanwhile */
}

void HostPageWriter::work()
{
    HostDeflater deflater;
    /* this writer's deflate output, its buffer kept until it parks a slice
    ** (a parked slice takes it along) */
    HostPngSlice mine;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        Page *page = nullptr;
        uint32_t slice = 0;
        Work work = WORK_NONE;
        changed_.wait(guard, [&] {
            work = nextWork(&page, &slice);
            return work != WORK_NONE || (stopping_ && active_.empty());
        });
        if (work == WORK_NONE)
            return;
        if (work == WORK_HALVE) {
            halveSlice(page, slice, guard);
            continue;
        }
        if (work == WORK_SLICE) {
            writeSlice(page, slice, &deflater, &mine, guard);
            continue;
        }
        const std::string path = fileOf(page->number, ".pbm");
        guard.unlock();
        const bool ok = page->pbmFile.open(path, page->width, page->height) != 0;
        guard.lock();
        page->pbm = ok ? PBM_OPEN : PBM_NONE;
        if (!ok)
            failPage(page, path);
        changed_.notify_all();
        maybeFinish(page);
    }
}

/* Returns true when this page is the first that failed. */
bool HostPageWriter::report(uint32_t number, const std::string &failedFile, uint32_t width, uint32_t height)
{
    if (failed_)
        return false;
    done_[number] = Done{failedFile, width, height};
    const char *shown = (formats_ & HOST_FORMAT_PNG) != 0 ? ".png" : ".pbm";
    while (!done_.empty() && done_.begin()->first == reported_ + 1) {
        const Done d = done_.begin()->second;
        done_.erase(done_.begin());
        if (!d.failedFile.empty()) {
            failed_ = true;
            failedFile_ = d.failedFile;
            done_.clear();
            return true;
        }
        reported_++;
        if (!quiet_)
            fprintf(stderr, "xlrender: page %u: %u x %u pixels -> %s/%s%s%s\n", reported_, d.width, d.height,
                    dir_.c_str(), host_PageName(reported_).c_str(), shown,
                    formats_ == (HOST_FORMAT_PNG | HOST_FORMAT_PBM) ? ", .pbm" : "");
    }
    return false;
}

unsigned host_PageWriterThreads(void)
{
    unsigned n = (std::thread::hardware_concurrency() + 1) / 3;
    return n < 1 ? 1 : n > 3 ? 3 : n;
}

size_t host_PageWriterBudget(void)
{
    return 9u << 19; /* 4.5 MiB */
}
