/*
** printstream.h: reading the stand-in formatter's printer stream back.
**
** The stand-in formatter frames everything it sends to the printer as
** records: ESC 'D' 'M' <kind> <payload length, 32-bit little-endian>
** <payload>. Kinds: 1 job header, 2 job tail, 3 page (a binary PBM image of
** the strip bits), 4 keep-alive (the renderer's own command 1B 44 4D 04 00 00
** 00 00 is such a record with no payload). This reader splits a stream into
** its records, skips keep-alive commands, reports every run of bytes that is
** not a record, and takes the pages' images apart.
*/
#ifndef XL_HOST_PRINTSTREAM_H
#define XL_HOST_PRINTSTREAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

enum : uint8_t {
    PS_KIND_JOB_HEADER = 1,
    PS_KIND_JOB_TAIL = 2,
    PS_KIND_PAGE = 3,
    PS_KIND_KEEPALIVE = 4,
};
constexpr size_t PS_RECORD_HEAD = 8;
constexpr uint8_t PS_KEEPALIVE[8] = {0x1B, 0x44, 0x4D, 0x04, 0x00, 0x00, 0x00, 0x00};

/* One record; payload points into the stream read. */
struct PsRecord {
    uint8_t kind;
    uint64_t offset;        /* of the record's first byte */
    uint32_t length;        /* payload bytes */
    const uint8_t *payload;
};

/* A run of bytes that is not a record. */
struct PsStray {
    uint64_t offset;
    uint64_t length;
};

/* A page image: width x height bits, rows of rowBytes, 1 = ink, the
** left-most pixel in the most significant bit. */
struct PsPage {
    uint32_t width;
    uint32_t height;
    uint32_t rowBytes;
    const uint8_t *bits;    /* into the stream read */
    const uint8_t *pbm;     /* the whole PBM payload */
    uint32_t pbmLength;
};

struct PsStream {
    std::vector<PsRecord> records; /* every record but the keep-alives, in order */
    std::vector<PsPage> pages;     /* the page records whose image is sound */
    std::vector<PsStray> strays;
    uint32_t keepAlives;
    uint32_t badPages;             /* page records whose payload is no sound PBM */
};

/* Splits data[0 .. size) into out. Returns 1 when the stream is records and
** nothing else (no stray bytes, no bad page), else 0; out is filled either
** way. The pointers in out point into data. */
int ps_Parse(const uint8_t *data, size_t size, PsStream *out);

/* The incremental form of ps_Parse, for a stream that is still being
** written: fed the stream in pieces of any size, it finds the same records,
** pages, keep-alives and stray bytes as ps_Parse of the whole, handing each
** record on as soon as its last byte has arrived. It keeps only the bytes
** of a record not yet complete (or of a head not yet whole). */
struct PsScanner {
    /* Called for every record but the keep-alives; page is the record's
    ** image when it is a page record with a sound PBM, else null. The
    ** payload and the page point into memory that is only good during the
    ** call. */
    void (*onRecord)(void *context, const PsRecord &record, const PsPage *page) = nullptr;
    void *context = nullptr;
    uint32_t keepAlives = 0;
    uint32_t badPages = 0;
    uint64_t strayBytes = 0;
    uint64_t strayRuns = 0;
    /* internal */
    std::vector<uint8_t> pending; /* bytes from pendingOffset on, not yet taken */
    uint64_t pendingOffset = 0;
    uint64_t strayEnd = 0;        /* one past the last stray byte */
};

/* Takes the next size bytes of the stream. */
void ps_ScanFeed(PsScanner *scanner, const uint8_t *data, size_t size);
/* The stream has ended: what is still kept is taken as ps_Parse takes the
** end of a stream (a record cut short is stray bytes). */
void ps_ScanFinish(PsScanner *scanner);

/* Reads a binary PBM image ("P4", width, height, one whitespace byte, the
** rows). Returns 1 when it is sound and its rows are all there. */
int ps_ParsePbm(const uint8_t *data, size_t size, PsPage *page);

/* 1 when the pixel is ink; 0 for white or outside the image. */
int ps_PagePixel(const PsPage &page, uint32_t x, uint32_t y);

#endif
