// example_page.h: the sample page shipped as examples/example.pxl. One
// Letter page at 600 dots per inch that shows what the renderer draws, each
// item with its label: text in a built-in scalable font, a Line Printer font
// and a downloaded bitmap font; strokes with caps, joins and a dash; a shape
// filled and clipped; a halftoned image; a raster pattern.
#ifndef XL_TESTS_EXAMPLE_PAGE_H
#define XL_TESTS_EXAMPLE_PAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace xltest {

// Where an item (or its label) draws, in device pixels of the page: columns
// x0 .. x1 - 1, rows y0 .. y1 - 1. When the page prints as it should, the
// share of ink pixels in the box lies between `leastInk` and `mostInk`.
struct ExampleItem {
    std::string name;
    int32_t x0, y0, x1, y1;
    double leastInk, mostInk;
};

struct ExamplePage {
    std::vector<uint8_t> job;  // the PCL XL stream, without the header line
    std::vector<ExampleItem> items;
};

ExamplePage MakeExamplePage();

}  // namespace xltest

#endif
