/*
** fontload.cpp: font downloads.
*/
#include "font.h"

void font_ResetDownload(void) {}
