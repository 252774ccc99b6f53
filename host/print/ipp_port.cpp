#include "host/print/ipp_port.h"

#include <cups/cups.h>
#include <cups/pwg.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "host/render/render.h"
#include "posix/temporary.h"

namespace zok::host {

namespace {

// How long connecting to the printer may take.
constexpr int kConnectTimeoutMs = 30000;
// How often the job's state is asked for while the printer works on it.
constexpr auto kJobPollInterval = std::chrono::milliseconds(200);
// Queries of the job's state that may fail one after another (the printer
// busy or restarting) before the job is given up as lost.
constexpr int kMostFailedQueries = 10;

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;
using Message = std::unique_ptr<ipp_t, IppDelete>;

// What the printer says of itself before a job is sent.
struct PrinterFacts {
    std::vector<std::string> formats;
    bool accepting = true;
    std::string state;           // printer-state-reasons and printer-state-message
    int sheet_width_points = 0;  // its default sheet; 0 when it does not say
    int sheet_height_points = 0;
};

struct JobEnd {
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    std::string why;   // job-state-reasons and job-state-message
};

// A file only this process can read, for a job rendered to PDF; removed
// when it goes out of scope.
using PrivateFile = posix::TemporaryFile;

std::string joined(const std::vector<std::string>& words, const char* separator) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += separator;
        out += word;
    }
    return out;
}

std::vector<std::string> strings_of(ipp_t* message, const char* name) {
    std::vector<std::string> values;
    ipp_attribute_t* attribute = ippFindAttribute(message, name, IPP_TAG_ZERO);
    for (int i = 0; attribute != nullptr && i < ippGetCount(attribute); ++i) {
        const char* value = ippGetString(attribute, i, nullptr);
        if (value != nullptr) values.emplace_back(value);
    }
    return values;
}

// "media-jam-error (Paper jam)": the reasons other than "none" and the message.
std::string state_text(ipp_t* message, const char* reasons_name, const char* message_name) {
    std::vector<std::string> reasons = strings_of(message, reasons_name);
    reasons.erase(std::remove(reasons.begin(), reasons.end(), "none"), reasons.end());
    const std::vector<std::string> text = strings_of(message, message_name);
    std::string out = joined(reasons, ", ");
    std::string said = text.empty() ? "" : text.front();
    said.erase(0, said.find_first_not_of(" \t"));
    said.erase(said.find_last_not_of(" \t") + 1);
    if (!said.empty()) out += (out.empty() ? "" : " ") + ("(" + said + ")");
    return out;
}

Message new_request(ipp_op_t operation, const IppPrinterAddress& address) {
    Message request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, address.uri.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

bool request_failed() { return cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE; }

Connection connect_to(const IppPrinterAddress& address, std::string* why) {
    const http_encryption_t encryption = address.encrypted ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
    Connection http(httpConnect2(address.host.c_str(), address.port, nullptr, AF_UNSPEC, encryption, 1,
                                 kConnectTimeoutMs, nullptr));
    if (!http)
        *why = "cannot reach the printer at " + address.host + ":" + std::to_string(address.port) + ": " +
               cupsLastErrorString();
    return http;
}

// The default sheet from media-col-default, else from the media-default name.
void read_default_sheet(ipp_t* attributes, PrinterFacts& facts) {
    int width = 0;
    int height = 0;
    if (ipp_attribute_t* col = ippFindAttribute(attributes, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
        ipp_t* size = ippGetCollection(ippFindAttribute(ippGetCollection(col, 0), "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
        width = ippGetInteger(ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER), 0);
        height = ippGetInteger(ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER), 0);
    }
    if (width <= 0 || height <= 0) {
        const std::vector<std::string> name = strings_of(attributes, "media-default");
        const pwg_media_t* media = name.empty() ? nullptr : pwgMediaForPWG(name.front().c_str());
        width = media != nullptr ? media->width : 0;
        height = media != nullptr ? media->length : 0;
    }
    if (width > 0 && height > 0) {
        facts.sheet_width_points = hundredths_of_mm_to_points(width);
        facts.sheet_height_points = hundredths_of_mm_to_points(height);
    }
}

std::optional<PrinterFacts> ask_printer(http_t* http, const IppPrinterAddress& address, std::string* why) {
    static const char* const kWanted[] = {"document-format-supported", "media-col-default", "media-default",
                                          "printer-is-accepting-jobs", "printer-state-reasons",
                                          "printer-state-message"};
    Message request = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, address);
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kWanted)), nullptr, kWanted);
    Message response(cupsDoRequest(http, request.release(), address.resource.c_str()));
    if (!response || request_failed()) {
        *why = std::string("the printer does not answer Get-Printer-Attributes: ") + cupsLastErrorString();
        return std::nullopt;
    }
    PrinterFacts facts;
    facts.formats = strings_of(response.get(), "document-format-supported");
    if (ipp_attribute_t* accepting = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        facts.accepting = ippGetBoolean(accepting, 0) != 0;
    facts.state = state_text(response.get(), "printer-state-reasons", "printer-state-message");
    read_default_sheet(response.get(), facts);
    return facts;
}

// The job id the printer gave the job, or 0 with the printer's reason.
int submit(http_t* http, const IppPrinterAddress& address, const std::string& job_name, const std::string& format,
           const std::string& document, std::string* why) {
    Message request = new_request(IPP_OP_PRINT_JOB, address);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job_name.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
    Message response(cupsDoFileRequest(http, request.release(), address.resource.c_str(), document.c_str()));
    const int job_id = response ? ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0) : 0;
    if (!response || request_failed() || job_id <= 0) {
        std::string reason = cupsLastErrorString();
        if (response) {
            const std::string state = state_text(response.get(), "job-state-reasons", "job-state-message");
            if (!state.empty()) reason += ": " + state;
        }
        *why = "the printer refused the job: " + reason;
        return 0;
    }
    return job_id;
}

