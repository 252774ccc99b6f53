/*
 * Prints a job on an IPP printer and stays with it until the printer is done. deliver() parses the
 * target URI and hands over to print_on(), which opens one PrinterLink for the job, asks the
 * printer what it takes, renders the job to PDF if PostScript is not taken, submits the document
 * and follows the job's state. Requests go through ask(), which turns both a failed exchange and
 * an IPP refusal into an empty result with a reason. Those reasons gather context on the way up
 * and end as one error on the Reporter and one more in failed_.
 */
#include "host/print/ipp_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "host/print/cups_library.h"
#include "host/print/ipp_exchange.h"
#include "host/render/render.h"
#include "posix/temporary.h"

namespace zok::host {

namespace {

using Clock = IppClock;

// How often the job's state is asked for while the printer works on it.
constexpr auto kJobPollInterval = std::chrono::milliseconds(250);

// What the printer says of itself before a job is sent.
struct PrinterFacts {
    std::vector<std::string> formats;
    // Stays true when the printer leaves the attribute out, so silence does not stop a job.
    bool accepting = true;
    std::string state;           // printer-state-reasons and printer-state-message
    bool troubled = false;       // it gives reasons other than "none"
    int sheet_width_points = 0;  // its default sheet; 0 when it does not say
    int sheet_height_points = 0;
};

// IPP job states (the job-state enumeration) that zokps tells apart.
constexpr int kJobPending = 3;
// The states from here up (canceled, aborted, completed) are final, and follow() relies on that
// order to know when to stop asking.
constexpr int kJobCanceled = 7;
constexpr int kJobCompleted = 9;

// The table starts at state 3, so 5 gives kNames[2], "processing". Anything outside 3 to 9 gives
// null, which follow() treats as an answer it cannot use.
const char* job_state_name(int state) {
    static const char* const kNames[] = {"pending", "held", "processing", "stopped", "canceled", "aborted", "completed"};
    return state >= kJobPending && state <= kJobCompleted ? kNames[state - kJobPending] : nullptr;
}

std::string joined(const std::vector<std::string>& words, const char* separator) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += separator;
        out += word;
    }
    return out;
}

// The deleter carries the library because ippDelete is reached through the loaded CupsLibrary,
// which therefore has to outlive each Message.
struct IppDelete {
    const CupsLibrary* cups;
    void operator()(ipp_t* ipp) const { cups->ippDelete(ipp); }
};
using Message = std::unique_ptr<ipp_t, IppDelete>;

// IPP_TAG_ZERO matches the attribute whatever its value type. A missing attribute gives an empty
// list, and values for which libcups gives no string are left out.
std::vector<std::string> strings_of(const CupsLibrary& cups, ipp_t* message, const char* name) {
    std::vector<std::string> values;
    ipp_attribute_t* attribute = cups.ippFindAttribute(message, name, IPP_TAG_ZERO);
    for (int i = 0; attribute != nullptr && i < cups.ippGetCount(attribute); ++i) {
        const char* value = cups.ippGetString(attribute, i, nullptr);
        if (value != nullptr) values.emplace_back(value);
    }
    return values;
}

// An IPP printer or job without trouble gives the single keyword "none". With that removed, an
// empty list means there is nothing to report, which both ask_printer() and ask_progress() test
// for.
std::vector<std::string> reasons_in(const CupsLibrary& cups, ipp_t* message, const char* reasons_name) {
    std::vector<std::string> reasons = strings_of(cups, message, reasons_name);
    reasons.erase(std::remove(reasons.begin(), reasons.end(), "none"), reasons.end());
    return reasons;
}

// "media-jam-error (Paper jam)": the reasons other than "none" and the message.
std::string state_text(const CupsLibrary& cups, ipp_t* message, const char* reasons_name, const char* message_name) {
    const std::vector<std::string> reasons = reasons_in(cups, message, reasons_name);
    const std::vector<std::string> text = strings_of(cups, message, message_name);
    std::string out = joined(reasons, ", ");
    std::string said = text.empty() ? "" : text.front();
    // Trims blanks at both ends. Text that is all blanks is erased whole here, and the next line
    // then works on an empty string, where npos + 1 wraps to 0. A message without any reasons
    // comes out as "(Paper jam)", with no space before it.
    said.erase(0, said.find_first_not_of(" \t"));
    said.erase(said.find_last_not_of(" \t") + 1);
    if (!said.empty()) out += (out.empty() ? "" : " ") + ("(" + said + ")");
    return out;
}

