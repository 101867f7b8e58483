/*
** stream.cpp: user-defined streams.
*/
#include "kernel.h"

uint8_t streamDefining = 0;

void stream_Init(void) { streamDefining = 0; }
void stream_FreeAll(void) {}
