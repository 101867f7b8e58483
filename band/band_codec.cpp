/*
** band_codec.cpp: the raster codec that keeps rendered bands and image
** strips small while a page is held in memory.
**
** Difference coder in blocks of 252 bytes: each block is cut into literal
** runs, repeat runs of one byte and difference runs whose steps from byte to
** byte fit in a nibble (-8 to +7), two steps to a byte. The choice between
** them looks at most four steps ahead. The stream is a 12-byte header (total
** length, uncoded length, channel count) and the runs.
**
** The coder stops as soon as a run would not fit the output area; the
** decoder bounds every read by the stream and every write by its buffer.
*/
#include <cstring>

#include "displaylist.h"

namespace {

struct Writer {
    uint8_t *out;
    uint32_t capacity;
    uint32_t pos;
    bool full;
};

/* Appends a run: control byte and data. */
void putRun(Writer &w, uint8_t control, const uint8_t *data, uint32_t n) {
    if (w.full) return;
    if (static_cast<uint64_t>(w.pos) + 1 + n > w.capacity) {
        w.full = true;
        return;
    }
    w.out[w.pos++] = control;
    std::memcpy(w.out + w.pos, data, n);
    w.pos += n;
}

inline bool small(uint32_t d) { return d < 16; }

/* A block of one repeated byte, as the run choice below codes it: repeat
** runs of 63, then a repeat of the rest when 3 or more remain, else a literal
** of the last one or two bytes. Blank bands are mostly such blocks. */
bool codeUniformBlock(Writer &w, const uint8_t *b, uint32_t n) {
    for (uint32_t i = 1; i < n; i++)
        if (b[i] != b[0]) return false;
    uint32_t left = n;
    while (left >= 3) {
        uint32_t count = left < 63 ? left : 63;
        putRun(w, static_cast<uint8_t>(0x80 + count), b, 1);
        left -= count;
    }
    if (left > 0) putRun(w, static_cast<uint8_t>(left), b, left);
    return true;
}

/* One block of n bytes (1 to 252). */
void codeBlock(Writer &w, const uint8_t *b, uint32_t n) {
    if (codeUniformBlock(w, b, n)) return;
    /* D[i] = (b[i+1] - b[i] + 8) mod 256 for i < n - 1 */
    uint32_t D[RASTER_BLOCK_BYTES];
    for (uint32_t i = 0; i + 1 < n; i++) D[i] = static_cast<uint8_t>(b[i + 1] - b[i] + 8);
    auto repeatAt = [&](uint32_t j) { return j + 3 <= n && D[j] == 8 && D[j + 1] == 8; };
    auto differenceAt = [&](uint32_t j) { return j + 5 <= n && small(D[j + 1]) && small(D[j + 2]) && small(D[j + 3]); };

    enum Kind { CHOOSE, LITERAL, REPEAT, DIFFERENCE } kind = CHOOSE;
    uint32_t i = 0;
    uint8_t data[64];
    while (i < n && !w.full) {
        if (kind == CHOOSE) {
            if (i == n - 1 || !small(D[i])) kind = LITERAL;
            else if (repeatAt(i)) kind = REPEAT;
            else if (differenceAt(i)) kind = DIFFERENCE;
            else kind = LITERAL;
        }
        if (kind == LITERAL) {
            uint32_t count = 0;
            data[count++] = b[i++];
            kind = CHOOSE;
            while (i < n && count < 63) {
                bool rep = repeatAt(i), diff = differenceAt(i);
                if ((rep || diff) && small(D[i])) {
                    kind = rep ? REPEAT : DIFFERENCE;
                    break;
                }
                data[count++] = b[i++];
            }
            putRun(w, static_cast<uint8_t>(0x00 + count), data, count);
        } else if (kind == REPEAT) {
            uint8_t value = b[i];
            uint32_t count = 3;
            i += 3;
            while (i < n && count < 63 && D[i - 1] == 8) {
                count++;
                i++;
            }
            putRun(w, static_cast<uint8_t>(0x80 + count), &value, 1);
            kind = CHOOSE;
        } else {
            uint32_t count = 3;
            data[0] = b[i];
            data[1] = static_cast<uint8_t>(D[i] << 4 | D[i + 1]);
            data[2] = static_cast<uint8_t>(D[i + 2] << 4 | D[i + 3]);
            i += 5;
            kind = CHOOSE;
            while (i + 1 < n) {
                if (repeatAt(i)) {
                    kind = REPEAT;
                    break;
                }
                if (!small(D[i - 1]) || !small(D[i])) break;
                data[count++] = static_cast<uint8_t>(D[i - 1] << 4 | D[i]);
                i += 2;
                if (count == 63) break;
            }
            putRun(w, static_cast<uint8_t>(0x40 + count), data, count);
        }
    }
}

void putU32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getU32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

uint32_t scm_CompressRaster(uint8_t *output, uint32_t capacity, const uint8_t *input, uint32_t length,
                            uint32_t channels) {
    if (length <= 14) return length;
    if (capacity < RASTER_HEADER_BYTES) return RASTER_NOT_CODED;
    Writer w{output, capacity, RASTER_HEADER_BYTES, false};
    for (uint32_t at = 0; at < length && !w.full; at += RASTER_BLOCK_BYTES) {
        uint32_t n = length - at < RASTER_BLOCK_BYTES ? length - at : RASTER_BLOCK_BYTES;
        codeBlock(w, input + at, n);
    }
    if (w.full) return RASTER_NOT_CODED;
    putU32(output, w.pos);
    putU32(output + 4, length);
    output[8] = static_cast<uint8_t>(channels);
    output[9] = output[10] = output[11] = 0;
    return w.pos;
}

uint32_t scm_DecompressRaster(uint8_t *output, uint32_t outputLength, const uint8_t *stream,
                              uint32_t streamLength) {
    if (stream == nullptr || streamLength < RASTER_HEADER_BYTES) return 0;
    uint32_t total = getU32(stream);
    if (total > streamLength) total = streamLength;
    uint32_t in = RASTER_HEADER_BYTES, out = 0;
    while (in < total) {
        uint8_t control = stream[in++];
        uint32_t n = control & 0x3F;
        switch (control >> 6) {
        case 0: { /* literal */
            uint32_t take = n;
            if (take > total - in) take = total - in;
            if (take > outputLength - out) take = outputLength - out;
            std::memcpy(output + out, stream + in, take);
            out += take;
            in += n;
            break;
        }
        case 1: { /* difference: a start byte and n - 1 packed bytes */
            if (n == 0) break;
            if (in >= total) return out;
            uint8_t value = stream[in++];
            if (out < outputLength) output[out++] = value;
            for (uint32_t k = 1; k < n && in < total; k++) {
                uint8_t packed = stream[in++];
                value = static_cast<uint8_t>(value + (packed >> 4) - 8);
                if (out < outputLength) output[out++] = value;
                value = static_cast<uint8_t>(value + (packed & 15) - 8);
                if (out < outputLength) output[out++] = value;
            }
            break;
        }
        case 2: { /* repeat */
            if (in >= total) return out;
            uint8_t value = stream[in++];
            uint32_t take = n < outputLength - out ? n : outputLength - out;
            std::memset(output + out, value, take);
            out += take;
            break;
        }
        default: /* no data */
            break;
        }
        if (out >= outputLength && in < total) return out;
    }
    return out;
}
