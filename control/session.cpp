/*
** session.cpp: BeginSession, EndSession, OpenDataSource, CloseDataSource.
**
** A session opens the formatter's job and document, carries the units of
** measure and the ErrorReport setting, and at its end releases the
** session-level state of every module and closes the formatter document.
*/
#include <cmath>

#include "control.h"
#include "displaylist.h"
#include "font.h"
#include "gstate.h"
#include "image.h"
#include "job.h"

uint16_t sessionOpen = 0;
uint8_t sessionMeasure = 0;
// These outlive EndSession: only a BeginSession whose attributes pass the checks overwrites them.
// The page matrix and SetPageScale both read them.
float unitsPerMeasure[2] = {0, 0};
int32_t pagesInSession = 0;

namespace {

// The detail code stored with an internal error, telling which of the three formatter calls
// failed.
constexpr uint8_t DETAIL_ZSTARTJOB = 1;
constexpr uint8_t DETAIL_ZSTARTDOC = 2;
constexpr uint8_t DETAIL_ZENDDOC = 3;

const uint8_t *Text(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

int BadType() { return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL); }
int BadValue() { return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE); }

/* A formatter call that failed: the low-disk test may delete the job; either
** way the job ends with the failure recorded. */
int FormatterFailed(uint8_t detail, const char *call) {
    job_HandleOutputFailure();
    const char *name = call;
    uint16_t n = 0;
    while (name[n]) n++;
    return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_KERNEL, detail, Text(name), n, nullptr, 0);
}

}  // namespace

/* A Measure of 0 to 2 and units that are whole and non-zero (uint16) or
** above 0 and at most 65535 (real32; NaN refused), and not so small that the
** page scale they give at 1200 dots an inch is no longer a finite float. */
int job_ValidMeasureUnits(uint32_t measure, const AttributeEntry *units) {
    if (measure > 2) return 0;
    const float ux = xl_AttrReal(units, 0), uy = xl_AttrReal(units, 1);
    // A uint16 is whole and at most 65535, so only zero needs refusing; the smallest value left,
    // 1, gives a scale of at most 1200.
    if (units->tag == DT_UINT16_XY) return ux != 0.0f && uy != 0.0f;
    if (!(ux > 0.0f && ux <= 65535.0f && uy > 0.0f && uy <= 65535.0f)) return 0;
    // The quotient is formed in double and overflows only in the cast to float. With 1e-36 units,
    // measure 0 gives 1.2e39, beyond a float, and is refused; measure 2 gives about 4.7e36 and
    // passes.
    const double perInch = measure == 0 ? 1.0 : measure == 1 ? 25.4 : 254.0;
    return std::isfinite(static_cast<float>(1200.0 / (ux * perInch))) &&
           std::isfinite(static_cast<float>(1200.0 / (uy * perInch)));
}

void job_InitSessionState(void) {
    // Mode 3 holds outside a session; BeginSession replaces it with the ErrorReport value, or with
    // 0 when that attribute is absent.
    errorReportMode = 3;
    sessionOpen = pageOpen = dataSourceOpen = 0;
    dataLowByteFirst = 0;
    pagesInSession = pagesDone = 0;
}

