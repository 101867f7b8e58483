/*
** fmt_entry.cpp: the ten entry points the renderer looks up, with C linkage.
**
** Each returns 1 for success (ZGetLastError: 0 while no call has failed).
** Every argument combination is answered, none trusted: a call out of order
** or with sizes out of bounds fails with 0 and changes nothing.
*/
#include <cstring>

#include "fmt_record.h"
#include "fmt_state.h"

namespace {

#if FMT_RECORDING
RecCall NewCall(int function, const char *name)
{
    RecCall call;
    memset(&call, 0, sizeof call);
    call.function = function;
    strncpy(call.name, name, sizeof call.name - 1);
    call.outputResult = -1;
    return call;
}

uint16_t NoteSimple(int function, const char *name, uint16_t result)
{
    RecCall call = NewCall(function, name);
    call.result = result;
    call.outputResult = fmtState.lastOutputResult;
    rec_Note(&call, nullptr, 0, nullptr);
    return result;
}
#define NOTE_SIMPLE(fn, name, result) NoteSimple(fn, name, result)
#else
#define NOTE_SIMPLE(fn, name, result) (result)
#endif

/* Runs the call's work and answers its result, unless a test forced the
** entry point: then the forced value is the answer, and a value other than 1
** skips the work, as a failing formatter would do nothing. */
#if FMT_RECORDING
template <typename Work>
uint16_t Forcible(int function, Work work)
{
    uint16_t forced = 0;
    if (rec_Forced(function, &forced)) {
        if (forced == 1)
            work();
        return forced;
    }
    return work();
}
#define FORCIBLE(fn, work) Forcible(fn, work)
#else
#define FORCIBLE(fn, work) (work)()
#endif

} // namespace

FMT_EXPORT uint16_t ZStartJob(void)
{
    fmtState.lastOutputResult = -1;
    const uint16_t result = FORCIBLE(REC_ZSTARTJOB, [] { return static_cast<uint16_t>(fmt_StartJob()); });
    return NOTE_SIMPLE(REC_ZSTARTJOB, "ZStartJob", result);
}

FMT_EXPORT uint16_t ZStartDoc(FormatterOutputFn output, const uint8_t *jobBlock)
{
    fmtState.lastOutputResult = -1;
    const uint16_t result = FORCIBLE(REC_ZSTARTDOC, [&] {
        return static_cast<uint16_t>(fmt_StartDoc(output, jobBlock));
    });
#if FMT_RECORDING
    RecCall call = NewCall(REC_ZSTARTDOC, "ZStartDoc");
    call.result = result;
    call.outputResult = fmtState.lastOutputResult;
    call.outputGiven = output != nullptr;
    call.jobBlockGiven = jobBlock != nullptr;
    rec_Note(&call, nullptr, 0, jobBlock);
#endif
    return result;
}

FMT_EXPORT uint16_t ZStartPage(uint32_t width, uint16_t length, uint8_t paper, uint8_t media,
                               uint8_t arg5, uint8_t arg6, const uint8_t *doubling, uint16_t copies,
                               uint16_t arg9, uint16_t arg10)
{
    (void)paper; (void)media; (void)arg5; (void)arg6; (void)copies; (void)arg9; (void)arg10;
    fmtState.lastOutputResult = -1;
    int8_t level = 0;
    int32_t levelKnown = 0;
    int32_t doubled = fmt_IsDoubled(doubling, &level, &levelKnown);
    const uint16_t result = FORCIBLE(REC_ZSTARTPAGE, [&]() -> uint16_t {
        if (!fmtState.docOpen) {
            fmtState.lastError = FMT_ERR_NO_DOCUMENT;
            fmt_DropPage();
            return 0;
        }
        return static_cast<uint16_t>(fmt_BeginPage(width, length, doubled));
    });
#if FMT_RECORDING
    RecCall call = NewCall(REC_ZSTARTPAGE, "ZStartPage");
    call.result = result;
    call.width = width;
    call.length = length;
    call.paper = paper;
    call.media = media;
    call.arg5 = arg5;
    call.arg6 = arg6;
    call.copies = copies;
    call.arg9 = arg9;
    call.arg10 = arg10;
    call.doublingGiven = doubling != nullptr;
    call.doublingValue = doubling != nullptr ? *doubling : 0;
    call.doublingLevel = level;
    call.doublingLevelKnown = levelKnown;
    call.doubled = doubled;
    rec_Note(&call, nullptr, 0, nullptr);
#endif
    return result;
}

