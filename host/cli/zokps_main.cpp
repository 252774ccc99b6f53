// zokps: plays a call script or a metafile through the driver's C entry, the
// way the device manager would call it, and leaves the job where the driver
// sends it (or in the file of -o). Without a script it plays the demo of the
// bundled driver directory. The run itself is host/cli/run.*, the options
// host/cli/zokps_options.*.
#include <string>
#include <vector>

#include "host/cli/run.h"

int main(int argc, char** argv) { return zok::host::run_zokps(std::vector<std::string>(argv + 1, argv + argc)); }
