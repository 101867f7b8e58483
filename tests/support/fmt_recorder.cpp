/*
** fmt_recorder.cpp: the tests' handle on the recording formatter.
*/
#include "support/fmt_recorder.h"

#include <dlfcn.h>

#ifndef XL_TEST_DIR
// Opens the recording formatter and turns its C interface into C++ values for tests. The
// constructor binds the Rec_ functions and clears the recording; the query methods then copy
// calls, strips and job blocks out, so results stay valid after a reset. If loading fails, the
// methods do nothing or return empty values, and error() holds the reason.
#define XL_TEST_DIR "."
#endif

namespace {

template <class F> bool bind(void *lib, const char *name, F *slot)
{
    *slot = reinterpret_cast<F>(dlsym(lib, name));
    return *slot != nullptr;
}

} // namespace

FmtRecorder::FmtRecorder(const std::string &libraryPath)
{
    std::string path = libraryPath.empty() ? std::string(XL_TEST_DIR) + "/pbtz4cgn.DLL" : libraryPath;
    lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib_ == nullptr) {
        const char *why = dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
        return;
    }
    // A library that loads but lacks one of these names, such as a plain formatter, is closed
    // again and treated as not loaded.
    if (!bind(lib_, "Rec_Reset", &reset_) || !bind(lib_, "Rec_CallCount", &count_) ||
        !bind(lib_, "Rec_GetCall", &getCall_) || !bind(lib_, "Rec_GetStrip", &getStrip_) ||
        !bind(lib_, "Rec_GetJobBlock", &getJobBlock_) || !bind(lib_, "Rec_SetResult", &setResult_) ||
        !bind(lib_, "Rec_SetStripBudget", &setBudget_)) {
        error_ = path + " is not the recording formatter";
        dlclose(lib_);
        lib_ = nullptr;
        return;
    }
    // dlopen gives the same instance when the file is already loaded, so calls recorded earlier
    // may still be there.
    reset_();
}

FmtRecorder::~FmtRecorder()
{
    if (lib_ == nullptr)
        return;
    reset_(); /* ends any forcing and frees the copies */
    // Puts back the default of 64 MiB (67108864 bytes), since the library can stay loaded through
    // another handle.
    setBudget_(64u << 20);
    dlclose(lib_);
}

void FmtRecorder::reset()
{
    if (lib_ != nullptr)
        reset_();
}

int FmtRecorder::count() const
{
    return lib_ != nullptr ? count_() : 0;
}

RecCall FmtRecorder::call(int index) const
{
    // Zeroed first, so without a library the function field is 0, which is no RecFunction value.
    RecCall c{};
    if (lib_ != nullptr)
        getCall_(index, &c);
    return c;
}

std::vector<RecCall> FmtRecorder::calls() const
{
    std::vector<RecCall> all;
    for (int i = 0, n = count(); i < n; i++)
        all.push_back(call(i));
    return all;
}

std::vector<std::string> FmtRecorder::names() const
{
    std::vector<std::string> all;
    for (const RecCall &c : calls())
        all.emplace_back(c.name);
    return all;
}

std::vector<RecCall> FmtRecorder::callsOf(int function) const
{
    // Positions in the result are not recording indexes; strip() and jobBlock() need the index
    // from the full list.
    std::vector<RecCall> some;
    for (const RecCall &c : calls())
        if (c.function == function)
            some.push_back(c);
    return some;
}

std::vector<uint8_t> FmtRecorder::strip(int index) const
{
    if (lib_ == nullptr)
        return {};
    // Asks for the size with a null buffer, then copies. An empty vector skips the second call, as
    // its data() may be null and would only ask again.
    std::vector<uint8_t> bytes(getStrip_(index, nullptr, 0));
    if (!bytes.empty())
        getStrip_(index, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

std::vector<uint8_t> FmtRecorder::jobBlock(int index) const
{
    if (lib_ == nullptr)
        return {};
    // Same two steps as strip(); the index must be that of a ZStartDoc call.
    std::vector<uint8_t> bytes(getJobBlock_(index, nullptr, 0));
    if (!bytes.empty())
        getJobBlock_(index, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

bool FmtRecorder::setResult(const char *name, int value)
{
    // False both without a library and for a name that cannot be forced.
    return lib_ != nullptr && setResult_(name, value) != 0;
}

void FmtRecorder::setStripBudget(uint64_t bytes)
{
    if (lib_ != nullptr)
        setBudget_(bytes);
}
