/*
** error.cpp: the job's error record, the page's warning list and the table
** of report names.
**
** A failing operator records its code and subsystem kind in errorInfo and
** ends the job; the record is not printed. Warnings are kept, at most 12 per
** page, until the warning page prints or drops them. When a job ends, its
** error is kept for the thread that ran it (xl_GetJobError).
*/
#include <array>
#include <cstring>

#include "kernel.h"
#include "kernint.h"

// Holds what went wrong in the running job: one error record, which later errors overwrite, and a
// list of warnings that own their texts. Nothing here takes a lock; the state relies on jobs
// running one at a time. When a job's turn ends, the record is copied for the thread that ran it,
// and xl_GetJobError reads that copy, not errorInfo, turning code and kind into names through a
// table built at compile time.
ErrorInfo errorInfo;
// Only the first warningCount entries are live. Their texts are pool blocks released with
// mem_Free.
WarningEntry warningList[WARNING_LIST_SIZE];
uint8_t warningCount = 0;
uint16_t errorReportMode = 3;

namespace {
thread_local ErrorInfo threadJobError{};
}  // namespace

void xl_KeepThreadJobError(void) { threadJobError = errorInfo; }

/* ------------------------------------------------------------------------
** Report names: 0-11 the kind texts, 12-67 the texts of error codes 1-56,
** 68 + opcode the operator names.
*/
namespace {

constexpr std::array<const char *, REPORT_NAME_COUNT> BuildNames() {
    // The empty initialiser leaves every slot without a name null, such as 68 + 0x45, so a lookup
    // by opcode has to allow for null.
    std::array<const char *, REPORT_NAME_COUNT> t{};
    const char *kinds[12] = {"KERNEL", "TEXT",     "STATE", "IMAGE",    "VECTOR", "USERSTREAM",
                             "GSMGR",  "PATMGR",   "GE",    "SCANLINE", "PAGE",   "JPEG"};
    // The position in this list is the kind value that xl_GetJobError looks up, so the order can't
    // change freely.
    for (int i = 0; i < 12; i++) t[i] = kinds[i];
    // The null in front makes the position equal the error code. A text inserted in the middle
    // would shift the name of each later code.
    const char *errors[57] = {
        nullptr,
        "CannotReplaceCharacter ",
        "ClipModeMismatch ",
        "ColorSpaceMismatch ",
        "CurrentCursorUndefined ",
        "DataSourceNotClosed ",
        "DataSourceNotOpened ",
        "ExtraData ",
        "FontNameAlreadyExists - ",
        "FontUndefined - ",
        "FontUndefinedNoSubstituteFound - ",
        "FSTMismatch ",
        "IllegalArraySize ",
        "IllegalAttribute ",
        "IllegalAttributeCombination ",
        "IllegalAttributeDataType ",
        "IllegalAttributeValue ",
        "IllegalBitmapResolutionSegment ",
        "IllegalCharacterData ",
        "IllegalDataLength ",
        "IllegalDataValue ",
        "IllegalFontData ",
        "IllegalFontHeaderFields ",
        "IllegalFontSegment ",
        "IllegalGalleyCharacterSegment ",
        "IllegalGlobalTrueTypeSegment ",
        "IllegalNullSegmentSize ",
        "IllegalOperatorSequence ",
        "IllegalStreamHeader ",
        "IllegalTag ",
        "IllegalVerticalTxSegment ",
        "ImagePaletteMismatch ",
        "InternalError ",
        "MaxGSLevelExceeded ",
        "MissingAttribute ",
        "MissingData ",
        "MissingPalette ",
        "MissingRequiredSegment ",
        "NoCurrentFont ",
        "RasterPatternUndefined ",
        "StreamUndefined ",
        "SymbolSetRemapUndefined - ",
        "UnsupportedBinding ",
        "UnsupportedCharacterClass ",
        "UnsupportedCharacterFormat ",
        "UnsupportedClassName ",
        "UnsupportedProtocol ",
        "InsufficientMemory ",
        "UnsupportedCompressedFormat",
        "UndefinedFontNotRemoved - ",
        "InternalFontNotRemoved - ",
        "IllegalMediaSource ",
        "IllegalOrientation ",
        "IllegalMediaSize ",
        "IllegalVerticalExcludeSegment ",
        "substituted for ",
        "InvalidFontResolution",
    };
    // Code 0 is left out because its slot, 0 + 11, already holds the last kind text, "JPEG".
    for (int code = 1; code <= 56; code++) t[code + 11] = errors[code];
    struct Op {
        int code;
        const char *name;
    };
    const Op ops[] = {
        {0x41, "BeginSession"},      {0x42, "EndSession"},        {0x43, "BeginPage"},
        {0x44, "EndPage"},           {0x47, "Comment"},           {0x48, "OpenDataSource"},
        {0x49, "CloseDataSource"},   {0x4F, "BeginFontHeader"},   {0x50, "ReadFontHeader"},
        {0x51, "EndFontHeader"},     {0x52, "BeginChar"},         {0x53, "ReadChar"},
        {0x54, "EndChar"},           {0x55, "RemoveFont"},        {0x56, "SetCharAttributes"},
        {0x5B, "BeginStream"},       {0x5C, "ReadStream"},        {0x5D, "EndStream"},
        {0x5E, "ExecStream"},        {0x60, "PopGS"},             {0x61, "PushGS"},
        {0x62, "SetClipReplace"},    {0x63, "SetBrushSource"},    {0x64, "SetCharAngle"},
        {0x65, "SetCharScale"},      {0x66, "SetCharShear"},      {0x67, "SetClipIntersect"},
        {0x68, "SetClipRectangle"},  {0x69, "SetClipToPage"},     {0x6A, "SetColorSpace"},
        {0x6B, "SetCursor"},         {0x6C, "SetCursorRel"},      {0x6D, "SetHalftoneMethod"},
        {0x6E, "SetFillMode"},       {0x6F, "SetFont"},           {0x70, "SetLineDash"},
        {0x71, "SetLineCap"},        {0x72, "SetLineJoin"},       {0x73, "SetMiterLimit"},
        {0x74, "SetPageDefaultCTM"}, {0x75, "SetPageOrigin"},     {0x76, "SetPageRotation"},
        {0x77, "SetPageScale"},      {0x78, "SetPaintTxMode"},    {0x79, "SetPenSource"},
        {0x7A, "SetPenWidth"},       {0x7B, "SetROP"},            {0x7C, "SetSourceTxMode"},
        {0x7D, "SetCharBoldValue"},  {0x7F, "SetClipMode"},       {0x80, "SetPathToClip"},
        {0x81, "SetCharSubMode"},    {0x84, "CloseSubPath"},      {0x85, "NewPath"},
        {0x86, "PaintPath"},         {0x91, "ArcPath"},           {0x93, "BezierPath"},
        {0x95, "BezierRelPath"},     {0x96, "Chord"},             {0x97, "ChordPath"},
        {0x98, "Ellipse"},           {0x99, "EllipsePath"},       {0x9B, "LinePath"},
        {0x9D, "LineRelPath"},       {0x9E, "Pie"},               {0x9F, "PiePath"},
        {0xA0, "Rectangle"},         {0xA1, "RectanglePath"},     {0xA2, "RoundRectangle"},
        {0xA3, "RoundRectanglePath"}, {0xA8, "Text"},             {0xA9, "TextPath"},
        {0xB0, "BeginImage"},        {0xB1, "ReadImage"},         {0xB2, "EndImage"},
        {0xB3, "BeginRastPattern"},  {0xB4, "ReadRastPattern"},   {0xB5, "EndRastPattern"},
        {0xB6, "BeginScan"},         {0xB8, "EndScan"},           {0xB9, "ScanLineRel"},
    };
    // Text, 0xA8 or 168, lands at 236; the highest opcode here, 0xB9, needs slot 253.
    for (const Op &op : ops) t[68 + op.code] = op.name;
    return t;
}

}  // namespace

