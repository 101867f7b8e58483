/*
** output.cpp: page records and page output.
**
** EndPage freezes a finished page into the next descriptor of the ring of 20
** (job/pagering.cpp; its geometry in the descriptor's PageInfo) and a page
** record that takes over the page's band display lists and every resource
** they point to; page output then sends the page to the formatter at once,
** on the interpreter thread: ZStartPage, one ZOutputStrip per 256-line band
** pasted into the band output buffer, ZEndPage; and the record is freed.
** Output is synchronous, so a descriptor is free again before EndPage
** returns. While the formatter takes a strip, worker threads decode the next
** bands into buffers of their own (bandahead.h); the formatter then takes
** the strip from the worker's buffer, whose bytes are the bytes the output
** step would have made in the band output buffer. The formatter reads a
** strip during its call only (it copies the strip, as it copies a doubled
** one from the doubling buffer), and the worker's buffer is not reused
** before the next band is taken.
**
** The band display lists, stored bands, tiles and clip boxes belong to the
** band module; they move into the record and are freed through its
** scm_MovePageToRecord, scm_FreeRecordBands and scm_DiscardPageBands.
*/
#include <array>
#include <cstdlib>
#include <cstring>

#include "bandahead.h"
#include "control.h"
#include "displaylist.h"
#include "font.h"
#include "gstate.h"
#include "image.h"
#include "job.h"
#include "path.h"

namespace {

int jobStartDescDone = 0;

/* Media source 0-10 to the formatter's tray code. */
constexpr std::array<uint8_t, 11> TRAY_CODES = {7, 7, 0, 7, 1, 2, 7, 3, 4, 0, 0};
constexpr int32_t EDGE_LINES = 190;  /* per resolution code: lines never sent */
constexpr uint32_t JOB_START_BANDS = 25;
constexpr uint32_t LETTER_LINES = 6600;

uint32_t BytesPerRow(int32_t widthPx) {
    if (widthPx < 0) widthPx = 0;
    return 32u * static_cast<uint32_t>((widthPx * dotFactor + 255) / 256);
}

bool InRing(const PageDesc *desc) {
    for (const PageDesc &d : pageDescs)
        if (&d == desc) return true;
    return false;
}

/* Lines of band j: 256, or what is left of the printable length for the
** last band; twice as many with doubling. */
uint32_t StripLines(uint32_t j, int32_t pageLength, int32_t cut, bool doubled) {
    if (!doubled) {
        const int64_t left = static_cast<int64_t>(pageLength) - 256 * static_cast<int64_t>(j) - cut;
        return left >= 256 ? 256u : left > 0 ? static_cast<uint32_t>(left) : 0u;
    }
    const int64_t left = 2 * (static_cast<int64_t>(pageLength) - 256 * static_cast<int64_t>(j)) - 2 * cut;
    return left >= 512 ? 512u : left > 0 ? static_cast<uint32_t>(left) : 0u;
}

}  // namespace

void job_ResetJobStartDesc(void) { jobStartDescDone = 0; }

/* The job-start descriptor: laid out as the formatter's first page would
** be, never output. */
void job_InitJobStartDesc(void) {
    if (jobStartDescDone) return;
    PageDesc *d = job_NextPageDesc();
    PageInfo *info = d->info;
    *d = PageDesc{};
    *info = PageInfo{};
    d->info = info;
    d->type = PD_TYPE_JOB_START;
    d->one = 1;
    d->bandCount = JOB_START_BANDS;
    for (uint32_t &s : d->bandState) s = BAND_OUT_LIST;
    info->pageClass = 1;
    info->linesPerBand = BAND_LINES;
    info->pageLength = LETTER_LINES;
    info->trayCode = 7;
    jobStartDescDone = 1;
}


/* ------------------------------------------------------------------------
** EndPage's hand-over: the descriptor and the page record.
*/
PageDesc *job_FillPageDesc(uint32_t copies) {
    PageDesc *d = job_NextPageDesc();
    PageInfo *info = d->info;
    d->type = PD_TYPE_PAGE;
    d->one = 1;
    d->record = nullptr;
    d->outputRecord = nullptr;
    d->zero[0] = d->zero[1] = 0;
    *info = PageInfo{};
    const int res = xl_ResolutionCode();
    info->pageClass = res == 2 ? 2 : 1;
    const bool custom = pageMediaIndex == MEDIA_CUSTOM;
    info->mediaRecord = static_cast<uint32_t>(job_PageMediaRecord());
    info->trayCode = TRAY_CODES[pageMediaSource < TRAY_CODES.size() ? pageMediaSource : 0];
    info->linesPerBand = BAND_LINES;
    info->flags = 1;
    const int32_t width = custom ? pageWidthPx
                                 : job_GetMediaWidth(static_cast<int>(info->mediaRecord),
                                                     static_cast<int>(info->pageClass), 1);
    info->bytesPerRow = BytesPerRow(width);
    const int32_t length = custom ? pageHeightPx
                                  : job_GetMediaHeight(static_cast<int>(info->mediaRecord),
                                                       static_cast<int>(info->pageClass));
    info->pageLength = length > 0 ? static_cast<uint32_t>(length) : 0;
    /* Bands that carry printable lines: a length whose printable part is a
    ** whole number of bands gets no trailing band of zero lines. */
    const int32_t printable = length - EDGE_LINES * res;
    const uint32_t bands = printable > 0 ? static_cast<uint32_t>((printable + 255) / 256) : 0;
    d->bandCount = bands > MAX_BANDS ? MAX_BANDS : bands;
    info->pageCopies = copies;
    return d;
}

