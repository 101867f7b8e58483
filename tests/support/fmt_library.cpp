/*
** fmt_library.cpp: the tests' own formatter handle and output capture.
*/
#include "support/fmt_library.h"

#include <dlfcn.h>

#ifndef XL_LIB_DIR
// Loads a formatter library for tests that call it directly, and collects what it writes.
// FmtLibrary binds the entry points or leaves an error text, so a test checks ok() before calling
// through them. The formatter is given FmtCapture::output, which finds the current capture through
// a file-wide pointer.
#define XL_LIB_DIR "."
#endif

namespace {

// The output function gets no context argument, so this is its only way to the capture object.
FmtCapture *activeCapture = nullptr;

template <class F> bool bind(void *lib, const char *name, F *slot)
{
    *slot = reinterpret_cast<F>(dlsym(lib, name));
    return *slot != nullptr;
}

} // namespace

FmtLibrary::FmtLibrary(const std::string &path)
{
    std::string file = path.empty() ? std::string(XL_LIB_DIR) + "/pbtz4cgn.DLL" : path;
    // RTLD_LOCAL keeps these symbols from serving other libraries' lookups; RTLD_NOW makes
    // unresolved functions fail here.
    lib_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib_ == nullptr) {
        const char *why = dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
        return;
    }
    // Stops at the first missing name; entry points bound before it stay set, so only ok() tells
    // whether they may be called.
    if (!bind(lib_, "ZStartJob", &ZStartJob) || !bind(lib_, "ZStartDoc", &ZStartDoc) ||
        !bind(lib_, "ZStartPage", &ZStartPage) || !bind(lib_, "ZOutputStrip", &ZOutputStrip) ||
        !bind(lib_, "ZEndPage", &ZEndPage) || !bind(lib_, "ZEndDoc", &ZEndDoc) ||
        !bind(lib_, "ZEndJob", &ZEndJob) || !bind(lib_, "ZAbortJob", &ZAbortJob) ||
        !bind(lib_, "ZGetLastError", &ZGetLastError) ||
        !bind(lib_, "ZQueryPrintStatus", &ZQueryPrintStatus)) {
        error_ = file + " lacks an entry point";
        dlclose(lib_);
        lib_ = nullptr;
    }
}

FmtLibrary::~FmtLibrary()
{
    if (lib_ != nullptr) {
        ZEndJob(); /* the library frees whatever a test left open */
        dlclose(lib_);
    }
}

FmtCapture::FmtCapture()
{
    activeCapture = this;
}

FmtCapture::~FmtCapture()
{
    // An older capture that dies must not disconnect a newer one.
    if (activeCapture == this)
        activeCapture = nullptr;
}

int FmtCapture::output(const uint8_t *buffer, uint32_t length, int32_t kind)
{
    if (activeCapture == nullptr)
        return 0;
    // Any answer but 1 goes back to the formatter and nothing is stored.
    if (activeCapture->answer != 1)
        return activeCapture->answer;
    // Copies the bytes, so the buffer need only last for the call.
    activeCapture->writes.push_back(FmtWrite{kind, std::vector<uint8_t>(buffer, buffer + length)});
    return 1;
}

std::vector<uint8_t> FmtCapture::stream() const
{
    std::vector<uint8_t> all;
    for (const FmtWrite &w : writes)
        all.insert(all.end(), w.bytes.begin(), w.bytes.end());
    return all;
}
