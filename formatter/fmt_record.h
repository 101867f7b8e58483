/*
** fmt_record.h: the recording hooks of the entry points.
**
** Built with XL_FORMATTER_RECORDING, the library records every entry-point
** call (fmt_record.cpp, the layout in tests/support/fmt_recorder.h) and can
** be told to fail some of them. In the normal build the hooks are empty.
*/
#ifndef XL_FORMATTER_FMT_RECORD_H
#define XL_FORMATTER_FMT_RECORD_H

#include <cstddef>
#include <cstdint>

#ifdef XL_FORMATTER_RECORDING
#define FMT_RECORDER_API __attribute__((visibility("default")))
#include "support/fmt_recorder.h"

/* Adds a call; strip (stripBytes) and jobBlock, when given, are copied or
** hashed as the recording keeps them. */
void rec_Note(RecCall *call, const uint8_t *strip, size_t stripBytes, const uint8_t *jobBlock);
/* 1 when the test forces this entry point's result; *value gets it. */
int rec_Forced(int function, uint16_t *value);
#define FMT_RECORDING 1
#else
#define FMT_RECORDING 0
struct RecCall;
#endif

#endif
