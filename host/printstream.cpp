/*
** printstream.cpp: splitting a printer stream into records and pages.
**
** Record scan: at each position a record head (ESC 'D' 'M', a kind byte and
** a length that fits in what is left) is taken whole; any other byte joins
** the current stray run, and the scan moves one byte on, so it finds the next
** record head again after any damage.
*/
#include "printstream.h"

#include <cstring>

namespace {

uint32_t ReadLe32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool IsPbmSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/* Skips whitespace and comments, then reads a decimal number of at most
** nine digits. */
bool ReadPbmNumber(const uint8_t *data, size_t size, size_t *pos, uint32_t *value)
{
    size_t p = *pos;
    for (;;) {
        while (p < size && IsPbmSpace(data[p]))
            p++;
        if (p < size && data[p] == '#') {
            while (p < size && data[p] != '\n')
                p++;
            continue;
        }
        break;
    }
    uint32_t v = 0;
    int digits = 0;
    while (p < size && data[p] >= '0' && data[p] <= '9' && digits < 9) {
        v = v * 10 + (data[p] - '0');
        p++;
        digits++;
    }
    if (digits == 0 || (p < size && data[p] >= '0' && data[p] <= '9'))
        return false;
    *pos = p;
    *value = v;
    return true;
}

/* The kinds a record head may carry. */
bool KnownKind(uint8_t kind)
{
    return kind >= PS_KIND_JOB_HEADER && kind <= PS_KIND_KEEPALIVE;
}

/* 1 when the n (< PS_RECORD_HEAD) bytes at p may still grow into a record
** head. */
bool HeadPrefix(const uint8_t *p, size_t n)
{
    static const uint8_t mark[3] = {0x1B, 'D', 'M'};
    for (size_t i = 0; i < n && i < 3; i++)
        if (p[i] != mark[i])
            return false;
    return n < 4 || KnownKind(p[3]);
}

void ScanStray(PsScanner *s, uint64_t at)
{
    if (s->strayRuns == 0 || s->strayEnd != at)
        s->strayRuns++;
    s->strayBytes++;
    s->strayEnd = at + 1;
}

void ScanRecord(PsScanner *s, uint8_t kind, uint64_t offset, const uint8_t *payload, uint32_t length)
{
    if (kind == PS_KIND_KEEPALIVE) {
        s->keepAlives++;
        return;
    }
    PsPage page;
    bool sound = false;
    if (kind == PS_KIND_PAGE) {
        sound = ps_ParsePbm(payload, length, &page) != 0;
        if (!sound)
            s->badPages++;
    }
    if (s->onRecord != nullptr)
        s->onRecord(s->context, PsRecord{kind, offset, length, payload}, sound ? &page : nullptr);
}

/* The record scan of ps_Parse over data[0 .. size), which starts at stream
** offset base. Unless final, it stops before a record or a head that is not
** yet whole. Returns the bytes taken. */
size_t ScanSome(PsScanner *s, const uint8_t *data, size_t size, uint64_t base, bool final)
{
    size_t pos = 0;
    while (pos < size) {
        size_t left = size - pos;
        if (left >= PS_RECORD_HEAD && data[pos] == 0x1B && data[pos + 1] == 'D' && data[pos + 2] == 'M' &&
            KnownKind(data[pos + 3])) {
            uint32_t length = ReadLe32(data + pos + 4);
            if (length <= left - PS_RECORD_HEAD) {
                ScanRecord(s, data[pos + 3], base + pos, data + pos + PS_RECORD_HEAD, length);
                pos += PS_RECORD_HEAD + length;
                continue;
            }
            if (!final)
                break;
        } else if (!final && left < PS_RECORD_HEAD && HeadPrefix(data + pos, left)) {
            break;
        }
        ScanStray(s, base + pos);
        pos++;
    }
    return pos;
}

} // namespace

