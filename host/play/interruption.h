// SIGINT and SIGTERM while a job is written: the partial job is not left
// under its name to look like a finished one. A job to a file is removed; a
// job to a port is said to be incomplete. Then zokps ends by the signal, as
// an interrupted program does.
#pragma once

namespace zok::host {

struct JobDestination;
class Reporter;

// Installs the handlers (once).
void install_interruption_handlers();
// The job now being written (its message prepared in the reporter's form),
// and that there is none.
void interruption_job_started(const JobDestination& job, const Reporter& reporter);
void interruption_job_ended();

}  // namespace zok::host
