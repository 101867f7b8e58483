/*
** module.cpp: this module's own handle.
**
** Kept when the module is attached, for its string resources (the message
** texts) and its folder (where the formatter library is looked for).
*/
#include "kernel.h"

HMODULE xlModule = nullptr;

static BOOL DllMain(HMODULE module, DWORD reason, void *) {
    if (reason == DLL_PROCESS_ATTACH) xlModule = module;
    return TRUE;
}

__attribute__((constructor)) static void xl_AttachModule(void) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const void *>(&xl_AttachModule), &module);
    DllMain(module, DLL_PROCESS_ATTACH, nullptr);
}
