#include "lib/run.h"

// The arguments reach run() only so a test build can accept --automation.
int main(int argc, char** argv) { velmora::run(argc, argv); }