int job_BeginSession(void) {
    if (sessionOpen) return xl_SetError(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    pagesInSession = 0;
    pagesDone = 0;
    // An aborted job skips the formatter but still opens the session, so the operators that follow
    // keep their normal sequence checks. EndSession skips ZEndDoc on the same flag.
    if (!jobAborted) {
        if (formatterApi.pZStartJob() != 1) return FormatterFailed(DETAIL_ZSTARTJOB, "ZStartJob");
        if (formatterApi.pZStartDoc(job_WritePrinter,
                                    reinterpret_cast<const uint8_t *>(&printJobInfo) +
                                        PJI_JOB_BLOCK_OFFSET) != 1)
            return FormatterFailed(DETAIL_ZSTARTDOC, "ZStartDoc");
    }
    job_SetKeepAliveState(0);

    const AttributeEntry *measure = nullptr, *units = nullptr, *report = nullptr;
    // The walk runs from the last entry to the first, so of duplicates the one with the lowest
    // index wins, though each one visited is type-checked.
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        switch (e.id) {
        case ATTR_MEASURE:
            if (e.tag != DT_UBYTE) return BadType();
            measure = &e;
            break;
        case ATTR_UNITS_PER_MEASURE:
            if (e.tag != DT_UINT16_XY && e.tag != DT_REAL32_XY) return BadType();
            units = &e;
            break;
        case ATTR_ERROR_REPORT:
            if (e.tag != DT_UBYTE) return BadType();
            report = &e;
            break;
        default:
            return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        }
    }
    if (!measure || !units) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);

    const uint32_t m = xl_AttrUInt(measure, 0);
    const float ux = xl_AttrReal(units, 0), uy = xl_AttrReal(units, 1);
    if (!job_ValidMeasureUnits(m, units)) return BadValue();
    // The mode drops to 0 before the error is raised, so this error is not handled under the mode
    // left from before the session.
    if (report && xl_AttrUInt(report, 0) > 6) {
        errorReportMode = 0;
        return BadValue();
    }

    dataSourceOpen = 0;
    sessionOpen = 1;
    sessionMeasure = static_cast<uint8_t>(m);
    unitsPerMeasure[0] = ux;
    unitsPerMeasure[1] = uy;
    // The limit depends on the measure: 2600 units pass with measure 0 but exceed the 2580 of
    // measure 1. The units are already stored by then, and the refusal returns before the resets
    // below.
    const float limit = m == 0 ? 65536.0f : m == 1 ? 2580.0f : 258.0f;
    if (ux > limit || uy > limit) return BadValue();  /* the session stays open */

    errorReportMode = report ? static_cast<uint16_t>(xl_AttrUInt(report, 0)) : 0;
    font_ResetScalerRequest();
    jpeg_ResetTables();
    scm_AllocSessionBuffer();
    // 0xF0 is neither a media index nor a duplex mode that BeginPage can set, so the first page
    // differs from this remembered one.
    prevPageMediaIndex = 0xF0;
    prevPageDuplexMode = 0xF0;
    pageMediaSource = 0;
    // BeginPage changes the duplex mode only when a page carries DuplexPageMode, so without this
    // reset the last session's mode would carry over.
    pageDuplexMode = 0;
    duplexSideCount = 0;
    return 1;
}

int job_EndSession(void) {
    // This runs before the checks, so even a refused EndSession restores mode 3. With an error
    // recorded, the session's own mode stays in force.
    if (errorInfo.code == 0) errorReportMode = 3;
    if (!sessionOpen || pageOpen) return xl_SetError(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    if (attrCount > 0) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    // A data source left open is closed here without an error.
    dataSourceOpen = 0;
    sessionOpen = 0;
    scm_FreeSessionBuffer();
    gs_PopAllGSForSession();
    font_PurgeGlyphCaches();
    font_RemoveAllDownloaded();
    jpeg_FreeTables();
    img_ReleaseImage();
    img_ReleaseStrips();
    scan_ReleaseScan();
    pat_DeleteAllPatterns();
    // EndPage flushes the font scaler at every tenth page; clearing the count makes the next
    // session start a full ten.
    tenthPageCounter = 0;
    // The document is closed last, so a formatter failure cannot skip the releases above, and the
    // session is already marked closed.
    if (!jobAborted && formatterApi.pZEndDoc() != 1) return FormatterFailed(DETAIL_ZENDDOC, "ZEndDoc");
    return 1;
}

int job_OpenDataSource(void) {
    const AttributeEntry *org = nullptr, *type = nullptr;
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        if (e.id != ATTR_DATA_ORG && e.id != ATTR_SOURCE_TYPE)
            return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        if (e.tag != DT_UBYTE) return BadType();
        (e.id == ATTR_DATA_ORG ? org : type) = &e;
    }
    if (!org || !type) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    if (xl_AttrUInt(type, 0) != 0 || xl_AttrUInt(org, 0) > 1) return BadValue();
    // Tested after the attributes, so a bad attribute is reported ahead of a source that is still
    // open.
    if (dataSourceOpen) return xl_SetError(ERR_DATA_SOURCE_NOT_CLOSED, SUBSYS_STATE);
    dataSourceOpen = 1;
    // DataOrg 1 means low byte first, 0 high byte first.
    dataLowByteFirst = xl_AttrUInt(org, 0) == 1;
    return 1;
}

int job_CloseDataSource(void) {
    if (attrCount > 0) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    // Closing with no source open also succeeds; the byte order stays as set until the next open.
    dataSourceOpen = 0;
    return 1;
}