FMT_EXPORT uint16_t ZOutputStrip(const uint8_t *strip, uint16_t firstLine, uint32_t lines,
                                 uint32_t reserved)
{
    (void)firstLine; (void)reserved;
    fmtState.lastOutputResult = -1;
    uint32_t rowsBefore = fmtState.page.rowsFilled;
    uint16_t result = static_cast<uint16_t>(fmt_AddStrip(strip, lines));
#if FMT_RECORDING
    RecCall call = NewCall(REC_ZOUTPUTSTRIP, "ZOutputStrip");
    call.result = result;
    call.firstLine = firstLine;
    call.lines = lines;
    call.reserved = reserved;
    const uint8_t *copied = nullptr;
    size_t bytes = 0;
    if (result == 1 && fmtState.pageOpen) {
        /* What was taken, read back from the page: never past the caller's rows. */
        copied = fmtState.page.bits + static_cast<size_t>(rowsBefore) * fmtState.page.rowBytes;
        bytes = static_cast<size_t>(lines) * fmtState.page.rowBytes;
    }
    rec_Note(&call, copied, bytes, nullptr);
#else
    (void)rowsBefore;
#endif
    return result;
}

// The page is dropped even when its output fails, so a second call answers 0 with FMT_ERR_NO_PAGE.
FMT_EXPORT uint16_t ZEndPage(void)
{
    fmtState.lastOutputResult = -1;
    uint16_t result = static_cast<uint16_t>(fmt_FinishPage());
    return NOTE_SIMPLE(REC_ZENDPAGE, "ZEndPage", result);
}

FMT_EXPORT uint16_t ZEndDoc(void)
{
    fmtState.lastOutputResult = -1;
    // The document closes even if the tail record is refused; a forced failure leaves it open.
    const uint16_t result = FORCIBLE(REC_ZENDDOC, [] { return static_cast<uint16_t>(fmt_EndDoc()); });
    return NOTE_SIMPLE(REC_ZENDDOC, "ZEndDoc", result);
}

// Resets the whole state, lastError included, so an error must be read before this call.
FMT_EXPORT uint16_t ZEndJob(void)
{
    fmtState.lastOutputResult = -1;
    fmt_FreeJob();
    return NOTE_SIMPLE(REC_ZENDJOB, "ZEndJob", static_cast<uint16_t>(1));
}

// Does the same as ZEndJob: an unfinished page is discarded and no tail record is written.
FMT_EXPORT uint16_t ZAbortJob(void)
{
    fmtState.lastOutputResult = -1;
    fmt_FreeJob();
    return NOTE_SIMPLE(REC_ZABORTJOB, "ZAbortJob", static_cast<uint16_t>(1));
}

FMT_EXPORT uint32_t ZGetLastError(void)
{
    uint32_t error = fmtState.lastError;
#if FMT_RECORDING
    RecCall call = NewCall(REC_ZGETLASTERROR, "ZGetLastError");
    call.result = error;
    rec_Note(&call, nullptr, 0, nullptr);
#endif
    return error;
}

FMT_EXPORT uint32_t ZQueryPrintStatus(void)
{
    // Leaves lastOutputResult alone, so the recorded call carries the value of an earlier one.
    return NOTE_SIMPLE(REC_ZQUERYPRINTSTATUS, "ZQueryPrintStatus", static_cast<uint16_t>(1));
}
