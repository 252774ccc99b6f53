// A signal that ends zokps (SIGINT, SIGTERM, SIGHUP and the others whose
// default is to end the process) while a job is written: the partial job is
// not left under its name to look like a finished one: a job's own file is
// never named before it is closed (a hidden name it may have is removed); a
// job to a port or a file of several jobs is said to be incomplete (nothing
// is said for SIGPIPE, whose reader has gone). The run's empty private
// directories (a print filter's) are removed. Then zokps ends by the signal,
// as an interrupted program does.
#pragma once

#include <string>

namespace zok::host {

struct JobDestination;
class Reporter;

// Installs the handlers (once); a signal ignored from the start stays so.
void install_interruption_handlers();
// The empty directories removed on a signal: inner first, then outer.
void interruption_removes_directories(const std::string& inner, const std::string& outer);
// The job now being written (its message prepared in the reporter's form),
// and that there is none.
void interruption_job_started(const JobDestination& job, const Reporter& reporter);
void interruption_job_ended();

}  // namespace zok::host