void ps_ScanFeed(PsScanner *s, const uint8_t *data, size_t size)
{
    if (data == nullptr || size == 0)
        return;
    if (s->pending.empty()) {
        size_t taken = ScanSome(s, data, size, s->pendingOffset, false);
        s->pending.assign(data + taken, data + size);
        s->pendingOffset += taken;
        return;
    }
    s->pending.insert(s->pending.end(), data, data + size);
    size_t taken = ScanSome(s, s->pending.data(), s->pending.size(), s->pendingOffset, false);
    if (taken > 0) {
        s->pending.erase(s->pending.begin(), s->pending.begin() + static_cast<std::ptrdiff_t>(taken));
        s->pendingOffset += taken;
    }
    if (s->pending.empty())
        std::vector<uint8_t>().swap(s->pending); /* a whole page's bytes are not kept for nothing */
}

void ps_ScanFinish(PsScanner *s)
{
    size_t taken = ScanSome(s, s->pending.data(), s->pending.size(), s->pendingOffset, true);
    s->pendingOffset += taken;
    std::vector<uint8_t>().swap(s->pending);
}

int ps_ParsePbm(const uint8_t *data, size_t size, PsPage *page)
{
    *page = PsPage{};
    if (data == nullptr || size < 2 || data[0] != 'P' || data[1] != '4')
        return 0;
    size_t pos = 2;
    uint32_t width, height;
    if (!ReadPbmNumber(data, size, &pos, &width) || !ReadPbmNumber(data, size, &pos, &height))
        return 0;
    if (pos >= size || !IsPbmSpace(data[pos]) || width == 0 || height == 0)
        return 0;
    pos++;
    uint64_t rowBytes = (static_cast<uint64_t>(width) + 7) / 8;
    if (rowBytes * height != size - pos)
        return 0;
    page->width = width;
    page->height = height;
    page->rowBytes = static_cast<uint32_t>(rowBytes);
    page->bits = data + pos;
    page->pbm = data;
    page->pbmLength = static_cast<uint32_t>(size);
    return 1;
}

int ps_PagePixel(const PsPage &page, uint32_t x, uint32_t y)
{
    if (page.bits == nullptr || x >= page.width || y >= page.height)
        return 0;
    return (page.bits[static_cast<size_t>(y) * page.rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

int ps_Parse(const uint8_t *data, size_t size, PsStream *out)
{
    out->records.clear();
    out->pages.clear();
    out->strays.clear();
    out->keepAlives = 0;
    out->badPages = 0;
    if (data == nullptr)
        size = 0;
    size_t pos = 0;
    auto stray = [&](size_t at) {
        if (!out->strays.empty() && out->strays.back().offset + out->strays.back().length == at)
            out->strays.back().length++;
        else
            out->strays.push_back(PsStray{at, 1});
    };
    while (pos < size) {
        if (size - pos >= PS_RECORD_HEAD && data[pos] == 0x1B && data[pos + 1] == 'D' &&
            data[pos + 2] == 'M') {
            uint32_t length = ReadLe32(data + pos + 4);
            uint8_t kind = data[pos + 3];
            if (length <= size - pos - PS_RECORD_HEAD && kind >= PS_KIND_JOB_HEADER &&
                kind <= PS_KIND_KEEPALIVE) {
                const uint8_t *payload = data + pos + PS_RECORD_HEAD;
                if (kind == PS_KIND_KEEPALIVE) {
                    out->keepAlives++;
                } else {
                    out->records.push_back(PsRecord{kind, pos, length, payload});
                    if (kind == PS_KIND_PAGE) {
                        PsPage page;
                        if (ps_ParsePbm(payload, length, &page))
                            out->pages.push_back(page);
                        else
                            out->badPages++;
                    }
                }
                pos += PS_RECORD_HEAD + length;
                continue;
            }
        }
        stray(pos);
        pos++;
    }
    return out->strays.empty() && out->badPages == 0 ? 1 : 0;
}