// The printer's answer, or nothing with the reason: the exchange failed or
// the printer refused the operation (its status and status message).
std::optional<Message> ask(PrinterLink& link, ipp_t* request, const std::string* document, std::string* why) {
    const CupsLibrary& cups = link.cups();
    // The request belongs to exchange() from here on, so callers must not use or free it after
    // ask(), however it ends.
    Message response(link.exchange(request, document, why), IppDelete{&cups});
    if (!response) return std::nullopt;
    const ipp_status_t status = cups.ippGetStatusCode(response.get());
    // Success has several codes, for instance one for attributes the printer ignored, and all of
    // them up to this one are accepted. Above it lie the refusals, such as
    // "client-error-document-format-not-supported".
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        const std::vector<std::string> said = strings_of(cups, response.get(), "status-message");
        *why = std::string(cups.ippErrorString(status)) + (said.empty() || said.front().empty() ? "" : ": " + said.front());
        return std::nullopt;
    }
    return response;
}

// The default sheet from media-col-default, else from the media-default name.
void read_default_sheet(const CupsLibrary& cups, ipp_t* attributes, PrinterFacts& facts) {
    int width = 0;
    int height = 0;
    if (ipp_attribute_t* col = cups.ippFindAttribute(attributes, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
        // The size sits two collections deep: media-col-default holds media-size, which holds
        // x-dimension and y-dimension in hundredths of a millimetre, so A4 reads 21000 by 29700.
        ipp_t* size = cups.ippGetCollection(
            cups.ippFindAttribute(cups.ippGetCollection(col, 0), "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
        width = cups.ippGetInteger(cups.ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER), 0);
        height = cups.ippGetInteger(cups.ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER), 0);
    }
    // Both sides must be known, or the pair is dropped and looked up by name: "iso_a4_210x297mm"
    // gives 21000 by 29700 in the same unit. Mixing one side from each source could describe a
    // sheet that does not exist.
    if (width <= 0 || height <= 0) {
        const std::vector<std::string> name = strings_of(cups, attributes, "media-default");
        const pwg_media_t* media = name.empty() ? nullptr : cups.pwgMediaForPWG(name.front().c_str());
        width = media != nullptr ? media->width : 0;
        height = media != nullptr ? media->length : 0;
    }
    // When neither source gives a size, the facts keep their zeros, which stand for an unknown
    // sheet.
    if (width > 0 && height > 0) {
        facts.sheet_width_points = hundredths_of_mm_to_points(width);
        facts.sheet_height_points = hundredths_of_mm_to_points(height);
    }
}

std::optional<PrinterFacts> ask_printer(PrinterLink& link, std::string* why) {
    static const char* const kWanted[] = {"document-format-supported", "media-col-default", "media-default",
                                          "printer-is-accepting-jobs", "printer-state-reasons",
                                          "printer-state-message"};
    const CupsLibrary& cups = link.cups();
    ipp_t* request = link.new_request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    // Limits the answer to the attributes read below. Without it a printer may send its whole,
    // often long, list.
    cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kWanted)), nullptr, kWanted);
    std::string reason;
    const std::optional<Message> response = ask(link, request, nullptr, &reason);
    if (!response) {
        *why = "the printer does not say what it takes: " + reason;
        return std::nullopt;
    }
    ipp_t* answer = response->get();
    PrinterFacts facts;
    facts.formats = strings_of(cups, answer, "document-format-supported");
    if (ipp_attribute_t* accepting = cups.ippFindAttribute(answer, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        facts.accepting = cups.ippGetBoolean(accepting, 0) != 0;
    facts.state = state_text(cups, answer, "printer-state-reasons", "printer-state-message");
    // Kept apart from the text, because a printer may send a message while its reasons are "none";
    // then state is not empty but nothing is wrong.
    facts.troubled = !reasons_in(cups, answer, "printer-state-reasons").empty();
    read_default_sheet(cups, answer, facts);
    return facts;
}

// The job id the printer gave the job, or 0 with the printer's reason.
int submit(PrinterLink& link, const std::string& job_name, const std::string& format, const std::string& document,
           std::string* why) {
    const CupsLibrary& cups = link.cups();
    // Print-Job carries the document in the same HTTP request, so a single exchange covers the
    // upload and the printer's answer, and the port time-out has to be long enough for both.
    ipp_t* request = link.new_request(IPP_OP_PRINT_JOB);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job_name.c_str());
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
    std::string reason;
    const std::optional<Message> response = ask(link, request, &document, &reason);
    const int job_id =
        response ? cups.ippGetInteger(cups.ippFindAttribute(response->get(), "job-id", IPP_TAG_INTEGER), 0) : 0;
    // IPP job ids start at 1, so 0 can stand for failure. It arises either from a failed ask(),
    // with its reason, or from an accepted request whose answer holds no job-id.
    if (job_id <= 0) {
        *why = "the printer refused the job: " + (response ? std::string("it gave the job no id") : reason);
        return 0;
    }
    return job_id;
}

