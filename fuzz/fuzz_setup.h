// fuzz_setup.h: the set-up every job fuzzer shares.
#ifndef XL_FUZZ_SETUP_H
#define XL_FUZZ_SETUP_H

#include <dlfcn.h>

#include "platform/plathost.h"

// Keeps the formatter mapped for the whole run (each job loads and unloads
// it, and the coverage counters of an unmapped library would be cleared once
// it was gone), points the renderer at it and answers its message boxes.
inline void fuzz_SetUpHost(void) {
    dlopen(XL_FORMATTER_DIR "/3/pbtz4cgn.DLL", RTLD_NOW | RTLD_NODELETE);
    Plat_SetDriverDirectory(XL_FORMATTER_DIR);
    Plat_SetMessageBoxAnswer(IDCANCEL);
}

#endif