int job_BuildPageRecord(PageDesc *desc) {
    /* While the bands are reduced, a reclaim leaves image strips raw. */
    keepStripsRaw = 1;
    {
        const uint32_t bands = pageBandCount < static_cast<uint32_t>(MAX_BANDS) ? pageBandCount : MAX_BANDS;
        BandFlattenAhead ahead(bands > 0 ? 0 : 1, bands > 0 ? bands - 1 : 0);
        for (uint32_t b = 0; b < bands; b++) {
            if (pageMemFailed) break;
            if (scm_BandHasCommands(b)) scm_CreateBandBitmap(b);
        }
    }
    keepStripsRaw = 0;
    if (pageMemFailed) return 0;
    PageRecord *record = static_cast<PageRecord *>(mem_Alloc(sizeof(PageRecord)));
    if (!record) {
        pageMemFailed = 1;
        return 0;
    }
    std::memset(record, 0, sizeof *record);
    record->glyphReleaseQueue = glyphReleaseQueue;
    glyphReleaseQueue = nullptr;
    record->wordsPerBandRow = wordsPerRow;
    record->bitsPerBandRow = bitsPerBandRow;
    scm_MovePageToRecord(record);
    for (int b = 0; b < MAX_BANDS; b++)
        desc->bandState[b] = record->bandChain[b] ? BAND_OUT_LIST : BAND_OUT_EMPTY;
    desc->record = record;
    return 1;
}

void job_FreePageRecord(PageDesc *desc) {
    pagesOutstanding--;
    pagesPrinted++;
    PageRecord *record = desc->record;
    desc->record = nullptr;
    desc->outputRecord = nullptr;
    if (!record) return;
    scm_FreeRecordBands(record);
    font_FreeGlyphChain(record->glyphReleaseQueue);
    mem_Free(record);
}

void job_DiscardPage(void) {
    img_ClosePage();
    scm_DiscardPageBands();
    gs_PopAllGS();
    vec_ResetPathState();
    scm_ResetPage();
    gs_ResetColorState();
    gs_ResetLineStyle();
    pat_DeletePagePatterns();
}

/* ------------------------------------------------------------------------
** The doubling option: each bit becomes two, each row two rows.
*/
void job_DoubleBand(const uint8_t *band, uint8_t *doubled, uint32_t rowBytes) {
    static constexpr std::array<uint8_t, 16> SPREAD = [] {
        std::array<uint8_t, 16> t{};
        for (int n = 0; n < 16; n++) {
            uint8_t v = 0;
            for (int bit = 0; bit < 4; bit++)
                if (n & (8 >> bit)) v |= static_cast<uint8_t>(0xC0 >> (2 * bit));
            t[static_cast<size_t>(n)] = v;
        }
        return t;
    }();
    const uint32_t outBytes = 2 * rowBytes;
    for (uint32_t row = 0; row < BAND_LINES; row++) {
        const uint8_t *src = band + static_cast<size_t>(row) * rowBytes;
        uint8_t *dst = doubled + static_cast<size_t>(2 * row) * outBytes;
        bool ink = false;
        for (uint32_t i = 0; i < rowBytes && !ink; i++) ink = src[i] != 0;
        if (!ink) {
            std::memset(dst, 0, 2 * static_cast<size_t>(outBytes));
            continue;
        }
        for (uint32_t i = 0; i < rowBytes; i++) {
            dst[2 * i] = SPREAD[src[i] >> 4];
            dst[2 * i + 1] = SPREAD[src[i] & 0x0F];
        }
        std::memcpy(dst + outBytes, dst, outBytes);
    }
}

/* ------------------------------------------------------------------------
** Page output.
*/
namespace {

/* The bands of a page decoded ahead: a worker reads only the page record,
** which stays as it is until the page is out. */
struct OutputAhead {
    PageDesc *desc;
    size_t bandBytes;
    uint32_t items[MAX_BANDS];
    uint32_t count;
};

void job_DecodeAhead(const void *context, uint32_t band, AheadSlot *slot) {
    const OutputAhead &oa = *static_cast<const OutputAhead *>(context);
    if (slot->coded.size() < BAND_BUFFER_SIZE) slot->coded.resize(BAND_BUFFER_SIZE);
    uint8_t *buffer = slot->coded.data();
    xl_ZeroFill(buffer, oa.bandBytes);
    band_RenderOutputBand(band, oa.desc, buffer);
    slot->result = 1;
}

}  // namespace

