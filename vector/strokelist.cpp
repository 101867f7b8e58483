/*
** strokelist.cpp: the deferred stroke list, through which a stroke walked
** together with its fill is recorded and then replayed after the fill, so
** that the stroke lies above the fill in every band; and the stroke
** module's job start-up.
**
** The list is a chain of pool chunks of 2560 words; an entry is a command
** word with its operands and may run on into the next chunk. An entry is
** counted only once all its words are in, and a refused chunk stops the
** recording, so the replay reads whole entries only. Trapezoids go into
** DL_TRAPS runs of at most 4093 records.
*/
#include <cstring>

#include "displaylist.h"
#include "strokeint.h"
#include "vecint.h"

namespace {

constexpr uint32_t CHUNK_DATA_WORDS = 2560;
constexpr uint32_t RUN_RECORDS_MAX = 4093;

struct StrokeChunk {
    uint32_t zero;
    StrokeChunk *next;
    uint32_t size;  /* words of the chunk, its header included */
    uint32_t data[CHUNK_DATA_WORDS];
};

struct StrokeList {
    StrokeChunk *head, *last;
    uint32_t *writePos;
    uint32_t freeWords;
    uint32_t pieceCount;     /* whole entries recorded */
    uint32_t *runHeader;     /* the open DL_TRAPS run's command word */
    uint32_t runRecords;
    int32_t runOpen;
    int32_t failed;          /* a chunk was refused: nothing more is taken */
};
StrokeList list{};

int ChainChunk() {
    StrokeChunk *c = static_cast<StrokeChunk *>(mem_Alloc(sizeof(StrokeChunk)));
    if (!c) {
        pageMemFailed = 1;
        list.failed = 1;
        return 0;
    }
    c->zero = 0;
    c->next = nullptr;
    c->size = CHUNK_DATA_WORDS + 6;
    if (list.last) list.last->next = c;
    else list.head = c;
    list.last = c;
    list.writePos = c->data;
    list.freeWords = CHUNK_DATA_WORDS;
    return 1;
}

/* Appends n words; *first (when asked) is where the first went. */
int Append(const uint32_t *words, uint32_t n, uint32_t **first) {
    if (list.failed || !list.head) return 0;
    for (uint32_t i = 0; i < n; i++) {
        if (list.freeWords == 0 && !ChainChunk()) return 0;
        if (i == 0 && first) *first = list.writePos;
        *list.writePos++ = words[i];
        list.freeWords--;
    }
    return 1;
}

/* Reads the list's words in order across its chunks. */
struct ListReader {
    const StrokeChunk *chunk;
    uint32_t index;
    uint32_t Next() {
        if (!chunk) return 0;
        if (index == CHUNK_DATA_WORDS) {
            chunk = chunk->next;
            index = 0;
            if (!chunk) return 0;
        }
        return chunk->data[index++];
    }
};

Fixed Whole(int32_t v) { return static_cast<Fixed>(static_cast<uint32_t>(v) << 16); }

}  // namespace

void vec_InitStroke(void) {
    list = StrokeList{};
    strokeRecording = 0;
    vec_ForgetPenDots();
    strokeState = StrokeState{};
    strokeState.miterLimitUsed = -1;
    vec_MarkPenChanged();
}

int vec_NewStrokeChunk(void) {
    vec_FreeStrokeList();
    return ChainChunk();
}

int vec_RecordStroke(const uint32_t *words, uint32_t n) {
    if (!Append(words, n, nullptr)) return 0;
    list.pieceCount++;
    list.runOpen = 0;
    return 1;
}

int vec_RecordStrokeTrapezoid(int32_t yTop, int32_t yBottom, const Trapezoid *t) {
    const uint32_t record[3] = {dl_PackPoint(t->xLeftTop >> 16, t->xRightTop >> 16),
                                dl_PackPoint(t->xLeftBottom >> 16, t->xRightBottom >> 16),
                                dl_PackPoint(yTop >> 16, yBottom >> 16)};
    if (list.runOpen && list.runRecords < RUN_RECORDS_MAX) {
        if (!Append(record, 3, nullptr)) return 0;
        (*list.runHeader)++;
        list.runRecords++;
        return 1;
    }
    const uint32_t words[4] = {0x09000001u, record[0], record[1], record[2]};
    uint32_t *header = nullptr;
    if (!Append(words, 4, &header)) return 0;
    list.pieceCount++;
    list.runHeader = header;
    list.runRecords = 1;
    list.runOpen = 1;
    return 1;
}

