/*
** optable.cpp: the operator table, opcode to handler.
**
** Every opcode without a handler of its own is accepted and ignored (after
** the order test of the byte loop).
*/
#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "path.h"

namespace {

// Turns a short list of opcode and handler pairs into a table indexed directly by opcode, so that
// finding a handler takes one array access and no search. BuildTable first gives every slot the
// ignore handler, then lays the listed pairs over it. Code elsewhere, such as the warning page,
// calls operators through the finished table.
struct OpBinding {
    uint8_t opcode;
    OperatorHandler handler;
};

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
    {0x69, clip_SetClipToPage},
    {0x6B, vec_SetCursor},
    {0x6C, vec_SetCursorRel},
    {0x84, vec_CloseSubPath},
    {0x85, vec_NewPath},
    {0x86, vec_PaintPath},
    {0x93, vec_BezierPath},
    {0x95, vec_BezierRelPath},
    {0x9B, vec_LinePath},
    {0x9D, vec_LineRelPath},
    {0xA0, vec_Rectangle},
    {0xA1, vec_RectanglePath},
};

constexpr std::array<OperatorHandler, OP_TABLE_SIZE> BuildTable() {
    std::array<OperatorHandler, OP_TABLE_SIZE> t{};
    // Must run before the bindings are laid in, or it would wipe them out. It also leaves no slot
    // null: 0x46, which has no row, keeps xl_IgnoreOperator.
    for (OperatorHandler &h : t) h = xl_IgnoreOperator;
    // The index is not checked, so OP_TABLE_SIZE must be greater than 0xB9, the highest opcode
    // bound above.
    for (const OpBinding &b : BINDINGS) t[b.opcode] = b.handler;
    return t;
}

}  // namespace

std::array<OperatorHandler, OP_TABLE_SIZE> opHandlerTable = BuildTable();
