/*
** fmt_recorder.h: what the recording formatter remembers, and the tests'
** handle on it.
**
** The recording formatter is the stand-in formatter library built with
** XL_FORMATTER_RECORDING (build/tests/pbtz4cgn.DLL). Besides its normal work
** it records every call of its ten entry points, in order, with their
** arguments, and lets a test make four of them fail. The C part below is what
** that library exports; FmtRecorder (C++) opens the library by its own
** dlopen handle, so the recording outlives the renderer's FreeLibrary at the
** end of a job, and reads the calls back.
*/
#ifndef XL_TESTS_FMT_RECORDER_H
#define XL_TESTS_FMT_RECORDER_H

#include <stdint.h>

/* Exported by the recording formatter, declared for its users. */
#ifndef FMT_RECORDER_API
#define FMT_RECORDER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum RecFunction {
    REC_ZSTARTJOB = 1,
    REC_ZSTARTDOC = 2,
    REC_ZSTARTPAGE = 3,
    REC_ZOUTPUTSTRIP = 4,
    REC_ZENDPAGE = 5,
    REC_ZENDDOC = 6,
    REC_ZENDJOB = 7,
    REC_ZABORTJOB = 8,
    REC_ZGETLASTERROR = 9,
    REC_ZQUERYPRINTSTATUS = 10,
};

/* One entry-point call. Fields that belong to another entry point are 0. */
typedef struct RecCall {
    int32_t function;        /* RecFunction */
    char name[24];           /* "ZStartPage", ... */
    uint32_t result;         /* what the call returned */
    int32_t outputResult;    /* what the output function answered to the record
                                the call wrote, or -1 when it wrote none */
    /* ZStartDoc */
    int32_t outputGiven;     /* the output function was not null */
    int32_t jobBlockGiven;   /* the job block pointer was not null (its bytes:
                                Rec_GetJobBlock) */
    /* ZStartPage: its ten arguments */
    uint32_t width;
    uint16_t length;
    uint8_t paper;
    uint8_t media;
    uint8_t arg5;
    uint8_t arg6;
    uint16_t copies;
    uint16_t arg9;
    uint16_t arg10;
    int32_t doublingGiven;   /* the doubling pointer was not null */
    uint8_t doublingValue;   /* *doubling (byte 1116 of the record) */
    int8_t doublingLevel;    /* byte 56 of the same record, when known */
    int32_t doublingLevelKnown; /* the pointer lay where the job block puts byte
                                   1116, so byte 56 could be read */
    int32_t doubled;         /* the page was taken as doubled */
    /* ZOutputStrip */
    uint16_t firstLine;
    uint32_t lines;
    uint32_t reserved;
    uint32_t stripBytes;     /* lines x the open page's row bytes; 0 without a page */
    uint64_t stripHash;      /* FNV-1a (64-bit) of those bytes */
    uint64_t inkBits;        /* bits set in them */
    int32_t stripKept;       /* a copy is held (Rec_GetStrip) */
} RecCall;

/* Forgets every call, every forced result and every copy. */
FMT_RECORDER_API void Rec_Reset(void);
FMT_RECORDER_API int Rec_CallCount(void);
/* Copies call i (0 = the first) into *call; 0 when there is no such call. */
FMT_RECORDER_API int Rec_GetCall(int index, RecCall *call);
/* Copies the strip bytes of ZOutputStrip call i (at most size) and returns
** the count copied; with a null buffer, the count held. 0 when the call kept
** none. */
FMT_RECORDER_API uint32_t Rec_GetStrip(int index, uint8_t *buffer, uint32_t size);
/* The job block given to ZStartDoc call i (2128 bytes), as Rec_GetStrip. */
FMT_RECORDER_API uint32_t Rec_GetJobBlock(int index, uint8_t *buffer, uint32_t size);
/* From now on the entry point named ("ZStartJob", "ZStartDoc", "ZStartPage",
** "ZEndDoc") returns value; a value other than 1 also skips the call's work,
** as a failing formatter would do nothing. value -1 ends the forcing.
** Returns 0 for a name that can't be forced. */
FMT_RECORDER_API int Rec_SetResult(const char *name, int value);
/* Bytes of strip copies kept in all (default 64 MiB); later strips keep only
** their hash. */
FMT_RECORDER_API void Rec_SetStripBudget(uint64_t bytes);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
#include <vector>

/* The tests' handle on the recording formatter: opens the library (by
** default build/tests/pbtz4cgn.DLL) with a dlopen handle of its own, resets
** the recording, and reads it back. The destructor ends any forcing and
** closes the handle. */
class FmtRecorder {
public:
    explicit FmtRecorder(const std::string &libraryPath = "");
    ~FmtRecorder();
    FmtRecorder(const FmtRecorder &) = delete;
    FmtRecorder &operator=(const FmtRecorder &) = delete;

    bool ok() const { return lib_ != nullptr; }
    const std::string &error() const { return error_; }
    void reset();
    int count() const;
    RecCall call(int index) const;
    std::vector<RecCall> calls() const;
    /* The calls' names in order, e.g. {"ZStartJob", "ZStartDoc", ...}. */
    std::vector<std::string> names() const;
    /* The calls of one entry point. */
    std::vector<RecCall> callsOf(int function) const;
    std::vector<uint8_t> strip(int index) const;
    std::vector<uint8_t> jobBlock(int index) const;
    bool setResult(const char *name, int value);
    void setStripBudget(uint64_t bytes);

private:
    void *lib_ = nullptr;
    std::string error_;
    void (*reset_)(void) = nullptr;
    int (*count_)(void) = nullptr;
    int (*getCall_)(int, RecCall *) = nullptr;
    uint32_t (*getStrip_)(int, uint8_t *, uint32_t) = nullptr;
    uint32_t (*getJobBlock_)(int, uint8_t *, uint32_t) = nullptr;
    int (*setResult_)(const char *, int) = nullptr;
    void (*setBudget_)(uint64_t) = nullptr;
};
#endif

#endif
