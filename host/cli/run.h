// One run of zokps, as the program makes it and as tests drive it in the
// same process: the command line in, the exit status back. Help, version
// and a dump go to `out`, every message through one Reporter on `err` (in
// the CUPS filter's form when the first argument is --cups-filter), jobs to
// the files and ports they name or to standard output.
//
// Exit status: 0 the script ran, every open workstation succeeded and every
// job reached its target whole; 1 an open workstation, an IPP delivery or the
// rendering failed, output was lost (a full device, a closed connection, a
// port time-out, a trace or dump that could not be written), or with --strict
// a warning was given; 2 a usage, script or metafile error or a trace file
// that cannot be created, and then nothing has been run. SIGINT and SIGTERM
// end zokps by the signal, the partial job removed or named incomplete.
#pragma once

#include <iostream>
#include <string>
#include <vector>

namespace zok::host {

struct RunStreams {
    std::ostream* out = &std::cout;
    std::ostream* err = &std::cerr;
    // SIGINT and SIGTERM remove a partial job and end the process: what a
    // program wants, not a test that runs zokps inside itself.
    bool handle_interruptions = true;
};

// The arguments after the program name.
int run_zokps(const std::vector<std::string>& arguments, const RunStreams& streams = {});

}  // namespace zok::host