int job_getBandWidthInPixel(PageDesc *desc) {
    if (!desc || !InRing(desc) || !bandOutputBuffer) return 0;
    const PageInfo &info = *desc->info;
    const FormatterApi &f = formatterApi;
    const uint32_t rowBytes = info.bytesPerRow;
    const size_t bandBytes = static_cast<size_t>(rowBytes) * BAND_LINES;
    if (bandBytes > BAND_BUFFER_SIZE) return 0;  /* BeginPage's clamps keep this from happening */

    uint8_t *doubled = nullptr;
    if (printJobInfo.doublingLevel >= 1 && printJobInfo.doublingOption == 1 &&
        4 * bandBytes <= DOUBLING_BUFFER_SIZE)
        doubled = static_cast<uint8_t *>(std::calloc(1, DOUBLING_BUFFER_SIZE));
    /* A page that goes out undoubled although the record asks for doubling
    ** (no room for the doubled strips) must not look doubled to the
    ** formatter, which would read twice the row bytes of every strip. */
    static const uint8_t notDoubled = 0;
    const bool wantDoubled = printJobInfo.doublingLevel >= 1 && printJobInfo.doublingOption == 1;
    const uint8_t *doublingArg = wantDoubled && !doubled ? &notDoubled : &printJobInfo.doublingOption;
    pageGeneration++;

    if (!jobAborted) {
        const uint8_t *record = reinterpret_cast<const uint8_t *>(&printJobInfo);
        const int32_t c = printJobInfo.dmCopies;
        const uint16_t copies = job_CollatedCopies() ? 1 : static_cast<uint16_t>(c < 1 ? 1 : c > 0xFFFF ? 0xFFFF : c);
        const uint16_t started = f.pZStartPage(
            rowBytes * 4, static_cast<uint16_t>(info.pageLength),
            static_cast<uint8_t>(printJobInfo.PaperSizeID), static_cast<uint8_t>(printJobInfo.mediaType),
            printJobInfo.startPageArg5, printJobInfo.startPageArg6, doublingArg,
            copies, printJobInfo.startPageArg9, printJobInfo.startPageArg10);
        if (started != 1) {
            f.pZStartJob();
            f.pZStartDoc(job_WritePrinter, record + PJI_JOB_BLOCK_OFFSET);
        }
    }

    const int32_t cut = EDGE_LINES * xl_ResolutionCode();
    const int32_t length = static_cast<int32_t>(info.pageLength);
    uint16_t firstLine = 0;
    auto rendered = [&](uint32_t j) {
        const uint32_t state = desc->bandState[j] & 3;
        return (info.flags & 1) && (state == BAND_OUT_LIST || state == BAND_OUT_STORED);
    };
    /* Decoded ahead only where a band's bytes all lie within the strip's:
    ** then the buffer is what the output step leaves in it. */
    static OutputAhead ahead;
    ahead.desc = desc;
    ahead.bandBytes = bandBytes;
    ahead.count = 0;
    const PageRecord *pageRecord = desc->record != nullptr ? desc->record : desc->outputRecord;
    if (pageRecord != nullptr && static_cast<uint64_t>(pageRecord->wordsPerBandRow) * 4 * BAND_LINES <= bandBytes)
        for (uint32_t j = 0; j < desc->bandCount && j < static_cast<uint32_t>(MAX_BANDS); j++)
            if (rendered(j)) ahead.items[ahead.count++] = j;
    BandAheadRun run(job_DecodeAhead, &ahead, ahead.items, ahead.count);
    uint32_t nextAhead = 0;
    bool bufferClear = false; /* the band output buffer holds zeros over bandBytes */
    for (uint32_t j = 0; j < desc->bandCount; j++) {
        const AheadSlot *slot = nullptr;
        if (run.active() && nextAhead < ahead.count && ahead.items[nextAhead] == j) slot = band_AheadTake(nextAhead++);
        const uint8_t *band = bandOutputBuffer;
        if (slot != nullptr && slot->result == 1) {
            band = slot->coded.data();
        } else {
            if (!bufferClear) xl_ZeroFill(bandOutputBuffer, bandBytes);
            bufferClear = true;
            if (rendered(j)) {
                band_RenderOutputBand(j, desc, bandOutputBuffer);
                bufferClear = false;
            }
        }
        const uint8_t *strip = band;
        if (doubled) {
            job_DoubleBand(band, doubled, rowBytes);
            strip = doubled;
        }
        if (jobAborted) continue;
        const uint32_t lines = StripLines(j, length, cut, doubled != nullptr);
        firstLine = static_cast<uint16_t>(firstLine + (doubled ? 512u : 256u) * j);
        f.pZOutputStrip(strip, firstLine, lines, 0);
    }

    if (!jobAborted) {
        job_SetKeepAliveState(-1);
        f.pZEndPage();
        job_SetKeepAliveState(0);
    }
    std::free(doubled);
    job_FreePageRecord(desc);
    pagesPrinted++;
    jobStartDescDone = 0;
    return 1;
}
