/*
** queue.cpp: the job-information queue and the buffer queue.
**
** Both queues live in headers the host owns and hands over by pointer; the
** host fills them from its own threads, so every change holds the header's
** critical section, and "enabled" is tested again once the lock is held.
** The job queue holds copies of PrintJobInfo records: each BeginPage of a
** spool-file job takes the oldest. The buffer queue holds the host's data
** buffers in memory or in a private temporary file; the host reads the
** entries through the header. A buffer's temporary file is unlinked as soon
** as it is open, so it is gone with its handle and never left behind.
**
** Nodes come from the general heap (the queues outlive the jobs' pools).
*/
#include <cstdlib>
#include <cstring>

#include "job.h"

namespace {

constexpr int32_t JOB_QUEUE_LIMIT = 5000;
constexpr int32_t BUFFER_QUEUE_LIMIT = 1000000;

struct JobInfoNode {
    PrintJobInfo record;
    uint32_t cleared[3];
    int32_t payloadLength;
    uint8_t *payload;     /* a copy of the record's bytes from 60 on, or null */
    JobInfoNode *next;
};

JobManageBlock *jobHeader = nullptr;
QueueManageBlock *bufferHeader = nullptr;
/* The header this module initialised and has not freed yet. */
JobManageBlock *liveJobHeader = nullptr;
QueueManageBlock *liveBufferHeader = nullptr;

/* Empties a queue: every node after the sentinel is released (what it holds,
** then the node), and with withSentinel the sentinel too; the header's tail
** and cursor go back to the sentinel and its count to 0. */
template <typename Node, typename ReleaseHeld>
void FreeNodes(JobManageBlock *h, bool withSentinel, ReleaseHeld releaseHeld) {
    Node *sentinel = static_cast<Node *>(h->sentinel);
    Node *n = sentinel ? sentinel->next : nullptr;
    while (n) {
        Node *next = n->next;
        releaseHeld(n);
        std::free(n);
        n = next;
    }
    if (sentinel) sentinel->next = nullptr;
    if (withSentinel) {
        std::free(sentinel);
        h->sentinel = nullptr;
    }
    h->tail = h->sentinel;
    h->cursor = h->sentinel;
    h->count = 0;
}

void FreeJobNodes(JobManageBlock *h, bool withSentinel) {
    FreeNodes<JobInfoNode>(h, withSentinel, [](JobInfoNode *n) { std::free(n->payload); });
}

void FreeBufferEntries(QueueManageBlock *h, bool withSentinel) {
    FreeNodes<QueueEntry>(h, withSentinel, [](QueueEntry *e) {
        if (e->file) CloseHandle(e->file);
        std::free(e->data);
    });
}

/* Shared set-up of both headers; a header still live from an earlier Init
** is emptied under its lock and kept. */
template <typename Node>
void InitHeader(JobManageBlock *h, JobManageBlock *&live, int32_t limit, void (*empty)(JobManageBlock *, bool)) {
    if (!h) return;
    if (live == h) {
        EnterCriticalSection(&h->lock);
        empty(h, false);
        h->enabled = h->sentinel ? 1 : 0;
        h->limit = limit;
        LeaveCriticalSection(&h->lock);
        return;
    }
    h->enabled = 1;
    h->sentinel = nullptr;
    h->tail = nullptr;
    h->count = 0;
    h->cursor = nullptr;
    h->limit = limit;
    h->word80 = 10000;
    h->word84 = 10;
    InitializeCriticalSection(&h->lock);
    live = h;
    Node *sentinel = static_cast<Node *>(std::calloc(1, sizeof(Node)));
    if (!sentinel) {
        h->enabled = 0;
        return;
    }
    h->sentinel = h->tail = h->cursor = sentinel;
}

/* Takes the lock of an enabled header; 0 (no lock held) when it is not. */
int LockEnabled(JobManageBlock *h) {
    if (!h || h->enabled != 1) return 0;
    EnterCriticalSection(&h->lock);
    if (h->enabled != 1 || !h->sentinel) {
        LeaveCriticalSection(&h->lock);
        return 0;
    }
    return 1;
}

bool Full(const JobManageBlock *h) { return h->limit > 0 && h->count >= h->limit; }

/* A private temporary file holding the buffer, already unlinked. */
HANDLE BufferFile(const void *data, int32_t size) {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1] = {0};
    const DWORD n = GetTempPathA(sizeof folder, folder);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (n > 0 && n < sizeof folder && GetTempFileNameA(folder, "ZOVIRIR", 0, name))
        file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (name[0]) DeleteFileA(name);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (size > 0) {
        DWORD written = 0;
        if (!data || !WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) ||
            written != static_cast<DWORD>(size)) {
            CloseHandle(file);  /* a short copy is no copy */
            return nullptr;
        }
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);  /* the host reads it from the start */
    }
    return file;
}

}  // namespace

/* ------------------------------------------------------------------------
** The job-information queue.
*/
extern "C" XL_EXPORT int SetJobManageHandle(JobManageBlock *header) {
    if (!header) return 0;
    jobHeader = header;
    return 1;
}

