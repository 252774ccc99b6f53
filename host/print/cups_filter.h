// zokps as a CUPS filter: `zokps --cups-filter job-id user title copies
// options [file]`, which the wrapper in the CUPS filter directory runs. The
// document (the file, else standard input) is a call script or a metafile;
// the job, with page comments so that CUPS can count and select pages, goes
// to standard output whatever file or port the document names. A document on
// standard input is kept as zokps keeps its standard input: in a nameless
// temporary file, at most as long as a script may be.
//
// The document comes from a print client, so it reaches nothing of the print
// server: no port or drive is mapped, every file the driver creates is
// written to standard output instead, the home directory is the bundled one,
// and the current drive D: is an empty private directory, removed at the end
// and by any signal that ends the filter and can be caught. A relative
// TMPDIR is taken from the directory the filter starts in.
// The only job option read is zok-fit=keep|stretch (how a metafile fills the
// page); the driver writes one copy, and CUPS's later filters make the rest.
//
// Messages on standard error carry CUPS's prefixes (ERROR:, WARNING:, INFO:)
// and name the document by the job's title, control characters of any input
// shown escaped.
// Exit status 0 when the job was made, 1 otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/report/reporter.h"

namespace zok::host {

inline constexpr const char* kCupsFilterMode = "--cups-filter";
// The job option that chooses how a metafile fills the page.
inline constexpr const char* kFitOption = "zok-fit";

// The arguments CUPS passes to a filter.
struct CupsFilterCall {
    std::string job_id;
    std::string user;
    std::string title;
    int copies = 1;
    std::string options;   // "name=value name2=value2 ..."
    std::optional<std::string> file;
};

// The arguments after the mode word; nothing, with the reason, when they are
// not job-id user title copies options [file].
std::optional<CupsFilterCall> parse_cups_filter_call(const std::vector<std::string>& arguments,
                                                     std::string* error = nullptr);

// The zokps arguments that print `document` for these job options: page
// comments always, the metafile fit when the job asks for one. A job option
// of ours with a value we do not know is left out, with a warning.
std::vector<std::string> zokps_arguments_for(const std::string& options, const std::string& document,
                                             std::vector<std::string>* warnings);

// What zokps is asked to do for the filter: its arguments, and the
// descriptor every file the driver creates goes to.
struct CupsFilterJob {
    std::vector<std::string> arguments;
    int job_fd = -1;
};

// Runs the filter: checks the call, prepares the private current directory
// (and the document, when it comes on standard input), has `run` print it,
// and cleans up. `run` returns zokps's exit status.
// Messages go through `reporter` in CUPS's form (INFO:, WARNING:, ERROR:),
// the document named by the job's title. With handle_signals the filter's
// signal handlers are installed as soon as its private directory exists.
int run_cups_filter(const std::vector<std::string>& arguments, Reporter& reporter,
                    const std::function<int(const CupsFilterJob&)>& run, bool handle_signals = false);

}  // namespace zok::host
