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

#include "bandint.h"
#include "displaylist.h"

namespace {

struct Writer {
    uint8_t *out;
    uint32_t capacity;
    uint32_t pos;
    bool full;
};

/* Appends a run: control byte and data. */
void PutRun(Writer &w, uint8_t control, const uint8_t *data, uint32_t n) {
    if (w.full) return;
    if (static_cast<uint64_t>(w.pos) + 1 + n > w.capacity) {
        w.full = true;
        return;
    }
    w.out[w.pos++] = control;
    std::memcpy(w.out + w.pos, data, n);
    w.pos += n;
}

inline bool Small(uint32_t d) { return d < 16; }

/* A block of one repeated byte, as the run choice below codes it: repeat
** runs of 63, then a repeat of the rest when 3 or more remain, else a literal
** of the last one or two bytes. Blank bands are mostly such blocks. */
bool CodeUniformBlock(Writer &w, const uint8_t *b, uint32_t n) {
    if (std::memcmp(b, b + 1, n - 1) != 0) return false;
    uint32_t left = n;
    while (left >= 3) {
        uint32_t count = left < 63 ? left : 63;
        PutRun(w, static_cast<uint8_t>(0x80 + count), b, 1);
        left -= count;
    }
    if (left > 0) PutRun(w, static_cast<uint8_t>(left), b, left);
    return true;
}

/* Room past a block's last step: the run tests read up to four steps on,
** sixteen at a time. */
constexpr uint32_t STEP_PAD = 32;

/* Sixteen bytes as one value (the compiler's vector extension): bytewise
** arithmetic and comparisons, a comparison giving 0xFF or 0 a byte. */
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

inline Bytes16 Load16(const uint8_t *p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/* The first i in [from, limit) with stop[i] set, else limit: eight flags a
** word. */
uint32_t NextStop(const uint8_t *stop, uint32_t from, uint32_t limit) {
    uint32_t i = from;
    for (; i + 8 <= limit; i += 8) {
        uint64_t v;
        std::memcpy(&v, stop + i, sizeof v);
        if (v != 0) return i + static_cast<uint32_t>(__builtin_ctzll(v)) / 8;
    }
    for (; i < limit; i++)
        if (stop[i]) return i;
    return limit;
}

/* The first i in [from, limit) with b[i] != value, else limit: eight bytes
** a word (b has limit bytes at least). */
uint32_t RunEnd(const uint8_t *b, uint32_t from, uint32_t limit, uint8_t value) {
    const uint64_t splat = 0x0101010101010101ull * value;
    uint32_t i = from;
    for (; i + 8 <= limit; i += 8) {
        uint64_t v;
        std::memcpy(&v, b + i, sizeof v);
        v ^= splat;
        if (v != 0) return i + static_cast<uint32_t>(__builtin_ctzll(v)) / 8;
    }
    for (; i < limit; i++)
        if (b[i] != value) return i;
    return limit;
}

/* One block of n bytes (1 to 252).
**
** The steps D[i] = (b[i+1] - b[i] + 8) mod 256 are made first, padded past
** the last one with a step that is neither small nor 8, so that the run
** tests need no bounds: a repeat starts at j when D[j] and D[j+1] are 8 (3
** bytes of one value), a difference run when D[j+1 .. j+3] are small (the 5
** bytes it needs are there). stop[i] marks where a literal run gives way:
** D[i] small and a repeat or a difference run starting at i. Steps and stops
** are made sixteen at a time; literal runs are then found by scanning the
** stops eight at a time and copied from the block whole. */
void CodeBlock(Writer &w, const uint8_t *b, uint32_t n) {
    if (CodeUniformBlock(w, b, n)) return;
    alignas(16) uint8_t D[RASTER_BLOCK_BYTES + STEP_PAD];
    alignas(16) uint8_t stop[RASTER_BLOCK_BYTES + STEP_PAD];
    uint32_t i = 0;
    for (; i + 17 <= n; i += 16) {
        Bytes16 d = Load16(b + i + 1) - Load16(b + i) + 8;
        std::memcpy(D + i, &d, sizeof d);
    }
    for (; i + 1 < n; i++) D[i] = static_cast<uint8_t>(b[i + 1] - b[i] + 8);
    std::memset(D + (n - 1), 0xFF, sizeof D - (n - 1));
    for (i = 0; i < n; i += 16) {
        Bytes16 d0 = Load16(D + i), d1 = Load16(D + i + 1), d2 = Load16(D + i + 2), d3 = Load16(D + i + 3);
        Bytes16 repeat = (Bytes16)(d0 == 8) & (Bytes16)(d1 == 8);
        Bytes16 difference = (Bytes16)(d1 < 16) & (Bytes16)(d2 < 16) & (Bytes16)(d3 < 16);
        Bytes16 s = (Bytes16)(d0 < 16) & (repeat | difference);
        std::memcpy(stop + i, &s, sizeof s);
    }
    auto repeatAt = [&](uint32_t j) { return D[j] == 8 && D[j + 1] == 8; };
    auto differenceAt = [&](uint32_t j) { return Small(D[j + 1]) && Small(D[j + 2]) && Small(D[j + 3]); };

    enum Kind { CHOOSE, LITERAL, REPEAT, DIFFERENCE } kind = CHOOSE;
    i = 0;
    uint8_t data[64];
    while (i < n && !w.full) {
        if (kind == CHOOSE) {
            if (!Small(D[i])) kind = LITERAL; /* the last byte too: its step is the pad */
            else if (repeatAt(i)) kind = REPEAT;
            else if (differenceAt(i)) kind = DIFFERENCE;
            else kind = LITERAL;
        }
        if (kind == LITERAL) {
            uint32_t start = i;
            uint32_t limit = n - start < 63 ? n : start + 63;
            i = NextStop(stop, start + 1, limit);
            kind = i < limit ? (repeatAt(i) ? REPEAT : DIFFERENCE) : CHOOSE;
            PutRun(w, static_cast<uint8_t>(0x00 + (i - start)), b + start, i - start);
        } else if (kind == REPEAT) {
            /* b[i] .. b[i + 2] are one value; the run goes on while the
            ** next byte is the same, up to 63 */
            const uint8_t value = b[i];
            const uint32_t start = i;
            i = RunEnd(b, start + 3, n - start < 63 ? n : start + 63, value);
            PutRun(w, static_cast<uint8_t>(0x80 + (i - start)), &value, 1);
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
                if (!Small(D[i - 1]) || !Small(D[i])) break;
                data[count++] = static_cast<uint8_t>(D[i - 1] << 4 | D[i]);
                i += 2;
                if (count == 63) break;
            }
            PutRun(w, static_cast<uint8_t>(0x40 + count), data, count);
        }
    }
}

void PutU32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

/* Where the decoder's bytes go. Plain: byte k of the output at k. */
struct PlainSink {
    uint8_t *out;
    void literal(uint32_t at, const uint8_t *p, uint32_t n) { std::memcpy(out + at, p, n); }
    void repeat(uint32_t at, uint8_t v, uint32_t n) { std::memset(out + at, v, n); }
    void byte(uint32_t at, uint8_t v) { out[at] = v; }
    void progress(uint32_t) {}
};

/* Swapped: decoded as plain, and the bytes of every 32-bit word reversed as
** the output step turns a band into the strip's byte order, a few KiB behind
** the decode while they are still in the cache. Decoding never goes back, so
** a word once reversed is never written again; the words reached at the end
** (a last one filled in part too) are reversed last, as a swap after a plain
** decode leaves them. */
struct SwapSink : PlainSink {
    uint32_t turned; /* words reversed so far */
    void progress(uint32_t at) {
        if (at / 4 - turned >= 1024) turnTo(at / 4);
    }
    void turnTo(uint32_t words) {
        uint32_t *w = reinterpret_cast<uint32_t *>(out) + turned;
        band_SwapBandWords(w, w, words - turned);
        turned = words;
    }
    void end(uint32_t at) { turnTo((at + 3) / 4); }
};

/* The decoder: every read bounded by the stream, every write by the
** output length. */
template <typename Sink>
uint32_t Decode(Sink &sink, uint32_t outputLength, const uint8_t *stream, uint32_t streamLength) {
    if (stream == nullptr || streamLength < RASTER_HEADER_BYTES) return 0;
    uint32_t total = GetU32(stream);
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
            sink.literal(out, stream + in, take);
            out += take;
            in += n;
            break;
        }
        case 1: { /* difference: a start byte and n - 1 packed bytes */
            if (n == 0) break;
            if (in >= total) return out;
            uint8_t value = stream[in++];
            if (out < outputLength) sink.byte(out++, value);
            for (uint32_t k = 1; k < n && in < total; k++) {
                uint8_t packed = stream[in++];
                value = static_cast<uint8_t>(value + (packed >> 4) - 8);
                if (out < outputLength) sink.byte(out++, value);
                value = static_cast<uint8_t>(value + (packed & 15) - 8);
                if (out < outputLength) sink.byte(out++, value);
            }
            break;
        }
        case 2: { /* repeat */
            if (in >= total) return out;
            uint8_t value = stream[in++];
            uint32_t take = n < outputLength - out ? n : outputLength - out;
            sink.repeat(out, value, take);
            out += take;
            break;
        }
        default: /* no data */
            break;
        }
        sink.progress(out);
        if (out >= outputLength && in < total) return out;
    }
    return out;
}

} // namespace