extern "C" XL_EXPORT void InitJobManage(void) {
    InitHeader<JobInfoNode>(jobHeader, liveJobHeader, JOB_QUEUE_LIMIT, FreeJobNodes);
}

extern "C" XL_EXPORT int EnterAJobInfo(const PrintJobInfo *record) {
    JobManageBlock *h = jobHeader;
    if (!record || !LockEnabled(h)) return 0;
    int result = 0;
    if (!Full(h)) {
        JobInfoNode *node = static_cast<JobInfoNode *>(std::calloc(1, sizeof(JobInfoNode)));
        if (node) {
            std::memcpy(&node->record, record, sizeof node->record);
            /* The payload is the record's own bytes from 60 on: never more. */
            int32_t length = record->payloadLength;
            if (length > static_cast<int32_t>(PJI_JOB_BLOCK_SIZE)) length = PJI_JOB_BLOCK_SIZE;
            bool ok = true;
            if (length > 0) {
                node->payload = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(length)));
                if (node->payload)
                    std::memcpy(node->payload, reinterpret_cast<const uint8_t *>(record) + PJI_JOB_BLOCK_OFFSET,
                                static_cast<size_t>(length));
                else
                    ok = false;
            }
            if (ok) {
                node->payloadLength = length > 0 ? length : 0;
                static_cast<JobInfoNode *>(h->tail)->next = node;
                h->tail = node;
                h->count++;
                result = 1;
            } else {
                std::free(node);
            }
        }
    }
    LeaveCriticalSection(&h->lock);
    return result;
}

int job_IsJobQueueEmpty(void) {
    const JobManageBlock *h = jobHeader;
    if (!h || h->enabled != 1) return 1;
    return __atomic_load_n(&h->count, __ATOMIC_ACQUIRE) == 0;
}

int job_DequeueJobInfo(PrintJobInfo *destination) {
    JobManageBlock *h = jobHeader;
    if (!destination || !LockEnabled(h)) return -1;
    JobInfoNode *sentinel = static_cast<JobInfoNode *>(h->sentinel);
    if (JobInfoNode *node = sentinel->next) {
        const uint16_t pageCount = destination->pageCount;
        std::memcpy(destination, &node->record, sizeof *destination);
        destination->pageCount = pageCount;
        sentinel->next = node->next;
        if (h->cursor == node) h->cursor = sentinel;
        if (h->tail == node) h->tail = sentinel;
        std::free(node->payload);
        std::free(node);
        h->count--;
    }
    LeaveCriticalSection(&h->lock);
    return 0;
}

void job_FreeJobQueue(void) {
    JobManageBlock *h = jobHeader;
    if (!LockEnabled(h)) return;
    FreeJobNodes(h, true);
    h->enabled = 0;
    LeaveCriticalSection(&h->lock);
    DeleteCriticalSection(&h->lock);
    if (liveJobHeader == h) liveJobHeader = nullptr;
}

/* ------------------------------------------------------------------------
** The buffer queue.
*/
extern "C" XL_EXPORT int SetQueueManageHandle(QueueManageBlock *header) {
    if (!header) return 0;
    bufferHeader = header;
    return 1;
}

extern "C" XL_EXPORT void InitQueueManage(void) {
    InitHeader<QueueEntry>(bufferHeader, liveBufferHeader, BUFFER_QUEUE_LIMIT, FreeBufferEntries);
}

extern "C" XL_EXPORT int EnterQueue(const QueueItem *item) {
    QueueManageBlock *h = bufferHeader;
    if (!item) return 0;
    const int32_t size = item->kind == 1 ? item->sizeKind1 : item->size;
    if (!LockEnabled(h)) return 0;
    int result = 0;
    if (!Full(h)) {
        QueueEntry *entry = static_cast<QueueEntry *>(std::calloc(1, sizeof(QueueEntry)));
        bool ok = entry != nullptr;
        if (ok) {
            entry->type = item->kind == 1 ? 1 : 0;
            if (item->inMemory == 0) {
                entry->file = BufferFile(item->data, size);
                ok = entry->file != nullptr;
            } else if (size > 0) {
                entry->data = item->data ? std::malloc(static_cast<size_t>(size)) : nullptr;
                if (entry->data)
                    std::memcpy(entry->data, item->data, static_cast<size_t>(size));
                else
                    ok = false;
            }
        }
        if (ok) {
            entry->size = size;
            static_cast<QueueEntry *>(h->tail)->next = entry;
            h->tail = entry;
            h->count++;
            result = 1;
        } else {
            std::free(entry);
        }
    }
    LeaveCriticalSection(&h->lock);
    return result;
}

/* The host's end of the buffer queue: every entry is freed (files closed,
** and with that gone) and the header disabled until InitQueueManage. */
extern "C" XL_EXPORT void FreeQueueManage(void) {
    QueueManageBlock *h = bufferHeader;
    if (!LockEnabled(h)) return;
    FreeBufferEntries(h, true);
    h->enabled = 0;
    LeaveCriticalSection(&h->lock);
    DeleteCriticalSection(&h->lock);
    if (liveBufferHeader == h) liveBufferHeader = nullptr;
}
