/*
** optable.cpp: the operator table, opcode to handler.
**
** Every opcode without a handler of its own is accepted and ignored (after
** the order test of the byte loop).
*/
#include "control.h"
#include "gstate.h"
#include "image.h"
#include "job.h"
#include "kernel.h"
#include "font.h"
#include "path.h"

namespace {

// Pairs an operator byte with its handler. The rows are read only while the table is being built;
// the byte loop indexes the finished table directly.
struct OpBinding {
    uint8_t opcode;
    // Takes no arguments: a handler finds its attributes in attrList, attrCount of them. Returning
    // 0 ends the byte loop; any other value lets it empty the list and read on.
    OperatorHandler handler;
};

// Row order is free, but for a repeated opcode the later row wins. A row takes effect only if
// opClassTable classes its byte as an operator, since the loop tests the class first. The loop
// also tests 0x42 and 0x44 by number after their handlers return.
constexpr OpBinding BINDINGS[] = {
    {0x41, job_BeginSession},
    {0x42, job_EndSession},
    {0x43, job_BeginPage},
    {0x44, job_EndPage},
    {0x48, job_OpenDataSource},
    {0x49, job_CloseDataSource},
    {0x5B, stream_BeginStream},
    {0x5C, stream_ReadStream},
    {0x5D, stream_EndStream},
    {0x5E, stream_ExecStream},
    {0x5F, stream_RemoveStream},
    {0x4F, font_BeginFontHeader},
    {0x50, font_ReadFontHeader},
    {0x51, font_EndFontHeader},
    {0x52, font_BeginChar},
    {0x53, font_ReadChar},
    {0x54, font_EndChar},
    {0x55, font_RemoveFont},
    {0x47, gs_Comment},
    {0x56, gs_SetCharAttributes},
    {0x60, gs_PopGS},
    {0x61, gs_PushGS},
    {0x63, gs_SetBrushSource},
    {0x64, gs_SetCharAngle},
    {0x65, gs_SetCharScale},
    {0x66, gs_SetCharShear},
    {0x62, clip_SetClipReplace},
    {0x67, clip_SetClipIntersect},
    {0x68, clip_SetClipRectangle},
    {0x69, clip_SetClipToPage},
    {0x6A, gs_SetColorSpace},
    {0x6B, vec_SetCursor},
    {0x6C, vec_SetCursorRel},
    {0x6D, gs_SetHalftoneMethod},
    {0x6E, gs_SetFillMode},
    {0x6F, font_SetFont},
    {0x70, gs_SetLineDash},
    {0x71, gs_SetLineCap},
    {0x72, gs_SetLineJoin},
    {0x73, gs_SetMiterLimit},
    {0x74, job_SetPageDefaultCTM},
    {0x75, job_SetPageOrigin},
    {0x76, job_SetPageRotation},
    {0x77, job_SetPageScale},
    {0x78, gs_SetPaintTxMode},
    {0x79, gs_SetPenSource},
    {0x7A, gs_SetPenWidth},
    {0x7B, gs_SetROP},
    {0x7C, gs_SetSourceTxMode},
    {0x7D, gs_SetCharBoldValue},
    {0x7F, gs_SetClipMode},
    {0x80, clip_SetPathToClip},
    {0x81, gs_SetCharSubMode},
    {0x84, vec_CloseSubPath},
    {0x85, vec_NewPath},
    {0x86, vec_PaintPath},
    {0x91, vec_ArcPath},
    {0x93, vec_BezierPath},
    {0x95, vec_BezierRelPath},
    {0x96, vec_Chord},
    {0x97, vec_ChordPath},
    {0x98, vec_Ellipse},
    {0x99, vec_EllipsePath},
    {0x9B, vec_LinePath},
    {0x9D, vec_LineRelPath},
    {0x9E, vec_Pie},
    {0x9F, vec_PiePath},
    {0xA0, vec_Rectangle},
    {0xA1, vec_RectanglePath},
    {0xA2, vec_RoundRectangle},
    {0xA3, vec_RoundRectanglePath},
    {0xA8, txt_Text},
    {0xA9, txt_TextPath},
    {0xB0, img_BeginImage},
    {0xB1, img_ReadImage},
    {0xB2, img_EndImage},
    {0xB3, pat_BeginRastPattern},
    {0xB4, pat_ReadRastPattern},
    {0xB5, pat_EndRastPattern},
    {0xB6, scan_BeginScan},
    {0xB8, scan_EndScan},
    {0xB9, scan_ScanLineRel},
};

constexpr std::array<OperatorHandler, OP_TABLE_SIZE> BuildTable() {
    std::array<OperatorHandler, OP_TABLE_SIZE> t{};
    // Leaves no null entry, because the loop calls through the table without a test. 0x57, for
    // instance, has no row and keeps this handler, whose result of 1 continues the job.
    for (OperatorHandler &h : t) h = xl_IgnoreOperator;
    // The index is not checked, so opcodes must stay below OP_TABLE_SIZE (192, or 0xC0); the
    // highest row is 0xB9, or 185.
    for (const OpBinding &b : BINDINGS) t[b.opcode] = b.handler;
    return t;
}

}  // namespace

std::array<OperatorHandler, OP_TABLE_SIZE> opHandlerTable = BuildTable();