// What the printer says while it has the job: the job's state and reasons,
// and the printer's own state when it gives reasons for it.
struct Progress {
    int state = 0;
    std::string job;       // job-state-reasons and job-state-message
    std::string printer;   // printer-state-reasons and printer-state-message
    // Compares the state and both texts, so follow() also notices a new reason within the same
    // state, such as paper running out while the job is still processing.
    bool operator==(const Progress&) const = default;
};

// Makes two exchanges: one for the job, which must succeed, and one for the printer, which may
// fail. Each has the full time-out to itself.
std::optional<Progress> ask_progress(PrinterLink& link, int job_id, std::string* why) {
    static const char* const kJobWanted[] = {"job-state", "job-state-reasons", "job-state-message"};
    static const char* const kPrinterWanted[] = {"printer-state-reasons", "printer-state-message"};
    const CupsLibrary& cups = link.cups();
    ipp_t* request = link.new_request(IPP_OP_GET_JOB_ATTRIBUTES);
    cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kJobWanted)), nullptr, kJobWanted);
    const std::optional<Message> job = ask(link, request, nullptr, why);
    ipp_attribute_t* state = job ? cups.ippFindAttribute(job->get(), "job-state", IPP_TAG_ENUM) : nullptr;
    // Empty for two reasons: the exchange failed, and ask() has set *why, or the answer came
    // without a job-state, and the reason is set here.
    if (state == nullptr) {
        if (job) *why = "the printer does not say the job's state";
        return std::nullopt;
    }
    Progress progress{cups.ippGetInteger(state, 0), state_text(cups, job->get(), "job-state-reasons", "job-state-message"),
                      ""};
    ipp_t* printer_request = link.new_request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups.ippAddStrings(printer_request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kPrinterWanted)), nullptr, kPrinterWanted);
    // The printer's own state is an extra to the message. A failure to get it is dropped, so that
    // it does not count as losing the job.
    std::string ignored;
    const std::optional<Message> printer = ask(link, printer_request, nullptr, &ignored);
    // A message alone is not enough here: it is passed on when the printer also gives a reason
    // other than "none".
    if (printer && !reasons_in(cups, printer->get(), "printer-state-reasons").empty())
        progress.printer = state_text(cups, printer->get(), "printer-state-reasons", "printer-state-message");
    return progress;
}

// Asks for the job's state until the printer has finished with it, saying
// each change; the printer may fail to answer for up to the time-out.
std::optional<int> follow(PrinterLink& link, int job_id, Reporter& reports, const Place& place,
                          std::chrono::seconds timeout, std::string* why) {
    // Starts in state 0, which no IPP job has, so the first unfinished state differs from it and
    // is reported.
    Progress said;
    bool lost = false;
    Clock::time_point lost_since{};
    for (;;) {
        std::string reason;
        const std::optional<Progress> progress = ask_progress(link, job_id, &reason);
        if (!progress) {
            // Remembers the first failure of an unbroken run. With a time-out of 30 s, failures
            // from second 100 on are borne until one at second 130 or later gives up, while a good
            // answer in between clears lost and the next failure starts a new count.
            if (!lost) lost_since = Clock::now();
            lost = true;
            if (Clock::now() - lost_since >= timeout) {
                *why = "lost job " + std::to_string(job_id) + ": " + reason;
                return std::nullopt;
            }
        } else {
            lost = false;
            const char* name = job_state_name(progress->state);
            if (name == nullptr) {
                *why = "the printer reports job " + std::to_string(job_id) + " in state " +
                       std::to_string(progress->state) + ", which is not an IPP job state";
                return std::nullopt;
            }
            // Canceled and aborted are returned as states too, with *why set, and the caller tells
            // them from completed by the number. The states below this have no time limit: a job
            // that is held or a printer that is stopped is followed for as long as it answers.
            if (progress->state >= kJobCanceled) {
                if (progress->state != kJobCompleted)
                    *why = "job " + std::to_string(job_id) + " was " + name +
                           (progress->job.empty() ? "" : ": " + progress->job);
                return progress->state;
            }
            if (!(*progress == said)) {
                std::string text = "job " + std::to_string(job_id) + " " + name;
                if (!progress->job.empty()) text += ": " + progress->job;
                if (!progress->printer.empty()) text += "; printer: " + progress->printer;
                reports.note(place, text);
                said = *progress;
            }
        }
        // Reached after failures as well as unfinished states, so a printer that refuses
        // connections at once is not asked in a tight loop.
        std::this_thread::sleep_for(kJobPollInterval);
    }
}

