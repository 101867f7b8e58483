/* fmt_entry.cpp: the formatter's entry points (first cut: accept every call). */
#include <cstdint>
#include "job/formatter_api.h"
#define FMT_EXPORT extern "C" __attribute__((visibility("default")))
FMT_EXPORT uint16_t ZStartJob(void) { return 1; }
FMT_EXPORT uint16_t ZStartDoc(FormatterOutputFn, const uint8_t *) { return 1; }
FMT_EXPORT uint16_t ZStartPage(uint32_t, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, const uint8_t *, uint16_t, uint16_t, uint16_t) { return 1; }
FMT_EXPORT uint16_t ZOutputStrip(const uint8_t *, uint16_t, uint32_t, uint32_t) { return 1; }
FMT_EXPORT uint16_t ZEndPage(void) { return 1; }
FMT_EXPORT uint16_t ZEndDoc(void) { return 1; }
FMT_EXPORT uint16_t ZEndJob(void) { return 1; }
FMT_EXPORT uint16_t ZAbortJob(void) { return 1; }
FMT_EXPORT uint32_t ZGetLastError(void) { return 0; }
FMT_EXPORT uint32_t ZQueryPrintStatus(void) { return 1; }
