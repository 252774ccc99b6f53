#include "host/print/cups_filter.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/play/interruption.h"
#include "host/print/cups_library.h"
#include "posix/temporary.h"

namespace zok::host {

namespace {

constexpr int kFilterSucceeded = 0;
constexpr int kFilterFailed = 1;
constexpr const char* kUsage = "Usage: zokps job-id user title copies options [file]";
// The document read from standard input, as zokps names it.
constexpr const char* kStandardInputDocument = "-";
constexpr const char* kStandardInputLabel = "<stdin>";

// A private directory of the temporary directory (CUPS gives each job its
// own) holding an empty directory for the current drive; both removed when
// it goes out of scope, and by a signal that ends the filter.
class PrivateDirectory {
public:
    PrivateDirectory() : root_("zokps-filter") {
        std::error_code failed;
        if (root_.made() && !std::filesystem::create_directory(current(), failed)) root_.remove();
    }

    bool made() const { return root_.made(); }
    std::filesystem::path current() const { return std::filesystem::path(root_.path()) / "current"; }
    const std::string& root() const { return root_.path(); }

private:
    posix::TemporaryDirectory root_;
};

// A relative TMPDIR would name another directory once the filter has
// entered its private one: it is made absolute first.
void make_temporary_directory_absolute() {
    const char* named = std::getenv("TMPDIR");
    if (named == nullptr || *named == '\0' || *named == '/') return;
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(named, failed);
    if (!failed) ::setenv("TMPDIR", absolute.c_str(), 1);
}

std::optional<int> copies_in(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int copies = std::stoi(text);
    return copies >= 1 ? std::optional<int>(copies) : std::nullopt;
}

}  // namespace

std::optional<CupsFilterCall> parse_cups_filter_call(const std::vector<std::string>& arguments, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<CupsFilterCall> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (arguments.size() < 5 || arguments.size() > 6) return fail(kUsage);
    const std::optional<int> copies = copies_in(arguments[3]);
    if (!copies) return fail("the number of copies is not a count: " + arguments[3]);
    CupsFilterCall call{arguments[0], arguments[1], arguments[2], *copies, arguments[4], std::nullopt};
    if (arguments.size() == 6) call.file = arguments[5];
    return call;
}

std::vector<std::string> zokps_arguments_for(const std::string& options, const std::string& document,
                                             std::vector<std::string>* warnings) {
    std::vector<std::string> arguments = {"--dsc"};
    std::string missing;
    const CupsLibrary* cups = cups_library(&missing);
    if (cups == nullptr) {
        if (warnings) warnings->push_back("the job's options are not read: " + missing);
        arguments.insert(arguments.end(), {"--", document});
        return arguments;
    }
    cups_option_t* parsed = nullptr;
    const int count = cups->cupsParseOptions(options.c_str(), 0, &parsed);
    if (const char* fit = cups->cupsGetOption(kFitOption, count, parsed)) {
        const std::string value = fit;
        if (value == "keep" || value == "stretch") {
            arguments.insert(arguments.end(), {"--fit", value});
        } else if (warnings) {
            warnings->push_back(std::string(kFitOption) + " takes keep or stretch, not " + value +
                                ": the metafile keeps its proportions");
        }
    }
    cups->cupsFreeOptions(count, parsed);
    arguments.insert(arguments.end(), {"--", document});
    return arguments;
}

int run_cups_filter(const std::vector<std::string>& arguments, Reporter& reporter,
                    const std::function<int(const CupsFilterJob&)>& run, bool handle_signals) {
    reporter.set_form(std::make_unique<CupsFilterForm>("", ""));
    std::string why;
    const std::optional<CupsFilterCall> call = parse_cups_filter_call(arguments, &why);
    if (!call) {
        reporter.error(why == kUsage ? Place::bare() : Place::nowhere(), why);
        return kFilterFailed;
    }
    make_temporary_directory_absolute();
    PrivateDirectory directory;
    if (!directory.made()) {
        reporter.error(Place::nowhere(), "cannot make a private directory in " + posix::temporary_directory() + ": " +
                                             std::strerror(errno));
        return kFilterFailed;
    }
    if (handle_signals) {
        interruption_removes_directories(directory.current().string(), directory.root());
        install_interruption_handlers();
    }
    // The document on standard input is kept by zokps as it keeps any, in a
    // nameless file and within the bounds of a script.
    const std::string document =
        call->file ? std::filesystem::absolute(*call->file).string() : kStandardInputDocument;
    if (::chdir(directory.current().c_str()) != 0) {
        reporter.error(Place::nowhere(),
                       "cannot enter " + directory.current().string() + ": " + std::strerror(errno));
        return kFilterFailed;
    }
    // From here on the document is named by its title, never by its file.
    reporter.set_form(
        std::make_unique<CupsFilterForm>(call->file ? document : kStandardInputLabel, call->title));
    std::vector<std::string> warnings;
    const CupsFilterJob job{zokps_arguments_for(call->options, document, &warnings), STDOUT_FILENO};
    for (const std::string& warning : warnings) reporter.warning(Place::nowhere(), warning);
    reporter.note(Place::nowhere(), "printing " + call->title);
    const int status = run(job);
    // Progress is said in INFO: lines only: the page filter after us counts
    // the pages for the server.
    if (status == 0) reporter.note(Place::nowhere(), call->title + " printed");
    reporter.flush();
    return status == 0 ? kFilterSucceeded : kFilterFailed;
}

}  // namespace zok::host
