/*
** warnpage.cpp: the warning page.
*/
#include "kernel.h"

void xl_PrintWarningPage(void) { xl_DropWarnings(); }
