#include <cstdio>
int main() { fputs("xlrender: not yet\n", stderr); return 2; }
