/*
** fmt_library.h: a formatter library opened by the tests themselves, with
** its ten entry points bound, and a capturing output function.
**
** FmtLibrary dlopens a formatter (by default build/lib/pbtz4cgn.DLL, the
** stand-in the renderer ships with) for tests that drive the formatter
** directly. FmtCapture collects what the formatter writes through the output
** function: one entry per call, in order. The output function is a plain C
** function, so one capture is active at a time.
*/
#ifndef XL_TESTS_FMT_LIBRARY_H
#define XL_TESTS_FMT_LIBRARY_H

#include <cstdint>
#include <string>
#include <vector>

#include "job/formatter_api.h"

class FmtLibrary {
public:
    explicit FmtLibrary(const std::string &path = "");
    ~FmtLibrary();
    FmtLibrary(const FmtLibrary &) = delete;
    FmtLibrary &operator=(const FmtLibrary &) = delete;
    bool ok() const { return lib_ != nullptr; }
    const std::string &error() const { return error_; }

    ZStartJobFn ZStartJob = nullptr;
    ZStartDocFn ZStartDoc = nullptr;
    ZStartPageFn ZStartPage = nullptr;
    ZOutputStripFn ZOutputStrip = nullptr;
    ZEndPageFn ZEndPage = nullptr;
    ZEndDocFn ZEndDoc = nullptr;
    ZEndJobFn ZEndJob = nullptr;
    ZAbortJobFn ZAbortJob = nullptr;
    ZGetLastErrorFn ZGetLastError = nullptr;
    ZQueryPrintStatusFn ZQueryPrintStatus = nullptr;

private:
    void *lib_ = nullptr;
    std::string error_;
};

struct FmtWrite {
    int32_t kind;
    std::vector<uint8_t> bytes;
};

/* While it lives, FmtCapture::output stores every write here; answer is
** what the output function returns (1 takes the data, 0 refuses it). */
class FmtCapture {
public:
    FmtCapture();
    ~FmtCapture();
    FmtCapture(const FmtCapture &) = delete;
    FmtCapture &operator=(const FmtCapture &) = delete;
    static int output(const uint8_t *buffer, uint32_t length, int32_t kind);
    /* Every write joined, as the printer receives them. */
    std::vector<uint8_t> stream() const;
    std::vector<FmtWrite> writes;
    int answer = 1;
};

#endif