uint32_t scm_CompressRaster(uint8_t *output, uint32_t capacity, const uint8_t *input, uint32_t length,
                            uint32_t channels) {
    if (length <= 14) return length;
    if (capacity < RASTER_HEADER_BYTES) return RASTER_NOT_CODED;
    Writer w{output, capacity, RASTER_HEADER_BYTES, false};
    for (uint32_t at = 0; at < length && !w.full; at += RASTER_BLOCK_BYTES) {
        uint32_t n = length - at < RASTER_BLOCK_BYTES ? length - at : RASTER_BLOCK_BYTES;
        CodeBlock(w, input + at, n);
    }
    if (w.full) return RASTER_NOT_CODED;
    PutU32(output, w.pos);
    PutU32(output + 4, length);
    output[8] = static_cast<uint8_t>(channels);
    output[9] = output[10] = output[11] = 0;
    return w.pos;
}

uint32_t scm_DecompressRaster(uint8_t *output, uint32_t outputLength, const uint8_t *stream,
                              uint32_t streamLength) {
    PlainSink sink{output};
    return Decode(sink, outputLength, stream, streamLength);
}

uint32_t scm_DecompressRasterSwapped(uint8_t *output, uint32_t outputLength, const uint8_t *stream,
                                     uint32_t streamLength) {
    SwapSink sink{{output}, 0};
    uint32_t out = Decode(sink, outputLength, stream, streamLength);
    sink.end(out);
    return out;
}
