// vantro: how busy the processor is, as a moving line graph.
#include "startup.h"

int main(int argc, char** argv) { VantroMain(argc, argv); }