// Evaluated by the compiler, so the names are ready before any start-up code runs, and an index
// beyond REPORT_NAME_COUNT in BuildNames stops the build.
constexpr std::array<const char *, REPORT_NAME_COUNT> reportNames = BuildNames();

/* ------------------------------------------------------------------------
** The error record.
*/
int xl_SetError(uint16_t code, uint8_t kind) {
    // Only code and kind change; detail, texts and positions keep their earlier values until
    // xl_ClearError.
    errorInfo.code = code;
    errorInfo.kind = kind;
    // The constant 0 lets a caller record the error and return the failure in one statement, as
    // RecordJobFailure does with xl_SetErrorInfo.
    return 0;
}

int xl_NoMemoryNoFlags(void) { return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL); }

int xl_NoMemoryFlagPage(void) {
    pageMemFailed = 1;
    return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
}

int xl_NoMemoryFlagMemAndPage(void) {
    memFailed = 1;
    pageMemFailed = 1;
    return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
}

// Keeps the text pointers without copying the bytes, and the thread's copy of the record shares
// them after the job. Texts therefore have to outlive the job, like the literals that
// RecordJobFailure passes.
int xl_SetErrorInfo(uint16_t code, uint8_t kind, uint8_t detail, const uint8_t *text1,
                    uint16_t text1Length, const uint8_t *text2, uint16_t text2Length) {
    errorInfo.code = code;
    errorInfo.kind = kind;
    errorInfo.detail = detail;
    errorInfo.text1 = text1;
    errorInfo.text1Length = text1Length;
    errorInfo.text2 = text2;
    errorInfo.text2Length = text2Length;
    return 0;
}

