// The shared library the host loads is the whole xlcore archive; its exported
// entry points carry XL_EXPORT in the kernel and the queue module. This unit
// only gives the library target a source of its own.
