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

uint32_t readLe32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool isPbmSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/* Skips whitespace and comments, then reads a decimal number of at most
** nine digits. */
bool readPbmNumber(const uint8_t *data, size_t size, size_t *pos, uint32_t *value)
{
    size_t p = *pos;
    for (;;) {
        while (p < size && isPbmSpace(data[p]))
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

} // namespace

int ps_ParsePbm(const uint8_t *data, size_t size, PsPage *page)
{
    *page = PsPage{};
    if (data == nullptr || size < 2 || data[0] != 'P' || data[1] != '4')
        return 0;
    size_t pos = 2;
    uint32_t width, height;
    if (!readPbmNumber(data, size, &pos, &width) || !readPbmNumber(data, size, &pos, &height))
        return 0;
    if (pos >= size || !isPbmSpace(data[pos]) || width == 0 || height == 0)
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
            uint32_t length = readLe32(data + pos + 4);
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