int vec_RecordStrokeRect(const RectRecord *piece) {
    const uint32_t words[3] = {0x08000000u, dl_PackFixedPoint(piece->x0, piece->y0),
                               dl_PackFixedPoint(piece->x1, piece->y1)};
    return vec_RecordStroke(words, 3);
}

int fill_RecordBox(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    const uint32_t words[3] = {0x07000000u, dl_PackFixedPoint(x0, y0), dl_PackFixedPoint(x1, y1)};
    return vec_RecordStroke(words, 3);
}

void vec_ReplayStrokeList(void) {
    ListReader r{list.head, 0};
    bool afterTraps = false;
    for (uint32_t i = 0; i < list.pieceCount; i++) {
        const uint32_t word = r.Next();
        const uint32_t code = dl_Code(word);
        if (code == DL_PEN_DOT) {
            const Fixed x0 = static_cast<Fixed>(r.Next()), y0 = static_cast<Fixed>(r.Next());
            const Fixed x1 = static_cast<Fixed>(r.Next()), y1 = static_cast<Fixed>(r.Next());
            const uint64_t lo = r.Next(), hi = r.Next();
            const PenDot *dot = reinterpret_cast<const PenDot *>(static_cast<uintptr_t>(hi << 32 | lo));
            emitMode = EMIT_PEN_DOT;
            scm_EmitBitmap(x0, y0, x1, y1, dot);
            emitMode = EMIT_FILL;
        } else if (code == DL_BOX || code == DL_RECT) {
            const uint32_t a = r.Next(), b = r.Next();
            const Fixed x0 = Whole(dl_PointX(a)), y0 = Whole(dl_PointY(a));
            const Fixed x1 = Whole(dl_PointX(b)), y1 = Whole(dl_PointY(b));
            if (afterTraps) vec_CloseRunsOfRows(y0, y1);
            if (code == DL_BOX) scm_EmitBox(x0, y0, x1, y1);
            else scm_EmitRectangle(x0, y0, x1, y1);
        } else if (code == DL_TRAPS) {
            const uint32_t n = dl_Operand(word);
            emitMode = EMIT_FILL;
            for (uint32_t k = 0; k < n; k++) {
                const uint32_t top = r.Next(), bottom = r.Next(), rows = r.Next();
                Trapezoid t;
                t.xLeftTop = Whole(dl_PointX(top));
                t.xRightTop = Whole(dl_PointY(top));
                t.xLeftBottom = Whole(dl_PointX(bottom));
                t.xRightBottom = Whole(dl_PointY(bottom));
                const Fixed yTop = Whole(dl_PointX(rows)), yBottom = Whole(dl_PointY(rows));
                const int64_t h = static_cast<int64_t>(yBottom) - yTop;
                t.slopeLeft = h == 0 ? 0 : vec_DivSat(static_cast<int64_t>(t.xLeftBottom) - t.xLeftTop, h);
                t.slopeRight = h == 0 ? 0 : vec_DivSat(static_cast<int64_t>(t.xRightBottom) - t.xRightTop, h);
                t.boundLeft = t.xLeftTop < t.xLeftBottom ? t.xLeftTop : t.xLeftBottom;
                t.boundRight = t.xRightTop > t.xRightBottom ? t.xRightTop : t.xRightBottom;
                scm_EmitTrapezoidRun(&t, yTop, yBottom);
            }
            afterTraps = true;
        } else if (code == DL_TRAPEZOID) {
            Fixed v[6];
            for (Fixed &x : v) x = static_cast<Fixed>(r.Next());
            scm_EmitTrapezoid(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (code == DL_TRIANGLE) {
            const uint32_t a = r.Next(), b = r.Next(), c = r.Next();
            scm_EmitTriangle(Whole(dl_PointX(a)), Whole(dl_PointY(a)), Whole(dl_PointX(b)), Whole(dl_PointY(b)),
                             Whole(dl_PointX(c)), Whole(dl_PointY(c)));
        } else {
            break;
        }
    }
    vec_FreeStrokeList();
}

void vec_FreeStrokeList(void) {
    for (StrokeChunk *c = list.head; c;) {
        StrokeChunk *next = c->next;
        mem_Free(c);
        c = next;
    }
    list = StrokeList{};
}

/* Test seam: entries recorded in the list. */
uint32_t vec_StrokePieceCount(void) { return list.pieceCount; }
