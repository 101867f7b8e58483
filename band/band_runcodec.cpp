/*
** band_runcodec.cpp: the bitmap run codec for 1-bit masks (large pen dots).
**
** A row is its run list: lengths in pixels alternating white, black, white,
** ..., starting with white and ending with black (a blank row is one white
** run over the padded width). The stream holds one record per row: a repeat
** of the previous row n times, a fresh run list, or a delta that moves each
** black run's start and end of the previous row by -7 to +7 pixels.
*/
#include <bit>
#include <cstring>

#include "bandint.h"
#include "bandplaylog.h"
#include "displaylist.h"
#include "path.h"

namespace {

/* First position at or after `from` whose bit is `value`, or `total`. */
uint32_t FindBit(const uint32_t *row, uint32_t from, uint32_t total, uint32_t value) {
    uint32_t pos = from;
    while (pos < total) {
        uint32_t word = row[pos >> 5];
        // Turning white into set bits lets one count of leading zeros serve both colours. The
        // leftmost pixel of a word is its top bit, so the mask below drops the pixels before `pos`
        // in the first word; later words start at bit 0 and are taken whole.
        if (!value) word = ~word;
        word &= 0xFFFFFFFFu >> (pos & 31);
        if (word != 0) {
            uint32_t found = (pos & ~31u) + static_cast<uint32_t>(std::countl_zero(word));
            // The search reads whole words, so a hit can lie past `total` when `total` ends inside
            // a word; it is then clipped to `total`, which callers take as "none".
            return found < total ? found : total;
        }
        pos = (pos & ~31u) + 32;
    }
    return total;
}

// A bounded byte writer that goes on counting after the buffer is full. Nothing is stored past
// `capacity`, yet `length` reaches the full size of the stream, so the encoder tests for overflow
// once, at its end.
struct Out {
    uint8_t *p;
    uint32_t capacity;
    uint32_t length;
    void byte(uint32_t v) {
        if (length < capacity) p[length] = static_cast<uint8_t>(v);
        length++;
    }
    void u16(uint32_t v) {
        byte(v & 0xFF);
        byte((v >> 8) & 0xFF);
    }
};

// Repeats of up to 14 fit the high nibble over a zero low nibble; high nibble 15 announces a count
// byte, and a zero there a 16-bit count, low byte first. Longer repeats are split: 70000 gives F0
// 00 FF FF for 65535, then F0 00 71 11 for the other 4465.
void PutRepeat(Out &o, uint32_t n) {
    while (n > 0) {
        uint32_t take = n > 0xFFFF ? 0xFFFF : n;
        if (take <= 14) {
            o.byte(take << 4);
        } else if (take <= 254) {
            o.byte(0xF0);
            o.byte(take);
        } else {
            o.byte(0xF0);
            o.byte(0x00);
            o.u16(take);
        }
        n -= take;
    }
}

/* A growable run array from the pool. */
struct RunArray {
    uint32_t *runs = nullptr;
    uint32_t capacity = 0;
    // The old runs are not copied, so the caller must split its row again from the start. The new
    // block is taken before the old one goes: on failure the old array is still held and release()
    // gives it back.
    bool grow(uint32_t atLeast) {
        uint32_t size = capacity == 0 ? 512 : capacity * 2;
        while (size < atLeast) size *= 2;
        uint32_t *fresh = static_cast<uint32_t *>(band_PlayAlloc(size * sizeof(uint32_t)));
        if (fresh == nullptr) return false;
        if (runs != nullptr) band_PlayFree(runs);
        runs = fresh;
        capacity = size;
        return true;
    }
    void release() {
        if (runs != nullptr) band_PlayFree(runs);
        runs = nullptr;
        capacity = 0;
    }
};

/* Black runs as cumulative [start, end) positions. */
struct BlackRuns {
    uint32_t *start = nullptr;
    uint32_t *end = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t *block = nullptr;
    bool reserve(uint32_t n) {
        // One block holds both arrays, `n` starts followed by `n` ends, so a single free returns
        // them. With `n` zero it still asks for two words, since a request of size 0 yields null.
        block = static_cast<uint32_t *>(band_PlayAlloc((n * 2 > 0 ? n * 2 : 2) * sizeof(uint32_t)));
        if (block == nullptr) return false;
        start = block;
        end = block + n;
        capacity = n;
        return true;
    }
    void release() {
        if (block != nullptr) band_PlayFree(block);
        block = nullptr;
    }
};

/* Draws black runs into a row of `words` words. 0 when a run passes the row. */
int DrawRuns(uint32_t *row, uint32_t words, const BlackRuns &list) {
    // Clearing first lets the runs be ORed in, in any order and even overlapping, which the delta
    // decoder does not rule out.
    std::memset(row, 0, words * sizeof(uint32_t));
    uint32_t limit = words * 32;
    for (uint32_t k = 0; k < list.count; k++) {
        uint32_t a = list.start[k], b = list.end[k];
        if (b > limit || a > b) return 0;
        // An empty run must be skipped here: with b at 0, `b - 1` would wrap to a huge pixel
        // number.
        if (a == b) continue;
        uint32_t last = b - 1;
        uint32_t wa = a >> 5, wb = last >> 5;
        // For the run 30 to 35 the last pixel is 34, so word 0 takes left mask 30 and word 1 right
        // mask 2. Within one word the two masks are intersected.
        uint32_t m1 = bandLeftEdgeMask[a & 31], m2 = bandRightEdgeMask[last & 31];
        if (wa == wb) {
            row[wa] |= m1 & m2;
        } else {
            row[wa] |= m1;
            for (uint32_t w = wa + 1; w < wb; w++) row[w] = 0xFFFFFFFFu;
            row[wb] |= m2;
        }
    }
    return 1;
}

} // namespace