bool render_pdf(const std::string& job, const PrinterFacts& facts, const std::string& pdf, std::string* why) {
    // Passes on the printer's default sheet in points, or 0 by 0 when the printer did not give
    // one.
    RenderRequest request{RenderFormat::pdf, job, pdf, facts.sheet_width_points, facts.sheet_height_points};
    std::string reason;
    if (render_job(request, &reason)) return true;
    *why = "cannot render the job to PDF for the printer: " + reason;
    return false;
}

}  // namespace

bool IppSpooler::print_on(const IppPrinterAddress& address, const Place& place, const std::string& job,
                          std::string* why) {
    const CupsLibrary* cups = cups_library(why);
    if (cups == nullptr) return false;
    // One link serves the whole job, so a kept connection and a password once typed are used again
    // for the later requests. It refers to the address and the library, which must outlive it.
    PrinterLink link(*cups, address, timeout_);
    const bool connected = link.open(why);
    // Taken before the result is looked at, and at this one place, so reconnecting later in the
    // same job does not repeat the warning.
    if (const std::string warning = link.take_warning(); !warning.empty()) reports_.warning(place, warning);
    if (!connected) return false;
    const std::optional<PrinterFacts> facts = ask_printer(link, why);
    if (!facts) return false;
    // Asked before rendering and sending, so a printer that is closed to jobs costs neither.
    if (!facts->accepting) {
        *why = "the printer does not accept jobs" + (facts->state.empty() ? "" : ": " + facts->state);
        return false;
    }
    const std::optional<std::string> format = document_format_for(facts->formats);
    if (!format) {
        *why = "the printer takes neither PostScript nor PDF (it takes " + joined(facts->formats, ", ") + ")";
        return false;
    }
    // Reasons alone do not stop the job: a printer short of paper may still accept it, and
    // follow() tells how it goes on.
    if (facts->troubled) reports_.note(place, "printer: " + facts->state);
    // Declared outside the branch below because submit() reads the file by its path after that
    // branch has ended.
    posix::TemporaryFile pdf("zokps-pdf");
    if (*format == kPdfFormat) {
        if (!pdf.made()) {
            *why = std::string("cannot make a file for the PDF: ") + std::strerror(errno);
            return false;
        }
        if (!render_pdf(job, *facts, pdf.path(), why)) return false;
    }
    // PostScript goes out as the job file itself, unchanged; for PDF the rendered file takes its
    // place.
    const int job_id = submit(link, job_name_, *format, *format == kPdfFormat ? pdf.path() : job, why);
    if (job_id == 0) return false;
    const std::optional<int> end = follow(link, job_id, reports_, place, timeout_, why);
    // An empty result compares unequal to any number, so a lost job, a canceled one and an aborted
    // one all give false, and follow() has set *why for each.
    return end == kJobCompleted;
}

namespace {

// The URI as a message shows it: a user name and password before the host
// are never echoed, whether or not the rest parses ("ipp://***@host/x").
std::string uri_without_credentials(std::string_view uri) {
    const std::size_t scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return std::string(uri);
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = std::min(uri.find_first_of("/?#", authority), uri.size());
    // The last '@' is the one before the host, since a password may hold an '@' itself. It is
    // found at 6 within the authority, so the text from 12 on, "@host/x", is put after the three
    // stars.
    const std::size_t at = uri.substr(authority, authority_end - authority).rfind('@');
    if (at == std::string_view::npos) return std::string(uri);
    return std::string(uri.substr(0, authority)) + "***" + std::string(uri.substr(authority + at));
}

}  // namespace

