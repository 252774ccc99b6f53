#include "host/print/cups_filter.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "host/print/cups_library.h"
#include "posix/temporary.h"

namespace zok::host {

namespace {

constexpr int kFilterSucceeded = 0;
constexpr int kFilterFailed = 1;
constexpr const char* kUsage = "Usage: zokps job-id user title copies options [file]";
// The name of a document that came on standard input, in its own directory.
constexpr const char* kStandardInputDocument = "document";

// A private directory of the temporary directory (CUPS gives each job its
// own), with an empty directory for the current drive and one for a document
// read from standard input; all removed when it goes out of scope.
class PrivateDirectory {
public:
    PrivateDirectory() : root_("zokps-filter") {
        std::error_code failed;
        if (root_.made() &&
            (!std::filesystem::create_directory(current(), failed) || !std::filesystem::create_directory(input(), failed)))
            root_.remove();
    }

    bool made() const { return root_.made(); }
    std::filesystem::path current() const { return std::filesystem::path(root_.path()) / "current"; }
    std::filesystem::path input() const { return std::filesystem::path(root_.path()) / "input"; }

private:
    posix::TemporaryDirectory root_;
};

bool copy_standard_input(const std::filesystem::path& to) {
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << std::cin.rdbuf();
    // An empty input leaves failbit on the output: that is still a copy.
    if (std::cin.bad()) return false;
    out.clear();
    out.flush();
    return static_cast<bool>(out);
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
                    const std::function<int(const CupsFilterJob&)>& run) {
    reporter.set_form(std::make_unique<CupsFilterForm>("", ""));
    std::string why;
    const std::optional<CupsFilterCall> call = parse_cups_filter_call(arguments, &why);
    if (!call) {
        reporter.error(why == kUsage ? Place::bare() : Place::nowhere(), why);
        return kFilterFailed;
    }
    PrivateDirectory directory;
    if (!directory.made()) {
        reporter.error(Place::nowhere(), std::string("cannot make a private directory: ") + std::strerror(errno));
        return kFilterFailed;
    }
    std::filesystem::path document;
    if (call->file) {
        document = std::filesystem::absolute(*call->file);
    } else {
        document = directory.input() / kStandardInputDocument;
        if (!copy_standard_input(document)) {
            reporter.error(Place::nowhere(), "cannot read the document from standard input");
            return kFilterFailed;
        }
    }
    if (::chdir(directory.current().c_str()) != 0) {
        reporter.error(Place::nowhere(),
                       "cannot enter " + directory.current().string() + ": " + std::strerror(errno));
        return kFilterFailed;
    }
    // From here on the document is named by its title, never by its file.
    reporter.set_form(std::make_unique<CupsFilterForm>(document.string(), call->title));
    std::vector<std::string> warnings;
    const CupsFilterJob job{zokps_arguments_for(call->options, document.string(), &warnings), STDOUT_FILENO};
    for (const std::string& warning : warnings) reporter.warning(Place::nowhere(), warning);
    reporter.note(Place::nowhere(), "printing " + call->title);
    const int status = run(job);
    reporter.flush();
    return status == 0 ? kFilterSucceeded : kFilterFailed;
}

}  // namespace zok::host