// Looks in turn for the next pixel of the other colour; the distance is the run's length. A row
// that begins black gets a white run of 0 first, which keeps black runs at odd indexes: pixels 0
// to 2 black in 32 give 0, 3. Returns 0, with `*runCount` untouched, when the runs do not fit.
int scm_SplitRowRuns(const uint32_t *row, uint32_t rowBytes, uint32_t *runs, uint32_t *runCount,
                     uint32_t capacity) {
    uint32_t total = rowBytes * 8;
    uint32_t n = 0, pos = 0, color = 0;
    for (;;) {
        uint32_t next = FindBit(row, pos, total, color ^ 1);
        // White after the last black run is left out, so a row with ink has an even count. With n
        // still 0 the row is blank and its white run is kept, giving a count of 1.
        bool trailingWhite = next >= total && color == 0 && n > 0;
        if (!trailingWhite) {
            if (n == capacity) return 0;
            runs[n++] = next - pos;
        }
        if (next >= total) break;
        pos = next;
        color ^= 1;
    }
    *runCount = n;
    return 1;
}

// Codes the rows at their padded width, so the padding bits count as pixels. Returns 0 if memory
// runs out, a run is too long for 16 bits or the stream does not fit; in that last case
// `*streamLength` still tells the size it needs.
int scm_EncodeBitmapRuns(uint32_t width, uint32_t rows, const uint32_t *bitmap, uint8_t *output,
                         uint32_t outputLength, uint32_t *streamLength) {
    uint32_t words = (width + 31) / 32;
    uint32_t padded = words * 32;
    Out o{output, outputLength, 0};
    RunArray current;
    BlackRuns previous;
    /* the previous coded list: before the first row a blank row's */
    uint32_t prevRunCount = 1;
    // During a play ahead a failed allocation throws PlayRefused instead of returning null; blocks
    // held at that point stay in the log's live list until its reset(). Half the padded width is
    // enough for the black runs, as white pixels must separate them.
    if (!current.grow(512) || !previous.reserve(padded / 2 + 1)) {
        current.release();
        previous.release();
        *streamLength = 0;
        return 0;
    }
    bool encodable = true;
    uint32_t pending = 0;
    const uint32_t *prevRow = nullptr;
    for (uint32_t r = 0; r < rows && encodable; r++) {
        const uint32_t *row = bitmap + static_cast<size_t>(r) * words;
        bool same;
        if (prevRow == nullptr) {
            // The decoder starts from an empty run list, so blank rows at the top can be coded as
            // repeats of a row that was never sent.
            same = true;
            for (uint32_t w = 0; w < words && same; w++) same = row[w] == 0;
        } else {
            same = std::memcmp(row, prevRow, words * sizeof(uint32_t)) == 0;
        }
        prevRow = row;
        if (same) {
            pending++;
            continue;
        }
        uint32_t count = 0;
        while (!scm_SplitRowRuns(row, words * 4, current.runs, &count, current.capacity)) {
            if (!current.grow(current.capacity * 2)) {
                encodable = false;
                break;
            }
        }
        if (!encodable) break;
        if (pending > 0) {
            PutRepeat(o, pending);
            pending = 0;
        }
        /* cumulative black runs of this row */
        uint32_t blacks = count / 2;
        bool delta = count == prevRunCount && blacks > 0;
        uint32_t pos = 0;
        for (uint32_t k = 0; k < count; k++) {
            // Fails the whole bitmap, even where this row could have gone out as a delta.
            if (current.runs[k] > 0xFFFF) encodable = false;
            uint32_t next = pos + current.runs[k];
            if (k & 1) {
                uint32_t b = k / 2;
                if (delta) {
                    int64_t ds = static_cast<int64_t>(pos) - previous.start[b];
                    int64_t de = static_cast<int64_t>(next) - previous.end[b];
                    if (ds < -7 || ds > 7 || de < -7 || de > 7) delta = false;
                }
            }
            pos = next;
        }
        if (!encodable) break;
        if (delta) {
            pos = 0;
            for (uint32_t k = 0; k < count; k++) {
                uint32_t next = pos + current.runs[k];
                if (k & 1) {
                    uint32_t b = k / 2;
                    // Adding 8 maps moves of -7 to +7 onto 1 to 15, so neither nibble is 0 and the
                    // byte cannot be taken for a repeat (low nibble 0) or a fresh list (high
                    // nibble 0). A run 10 to 20 that becomes 12 to 19 gives 0xA7. Unsigned wrap in
                    // the differences is undone by the 8.
                    o.byte((pos - previous.start[b] + 8) << 4 | (next - previous.end[b] + 8));
                }
                pos = next;
            }
        } else {
            if (count <= 15) {
                o.byte(count);
            } else if (count <= 255) {
                o.byte(0);
                o.byte(count);
            } else {
                o.byte(0);
                o.byte(0);
                o.u16(count);
            }
            for (uint32_t k = 0; k < count; k++) {
                uint32_t length = current.runs[k];
                // 255 itself needs the long form, since 0xFF is the escape: 300 is written FF 2C
                // 01.
                if (length <= 254) {
                    o.byte(length);
                } else {
                    o.byte(0xFF);
                    o.u16(length);
                }
            }
        }
        // The positions may be replaced only now, as the delta bytes above were measured against
        // the old ones.
        pos = 0;
        for (uint32_t k = 0; k < count; k++) {
            uint32_t next = pos + current.runs[k];
            if (k & 1) {
                previous.start[k / 2] = pos;
                previous.end[k / 2] = next;
            }
            pos = next;
        }
        prevRunCount = count;
    }
    // Equal rows at the bottom have no later record to flush them.
    if (encodable && pending > 0) PutRepeat(o, pending);
    current.release();
    previous.release();
    *streamLength = o.length;
    return encodable && o.length <= outputLength;
}