// Asks for the job's state until the printer has finished with it.
std::optional<JobEnd> follow(http_t* http, const IppPrinterAddress& address, int job_id, std::string* why) {
    static const char* const kWanted[] = {"job-state", "job-state-reasons", "job-state-message"};
    int failed_queries = 0;
    for (;;) {
        Message request = new_request(IPP_OP_GET_JOB_ATTRIBUTES, address);
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
        ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kWanted)), nullptr, kWanted);
        Message response(cupsDoRequest(http, request.release(), address.resource.c_str()));
        ipp_attribute_t* state = response ? ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM) : nullptr;
        if (state == nullptr || request_failed()) {
            if (++failed_queries >= kMostFailedQueries) {
                *why = "lost job " + std::to_string(job_id) + ": " + cupsLastErrorString();
                return std::nullopt;
            }
        } else {
            failed_queries = 0;
            const auto job_state = static_cast<ipp_jstate_t>(ippGetInteger(state, 0));
            if (job_state >= IPP_JSTATE_CANCELED)
                return JobEnd{job_state, state_text(response.get(), "job-state-reasons", "job-state-message")};
        }
        std::this_thread::sleep_for(kJobPollInterval);
    }
}

bool render_pdf(const std::string& job, const PrinterFacts& facts, const std::string& pdf, std::string* why) {
    RenderRequest request{RenderFormat::pdf, job, pdf, facts.sheet_width_points, facts.sheet_height_points};
    std::string reason;
    if (render_job(request, &reason)) return true;
    *why = "cannot render the job to PDF for the printer: " + reason;
    return false;
}

bool print_on(const IppPrinterAddress& address, const std::string& job_name, const std::string& job,
              std::string* why) {
    const Connection http = connect_to(address, why);
    if (!http) return false;
    const std::optional<PrinterFacts> facts = ask_printer(http.get(), address, why);
    if (!facts) return false;
    if (!facts->accepting) {
        *why = "the printer does not accept jobs" + (facts->state.empty() ? "" : ": " + facts->state);
        return false;
    }
    const std::optional<std::string> format = document_format_for(facts->formats);
    if (!format) {
        *why = "the printer takes neither PostScript nor PDF (it takes " + joined(facts->formats, ", ") + ")";
        return false;
    }
    PrivateFile pdf("zokps-pdf");
    if (*format == kPdfFormat) {
        if (!pdf.made()) {
            *why = std::string("cannot make a file for the PDF: ") + std::strerror(errno);
            return false;
        }
        if (!render_pdf(job, *facts, pdf.path(), why)) return false;
    }
    const int job_id = submit(http.get(), address, job_name, *format, *format == kPdfFormat ? pdf.path() : job, why);
    if (job_id == 0) return false;
    const std::optional<JobEnd> end = follow(http.get(), address, job_id, why);
    if (!end) return false;
    if (end->state == IPP_JSTATE_COMPLETED) return true;
    *why = "job " + std::to_string(job_id) + (end->state == IPP_JSTATE_CANCELED ? " was canceled" : " was aborted") +
           (end->why.empty() ? "" : ": " + end->why);
    return false;
}

}  // namespace

std::optional<IppPrinterAddress> parse_ipp_uri(std::string_view uri, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<IppPrinterAddress> {
        if (error) *error = why;
        return std::nullopt;
    };
    const std::string text(uri);
    char scheme[32];
    char user[256];
    char host[256];
    char resource[1024];
    int port = 0;
    const http_uri_status_t status = httpSeparateURI(HTTP_URI_CODING_ALL, text.c_str(), scheme, sizeof scheme, user,
                                                     sizeof user, host, sizeof host, &port, resource, sizeof resource);
    if (status < HTTP_URI_STATUS_OK) return fail("not a printer URI (" + std::string(httpURIStatusString(status)) + "): " + text);
    const std::string_view kind(scheme);
    if (kind != "ipp" && kind != "ipps") return fail("not an ipp:// or ipps:// URI: " + text);
    if (host[0] == '\0') return fail("no printer host in " + text);
    if (user[0] != '\0') return fail("a user name or password does not belong in the printer URI: " + text);
    if (port <= 0 || port > 65535) return fail("no port number in " + text);
    return IppPrinterAddress{text, kind == "ipps", host, port, resource[0] != '\0' ? resource : "/"};
}

std::optional<std::string> document_format_for(const std::vector<std::string>& supported) {
    for (const char* format : {kPostScriptFormat, kPdfFormat})
        if (std::find(supported.begin(), supported.end(), format) != supported.end()) return std::string(format);
    return std::nullopt;
}

int hundredths_of_mm_to_points(int hundredths) {
    return static_cast<int>((static_cast<int64_t>(hundredths) * 72 + 1270) / 2540);
}

bool IppSpooler::takes(std::string_view target, std::string* error) const {
    return parse_ipp_uri(target, error).has_value();
}

void IppSpooler::deliver(const std::string& port, const std::string& target, const std::string& path) {
    std::string why;
    const std::optional<IppPrinterAddress> address = parse_ipp_uri(target, &why);
    if (address && print_on(*address, job_name_, path, &why)) return;
    ++failed_;
    reports_.error(Place::port(port, target), why);
}

}  // namespace zok::host