// Resets the whole record, positions included. Code 0 is what xl_GetJobError and
// job_ReportLostOutput take as no error.
void xl_ClearError(void) { errorInfo = ErrorInfo{}; }

/* ------------------------------------------------------------------------
** Warnings: a code already listed takes the new texts in its place, except
** font substitution (55), which is always added. A thirteenth warning of
** the page is dropped and its texts released.
*/
static void ReleaseTexts(WarningEntry &w) {
    if (w.text2) mem_Free(w.text2);
    if (w.text1) mem_Free(w.text1);
    // With the pointers nulled, a second release of the same entry frees nothing.
    w.text1 = w.text2 = nullptr;
    w.text1Length = w.text2Length = 0;
}

// Takes over both texts on every path: they are stored in the list or freed before the return. A
// caller passes null or mem_Free-able blocks, never literals, and must not free them afterwards.
void xl_AddWarning(uint16_t code, uint8_t *text1, uint16_t text1Length, uint8_t *text2,
                   uint16_t text2Length) {
    WarningEntry fresh{code, text1Length, text2Length, text1, text2};
    if (code != ERR_FONT_SUBSTITUTED) {
        for (int i = 0; i < warningCount; i++) {
            if (warningList[i].code == code) {
                // The old texts go first, since the assignment below overwrites the only pointers
                // the list has to them.
                ReleaseTexts(warningList[i]);
                warningList[i] = fresh;
                return;
            }
        }
    }
    // Tested after the search, so a full list still accepts new texts for a code it already holds.
    if (warningCount >= WARNING_LIST_SIZE) {
        ReleaseTexts(fresh);
        return;
    }
    warningList[warningCount++] = fresh;
}

// Forgets the entries without freeing their texts. It fits the start of a job, after the previous
// Teardown has dropped the list; live entries need xl_DropWarnings.
void xl_ClearWarnings(void) { warningCount = 0; }

// Teardown calls this before mem_ReleaseAll, while the text blocks still belong to the pool.
void xl_DropWarnings(void) {
    for (int i = 0; i < warningCount; i++) ReleaseTexts(warningList[i]);
    warningCount = 0;
}

/* ------------------------------------------------------------------------
** The host's query for the last job's error.
*/
static const char *TrimmedName(uint16_t code) {
    thread_local char buffer[48];  /* each thread asks of its own job */
    // Without this test code 0 would read slot 11, a kind text, and codes above 56 would run into
    // the operator names.
    if (code == 0 || code > 56) return "";
    const char *text = reportNames[code + 11];
    // Drops the separator meant for a following name: "FontUndefined - " has 16 characters and is
    // cut to 13, "FontUndefined".
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '-')) n--;
    // Leaves room for the closing zero, so at most 47 characters are kept.
    if (n >= sizeof buffer) n = sizeof buffer - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return buffer;
}

extern "C" XL_EXPORT int xl_GetJobError(XlJobError *error) {
    if (!error) return 0;
    *error = XlJobError{};
    const ErrorInfo &job = threadJobError;
    if (job.code == 0) return 0;
    error->code = job.code;
    error->kind = job.kind;
    error->detail = job.detail;
    error->position = job.position;
    error->outerPosition = job.outerPosition;
    error->name = TrimmedName(job.code);
    error->kindName = job.kind < 12 ? reportNames[job.kind] : "";
    return 1;
}