// Writes rows `firstRow` to `lastRow`, counted from 1, with `firstRow` at the start of `output`.
// Earlier rows are decoded but not drawn, because later records build on them. An empty range
// succeeds without touching `output`; a stream that ends early or breaks a bound returns 0,
// perhaps with some rows already written.
int scm_DecodeBitmapRuns(uint32_t width, const uint8_t *stream, uint32_t streamLength, uint32_t *output,
                         uint32_t firstRow, uint32_t lastRow) {
    uint32_t words = (width + 31) / 32;
    uint32_t padded = words * 32;
    if (firstRow < 1 || lastRow < firstRow) return 1;
    BlackRuns list;
    if (!list.reserve(padded / 2 + 1)) return 0;
    uint32_t in = 0;
    uint32_t row = 1; /* the next row to produce */
    int ok = 1;
    // Each read is preceded by this test, so `in` never passes `streamLength` and the subtraction
    // cannot wrap.
    auto has = [&](uint32_t n) { return streamLength - in >= n; };
    auto get = [&]() { return static_cast<uint32_t>(stream[in++]); };
    auto get16 = [&]() {
        uint32_t v = stream[in] | static_cast<uint32_t>(stream[in + 1]) << 8;
        in += 2;
        return v;
    };
    auto emit = [&](uint32_t times) {
        // A repeat that runs past `lastRow` is cut there and is no error.
        for (uint32_t t = 0; t < times && row <= lastRow; t++, row++) {
            if (row < firstRow) continue;
            if (!DrawRuns(output + static_cast<size_t>(row - firstRow) * words, words, list)) return false;
        }
        return true;
    };
    uint32_t runCount = 1; /* the previous list: blank */
    while (row <= lastRow) {
        if (!has(1)) {
            ok = 0;
            break;
        }
        uint32_t first = stream[in];
        uint32_t high = first >> 4, low = first & 15;
        if (high != 0 && low == 0) { /* repeat */
            in++;
            uint32_t n = high;
            if (high == 15) {
                if (!has(1)) { ok = 0; break; }
                n = get();
                if (n == 0) {
                    if (!has(2)) { ok = 0; break; }
                    n = get16();
                }
            }
            if (!emit(n)) { ok = 0; break; }
        } else if (high == 0) { /* fresh */
            in++;
            uint32_t k = low;
            if (k == 0) {
                if (!has(1)) { ok = 0; break; }
                k = get();
                if (k == 0) {
                    if (!has(2)) { ok = 0; break; }
                    k = get16();
                }
            }
            uint32_t blacks = k / 2;
            // Checked before any run is stored, since the count comes from the stream and the
            // arrays have a fixed size.
            if (blacks > list.capacity) { ok = 0; break; }
            uint32_t pos = 0;
            bool good = true;
            for (uint32_t r = 0; r < k; r++) {
                if (!has(1)) { good = false; break; }
                uint32_t length = get();
                if (length == 0xFF) {
                    if (!has(2)) { good = false; break; }
                    length = get16();
                }
                uint32_t next = pos + length;
                if (next > padded) { good = false; break; }
                if (r & 1) {
                    list.start[r / 2] = pos;
                    list.end[r / 2] = next;
                }
                pos = next;
            }
            if (!good) { ok = 0; break; }
            list.count = blacks;
            runCount = k;
            if (!emit(1)) { ok = 0; break; }
        } else { /* delta */
            // No header is consumed here: the byte just examined is already the first run's move,
            // and one byte follows for each further run. A blank previous row has no runs to move,
            // so a delta after it is refused.
            if (!has(list.count) || list.count == 0) { ok = 0; break; }
            for (uint32_t b = 0; b < list.count; b++) {
                uint32_t d = get();
                int64_t s = static_cast<int64_t>(list.start[b]) + static_cast<int32_t>(d >> 4) - 8;
                int64_t e = static_cast<int64_t>(list.end[b]) + static_cast<int32_t>(d & 15) - 8;
                if (s < 0 || e < s || e > padded) {
                    ok = 0;
                    break;
                }
                // Moved in place, so the next delta starts from this row.
                list.start[b] = static_cast<uint32_t>(s);
                list.end[b] = static_cast<uint32_t>(e);
            }
            if (!ok) break;
            if (!emit(1)) { ok = 0; break; }
        }
    }
    (void)runCount;
    list.release();
    return ok;
}

// Returns a buffer the caller must give back with band_PlayFree, or null if the size is zero or
// too large, memory runs out or the stream is bad. It has one row more than the dot's height.
uint32_t *scm_UnpackBitmapRecord(const PenDot *dot) {
    uint32_t words = (dot->width + 31u) / 32u;
    uint64_t bytes = static_cast<uint64_t>(dot->height + 1u) * words * 4u;
    if (bytes == 0 || bytes > MEM_MAX_REQUEST) return nullptr;
    uint32_t *buffer = static_cast<uint32_t *>(band_PlayAlloc(static_cast<uint32_t>(bytes)));
    if (buffer == nullptr) return nullptr;
    // Decoded rows clear themselves; this is for the extra last row, which stays blank, and for a
    // dot of height 0, which is not decoded at all.
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    if (dot->height > 0 &&
        !scm_DecodeBitmapRuns(dot->width, reinterpret_cast<const uint8_t *>(dot->mask()), dot->maskBytes, buffer,
                              1, dot->height)) {
        band_PlayFree(buffer);
        return nullptr;
    }
    return buffer;
}
