/*
** page.cpp: BeginPage and EndPage, the media tables and the page geometry.
*/
#include "job.h"

uint8_t dotFactor = 2;
uint8_t pageMediaIndex = 0, pageMediaSource = 0, pageDuplexMode = 0;
uint8_t pageOrientation = 0, curOrientation = 0;
uint16_t halftoneRotation = 1;
int32_t rotatedFeed = 0;
int32_t pageWidthPx = 0, pageHeightPx = 0;
uint8_t customSizeUnits = 0;
float customSize[2] = {0, 0}, customSizePx[2] = {0, 0};
uint16_t pageOriginCount = 0;
int16_t pageTrayOffset[4] = {0, 0, 0, 0};
uint32_t feedPhaseWords[5] = {0, 0, 0, 0, 0};
ClipRect pageClipRect = {0, 0, 0, 0};
uint32_t wordsPerRow = 0, pageBandCount = 0, bytesPerBand = 0, bitsPerBandRow = 0;

/* Previous-page memory and the session's page counters. */
uint8_t prevPageMediaIndex = 0xF0, prevPageDuplexMode = 0xF0, duplexSideCount = 0;
uint8_t tenthPageCounter = 0;
