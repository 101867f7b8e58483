/*
** sinks.cpp: the three slots through which clipped pieces leave the
** clipping code, and their painting members, which record display-list
** commands through the emitters.
**
** A painting member fails (InsufficientMemory) exactly when the emitter it
** called was refused a display-list block; a shortage recorded earlier on
** the page is kept for EndPage but does not fail this operation.
*/
#include "displaylist.h"
#include "job.h"
#include "path.h"
#include "strokeint.h"
#include "vecint.h"

TrapezoidSinkFn trapezoidSink = fill_EmitTrapezoid;
RectRecordSinkFn rectRecordSink = fill_EmitRectRecord;
BoxSinkFn boxSink = fill_EmitBox;
int32_t paintMode = PM_FILL_ONLY;
int32_t strokeRecording = 0;
ClipRegion *curClipRegion = nullptr;



void vec_CloseRunsOfRows(Fixed y0, Fixed y1) {
    auto band = [](Fixed y) {
        const int32_t row = y >> 16;
        const int32_t b = row < 0 ? 0 : row / BAND_LINES;
        return static_cast<uint32_t>(b >= MAX_BANDS ? MAX_BANDS - 1 : b);
    };
    const uint32_t first = band(y0 < y1 ? y0 : y1), last = band(y0 < y1 ? y1 : y0);
    vec_CloseBandRuns(first, last);
}

int fill_EmitTrapezoid(int32_t yTop, int32_t yBottom, Trapezoid *t) {
    if (strokeRecording) return vec_RecordStrokeTrapezoid(yTop, yBottom, t);
    return vec_Recorded([&] { scm_EmitTrapezoidRun(t, yTop, yBottom); });
}

int fill_EmitBox(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    const int ok = vec_Recorded([&] { scm_EmitBox(x0, y0, x1, y1); });
    if (ok) vec_CloseRunsOfRows(y0, y1);
    return ok;
}

int fill_EmitRectRecord(const RectRecord *piece) {
    if (strokeRecording) return vec_RecordStrokeRect(piece);
    if (emitMode == EMIT_FILL) {
        const int ok = vec_Recorded([&] { scm_EmitRectangle(piece->x0, piece->y0, piece->x1, piece->y1); });
        if (ok) vec_CloseRunsOfRows(piece->y0, piece->y1);
        return ok;
    }
    Trapezoid line{piece->x0, piece->x0, piece->x1, piece->x1, piece->slope, piece->slope, 0, 0};
    line.boundLeft = piece->x0 < piece->x1 ? piece->x0 : piece->x1;
    line.boundRight = piece->x0 < piece->x1 ? piece->x1 : piece->x0;
    return clip_TrapezoidToPath(piece->y0, piece->y1, &line);
}
