/*
** band_output.cpp: the output band step: a finished page's stored bitmaps
** pasted into page output's band buffer and turned into the strip's byte
** order (every band word big-endian: the left-most pixel in bit 7 of the
** first byte).
**
** Every band that held drawing commands was reduced to stored bitmaps at
** EndPage, so the step only copies or decodes nodes; it never writes past
** the buffer, whatever a node says.
*/
#include <cstring>

#include "bandint.h"
#include "displaylist.h"
#include "job.h"

void band_SwapBandWords(uint32_t *destination, const uint32_t *source, uint32_t count) {
    uint32_t i = 0;
    /* two words at a time: reversing 8 bytes and swapping the halves back
    ** reverses each word's 4 bytes in place */
    for (; i + 2 <= count; i += 2) {
        uint64_t v;
        std::memcpy(&v, source + i, sizeof v);
        v = __builtin_bswap64(v);
        v = v >> 32 | v << 32;
        std::memcpy(destination + i, &v, sizeof v);
    }
    for (; i < count; i++) {
        uint32_t v = source[i];
        destination[i] = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
}

void band_PasteOutputStoredBitmap(const StoredBand *node, uint32_t *buffer, uint32_t firstLine, uint32_t words,
                                  uint32_t bufferWords) {
    if (node == nullptr || node->data == nullptr || node->firstLine < firstLine) return;
    uint64_t target = static_cast<uint64_t>(node->firstLine - firstLine) * words;
    if (target >= bufferWords) return;
    uint64_t room = static_cast<uint64_t>(bufferWords - target) * 4;
    uint64_t bytes = scm_StoredRawBytes(node);
    uint32_t limit = static_cast<uint32_t>(bytes < room ? bytes : room);
    uint8_t *at = reinterpret_cast<uint8_t *>(buffer + target);
    if (node->compressedSize != 0) scm_DecompressRaster(at, limit, node->data, node->compressedSize);
    else std::memcpy(at, node->data, limit);
}

/* Calls paste for every stored bitmap (or raw row piece) of a band's list,
** in order, skipping the other commands. */
template <typename Paste>
static void band_EachStoredBitmap(int32_t count, const DlBlock *first, const uint32_t *end, Paste paste) {
    DlReader reader;
    dl_StartReader(&reader, first, end);
    for (int32_t i = 0; i < count && !reader.ended; i++) {
        uint32_t word = dl_ReadWord(&reader);
        if (reader.ended) break;
        uint32_t code = dl_Code(word);
        if (code == DL_STORED_BAND || code == DL_RAW_ROWS) {
            const StoredBand *node = static_cast<const StoredBand *>(dl_ReadPointer(&reader));
            if (!reader.ended) paste(node);
        } else if (!dl_SkipCommand(&reader, word)) {
            break;
        }
    }
}

void band_PlayOutputList(uint32_t firstLine, uint32_t words, int32_t count, const DlBlock *first,
                         const uint32_t *end, uint32_t *buffer, uint32_t bufferWords) {
    band_EachStoredBitmap(count, first, end, [&](const StoredBand *node) {
        band_PasteOutputStoredBitmap(node, buffer, firstLine, words, bufferWords);
    });
}

/* The band's only stored bitmap, when its list holds exactly one (then it
** is pasted and turned in one pass), else null. */
static const StoredBand *band_OnlyStoredBitmap(int32_t count, const DlBlock *first, const uint32_t *end) {
    const StoredBand *only = nullptr;
    int32_t found = 0;
    band_EachStoredBitmap(count, first, end, [&](const StoredBand *node) {
        only = node;
        found++;
    });
    return found == 1 ? only : nullptr;
}

void band_RenderRecordBand(const PageRecord *record, uint32_t band, uint8_t *buffer, uint32_t bufferBytes) {
    if (record == nullptr || buffer == nullptr || band >= DL_BAND_COUNT) return;
    uint32_t words = record->wordsPerBandRow;
    uint32_t bufferWords = bufferBytes / 4;
    uint64_t bandWords = static_cast<uint64_t>(words) * DL_BAND_LINES;
    uint32_t swapWords = static_cast<uint32_t>(bandWords < bufferWords ? bandWords : bufferWords);
    uint32_t *out = reinterpret_cast<uint32_t *>(buffer);
    const uint32_t firstLine = band * DL_BAND_LINES;
    const uint32_t *end = static_cast<const uint32_t *>(record->linkSlot[band]);
    const StoredBand *node = band_OnlyStoredBitmap(record->bandCount[band], record->bandChain[band], end);
    if (node != nullptr && node->data != nullptr && node->firstLine >= firstLine &&
        static_cast<uint64_t>(node->firstLine - firstLine) * words < swapWords) {
        /* the words before the bitmap, the bitmap decoded and turned, the
        ** words after it: as pasting and then turning every word leaves them */
        uint32_t target = (node->firstLine - firstLine) * words;
        uint64_t room = static_cast<uint64_t>(swapWords - target) * 4;
        uint64_t bytes = scm_StoredRawBytes(node);
        uint32_t limit = static_cast<uint32_t>(bytes < room ? bytes : room);
        band_SwapBandWords(out, out, target);
        uint32_t written = limit;
        if (node->compressedSize != 0)
            written = scm_DecompressRasterSwapped(buffer + static_cast<size_t>(target) * 4, limit, node->data,
                                                  node->compressedSize);
        else if (limit % 4 == 0)
            band_SwapBandWords(out + target, reinterpret_cast<const uint32_t *>(node->data), limit / 4);
        else {
            std::memcpy(buffer + static_cast<size_t>(target) * 4, node->data, limit);
            band_SwapBandWords(out + target, out + target, (limit + 3) / 4);
        }
        uint32_t turned = target + (written + 3) / 4;
        band_SwapBandWords(out + turned, out + turned, swapWords - turned);
        return;
    }
    band_PlayOutputList(firstLine, words, record->bandCount[band], record->bandChain[band], end, out, swapWords);
    band_SwapBandWords(out, out, swapWords);
}

void band_RenderOutputBand(uint32_t band, PageDesc *desc, uint8_t *buffer) {
    if (desc == nullptr) return;
    const PageRecord *record = desc->record != nullptr ? desc->record : desc->outputRecord;
    band_RenderRecordBand(record, band, buffer, BAND_BUFFER_SIZE);
}