// Contacts no printer, but needs libcups to take the URI apart, so it also fails when the library
// cannot be had. error may be null; the messages quote the URI in its shortened form.
std::optional<IppPrinterAddress> parse_ipp_uri(std::string_view uri, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<IppPrinterAddress> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::string missing;
    const CupsLibrary* cups = cups_library(&missing);
    if (cups == nullptr) return fail(missing);
    const std::string text(uri);
    const std::string shown = uri_without_credentials(uri);
    char scheme[32];
    char user[256];
    char host[256];
    char resource[1024];
    int port = 0;
    const http_uri_status_t status = cups->httpSeparateURI(HTTP_URI_CODING_ALL, text.c_str(), scheme, sizeof scheme,
                                                           user, sizeof user, host, sizeof host, &port, resource,
                                                           sizeof resource);
    // Negative codes are errors. The positive ones are warnings, for example about a missing path,
    // and pass here because the checks below deal with what they leave open.
    if (status < HTTP_URI_STATUS_OK)
        return fail("not a printer URI (" + std::string(cups->httpURIStatusString(status)) + "): " + shown);
    const std::string_view kind(scheme);
    if (kind != "ipp" && kind != "ipps") return fail("not an ipp:// or ipps:// URI: " + shown);
    if (host[0] == '\0') return fail("no printer host in " + shown);
    if (user[0] != '\0') return fail("a user name or password does not belong in the printer URI: " + shown);
    // libcups fills in the scheme's usual port, 631, when the URI names none.
    if (port <= 0 || port > 65535) return fail("no port number in " + shown);
    // The text is kept as it was written, since it goes back to the printer as printer-uri. An
    // empty path becomes "/", because the HTTP POST needs one.
    return IppPrinterAddress{text, kind == "ipps", host, port, resource[0] != '\0' ? resource : "/"};
}

// The order of the loop is the preference: PostScript wins even if the printer lists PDF first, as
// it needs no rendering. Names must match exactly, so a printer that offers neither gives an empty
// result.
std::optional<std::string> document_format_for(const std::vector<std::string>& supported) {
    for (const char* format : {kPostScriptFormat, kPdfFormat})
        if (std::find(supported.begin(), supported.end(), format) != supported.end()) return std::string(format);
    return std::nullopt;
}

// An inch is 72 points or 2540 hundredths of a millimetre, and adding 1270, half the divisor,
// rounds to the nearest point. 21000 gives 1513270 / 2540 = 595, and 29700 gives 842. The product
// is made in 64 bits because in an int it would overflow above about 29.8 million.
int hundredths_of_mm_to_points(int hundredths) {
    return static_cast<int>((static_cast<int64_t>(hundredths) * 72 + 1270) / 2540);
}

// "/tmp/report.ps" gives "report.ps". A path ending in a slash has no file name, so it is used
// whole and the job name is empty only for an empty script.
std::string ipp_job_name(std::string_view script) {
    const std::string name = std::filesystem::path(script).filename().string();
    return name.empty() ? std::string(script) : name;
}

// A time-out of 0 is raised to 1 s, as otherwise each deadline would have passed the moment it was
// set.
IppSpooler::IppSpooler(std::string_view script, Reporter& reports, uint32_t timeout_seconds)
    : job_name_(ipp_job_name(script)), reports_(reports), timeout_(std::max<uint32_t>(timeout_seconds, 1)) {}

// Judges the form of the target alone; whether the printer exists or answers comes out in
// deliver().
bool IppSpooler::takes(std::string_view target, std::string* error) const {
    return parse_ipp_uri(target, error).has_value();
}

// Returns nothing: a failure shows as one error report and in failed_. Both steps leave their
// reason in the same string, and print_on() runs only if the target could be parsed.
void IppSpooler::deliver(const std::string& port, const std::string& target, const std::string& path) {
    std::string why;
    const Place place = Place::port(port, target);
    const std::optional<IppPrinterAddress> address = parse_ipp_uri(target, &why);
    if (address && print_on(*address, place, path, &why)) return;
    ++failed_;
    reports_.error(place, why);
}

}  // namespace zok::host
