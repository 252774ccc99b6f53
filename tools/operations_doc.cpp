// operations_doc NOTES [OUTPUT]: prints the operation reference
// (docs/operations.md) on standard output, or writes it to OUTPUT. What the driver's table of operations holds (numbers,
// names, page marks, job settings, what a metafile player skips, which
// points are lengths, where the text words start) comes from the table;
// what it cannot hold (what each word means, what the answer means, an
// example) comes from the notes file, one section per row. Every example is
// played on a driver of its own and what it answers is printed beside it.
//
// The notes must cover the table exactly: a row without a section, a
// section without a row, or an example that is no call of its row stops the
// program with status 1 and says which.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/operations.h"
#include "host/script/call_script.h"
#include "host/play/player.h"
#include "host/script/text_characters.h"
#include "job/device_tables.h"
#include "tools/c_names.h"

namespace {

using zok::Operation;

// ---- The notes file ----------------------------------------------------------

// "[key]" starts a section; "field: text" starts a field, and lines that
// begin with blanks continue it. '#' at the start of a line is a comment.
struct Section {
    std::string key;
    int line = 0;
    std::vector<std::pair<std::string, std::string>> fields;   // in order, repeatable

    std::optional<std::string> field(const std::string& name) const {
        for (const auto& [field_name, text] : fields)
            if (field_name == name) return text;
        return std::nullopt;
    }
    std::vector<std::string> all(const std::string& name) const {
        std::vector<std::string> texts;
        for (const auto& [field_name, text] : fields)
            if (field_name == name) texts.push_back(text);
        return texts;
    }
};

struct Notes {
    std::vector<Section> sections;
    std::vector<std::string> errors;

    const Section* find(const std::string& key) const {
        for (const Section& section : sections)
            if (section.key == key) return &section;
        return nullptr;
    }
};

std::string trimmed(const std::string& text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

Notes read_notes(std::istream& in, const std::string& file) {
    Notes notes;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            const std::size_t end = line.find(']');
            if (end == std::string::npos) {
                notes.errors.push_back(file + ":" + std::to_string(number) + ": a section name needs its ]");
                continue;
            }
            notes.sections.push_back({line.substr(1, end - 1), number, {}});
            continue;
        }
        if (notes.sections.empty()) {
            notes.errors.push_back(file + ":" + std::to_string(number) + ": text before the first section");
            continue;
        }
        Section& section = notes.sections.back();
        if (line[0] == ' ') {
            if (section.fields.empty()) {
                notes.errors.push_back(file + ":" + std::to_string(number) + ": a continuation without a field");
                continue;
            }
            std::string& text = section.fields.back().second;
            // A blank continuation line keeps a paragraph break.
            text += trimmed(line).empty() ? "\n\n" : (text.empty() || text.back() == '\n' ? "" : " ") + trimmed(line);
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            notes.errors.push_back(file + ":" + std::to_string(number) + ": neither a field nor a section: " + line);
            continue;
        }
        section.fields.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
    return notes;
}

// ---- The rows ------------------------------------------------------------------

// How a call script names the row: its opcode's name, or escape.N, gdp.N.
std::string script_head(const Operation& row) {
    if (row.opcode == zok::kEscapeOpcode && row.sub != zok::kNoSubFunction) return "escape." + std::to_string(row.sub);
    if (row.opcode == zok::kPrimitiveOpcode && row.sub != zok::kNoSubFunction) return "gdp." + std::to_string(row.sub);
    return row.name;
}

std::vector<const Operation*> every_row() {
    std::vector<const Operation*> rows;
    for (const Operation& row : zok::opcode_operations()) rows.push_back(&row);
    for (const Operation& row : zok::escape_operations()) rows.push_back(&row);
    for (const Operation& row : zok::primitive_operations()) rows.push_back(&row);
    return rows;
}

// "0 and 1 positions, 2 a length, 3 and on positions" from "ppl p".
std::string point_roles_text(const Operation& row) {
    const std::string roles = row.point_roles;
    auto role_name = [](char role, bool many) {
        if (role == 'l') return std::string(many ? "lengths" : "a length");
        return std::string(many ? "positions" : "a position");
    };
    if (roles.size() == 1) return "every point " + role_name(roles[0], false);
    std::string text;
    std::size_t start = 0;
    while (start < roles.size()) {
        std::size_t end = start;
        while (end + 1 < roles.size() && roles[end + 1] == roles[start]) ++end;
        const bool last = end + 1 == roles.size();
        if (!text.empty()) text += ", ";
        if (last) {
            text += "point " + std::to_string(start) + " and on " + role_name(roles[start], true);
        } else if (end == start) {
            text += "point " + std::to_string(start) + " " + role_name(roles[start], false);
        } else if (end == start + 1) {
            text += "points " + std::to_string(start) + " and " + std::to_string(end) + " " +
                    role_name(roles[start], true);
        } else {
            text += "points " + std::to_string(start) + " to " + std::to_string(end) + " " + role_name(roles[start], true);
        }
        start = end + 1;
    }
    return text;
}

std::string flags_text(const Operation& row) {
    std::vector<std::string> facts;
    if (row.marks_page()) facts.push_back("marks the page: it is printed when it ends, even if this call drew nothing");
    if (row.is_job_setting())
        facts.push_back("a job setting: it does not start the document setup, so it can still change it");
    if (!row.is_played())
        facts.push_back("a metafile player skips its records (it makes its own open and close)");
    const bool chooses_by_sub = zok::has_sub_functions(row.opcode) && row.sub == zok::kNoSubFunction;
    if (chooses_by_sub) facts.push_back("the number in `control[5]` chooses the operation (see below)");
    if (row.handler == nullptr && !chooses_by_sub) facts.push_back("does nothing on this device");
    std::string text;
    for (const std::string& fact : facts) text += (text.empty() ? "" : "; ") + fact;
    return text.empty() ? "does not mark the page" : text;
}

// ---- Playing the examples ------------------------------------------------------

// A home directory of nothing, so that the answers depend on the driver
// alone (the resident fonts, the default page and margins).
class EmptyHome {
public:
    EmptyHome() {
        std::error_code failed;
        std::string name = (std::filesystem::temp_directory_path(failed) / "operations_doc.XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) return;
        root_ = name;
        std::filesystem::create_directory(root_ / "ZOKDRV");
    }
    ~EmptyHome() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    EmptyHome(const EmptyHome&) = delete;
    EmptyHome& operator=(const EmptyHome&) = delete;
    bool ok() const { return !root_.empty(); }
    std::string home() const { return (root_ / "ZOKDRV").string(); }

private:
    std::filesystem::path root_;
};

// What an example's open workstation is, when the example is not one: the
// first attributes of every example, the job sent nowhere.
constexpr const char* kExampleOpen = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 3";

struct Answer {
    std::string return_value;
    std::string int_out;
    std::string pts_out;
};

// The last trace line's values.
std::optional<Answer> answer_of(const std::string& trace) {
    std::istringstream lines(trace);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    static const std::regex form(R"(.*"return":(-?[0-9]+),.*"int_out":\[([^\]]*)\],"pts_out":\[([^\]]*)\]\})");
    std::smatch match;
    if (!std::regex_match(last, match, form)) return std::nullopt;
    return Answer{match[1], match[2], match[3]};
}

std::string listed(const std::string& words) {
    std::string out;
    for (char c : words) out += c == ',' ? std::string(", ") : std::string(1, c);
    return out;
}

std::string answer_text(const Answer& answer) {
    std::vector<std::string> parts;
    if (answer.return_value != "0") parts.push_back("returns " + answer.return_value);
    if (!answer.int_out.empty()) parts.push_back("`int_out` " + listed(answer.int_out));
    if (!answer.pts_out.empty()) parts.push_back("`pts_out` " + listed(answer.pts_out));
    if (parts.empty()) return "nothing";
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

// Plays the example on a fresh driver, after the example open unless it is
// an open itself; every file and port it would write goes to /dev/null.
std::optional<Answer> play_example(const std::string& example, const Operation& row, const std::string& home,
                                   std::string* why) {
    const bool opens = row.opcode == zok::number(zok::Op::open_workstation);
    const std::string script = (opens ? "" : std::string(kExampleOpen) + "\n") + example + "\n";
    const zok::host::ParseResult parsed = zok::host::parse_call_script(script, "example");
    if (!parsed.ok()) {
        *why = parsed.errors.front().message();
        return std::nullopt;
    }
    const auto& call = std::get<zok::host::ScriptCall>(parsed.items.back());
    if (zok::resolve_operation(call.opcode, call.sub) != &row) {
        *why = "the example is a call of another operation";
        return std::nullopt;
    }
    zok::host::HostSetup setup;
    setup.home_dir = home;
    setup.output = "/dev/null";
    setup.not_ready = "fail";
    setup.quiet = true;
    std::unique_ptr<zok::host::Player> player = zok::host::Player::create(setup, why);
    if (!player) return std::nullopt;
    std::ostringstream trace, report_text;
    zok::host::Reporter reports(report_text);
    player->play(parsed.items, "example", &trace, reports);
    player->finish();
    const std::optional<Answer> answer = answer_of(trace.str());
    if (!answer) *why = "no trace of the example";
    return answer;
}

// ---- Writing the reference ------------------------------------------------------

void write_field(std::ostream& out, const char* label, const std::string& text) {
    out << "| " << label << " | " << text << " |\n";
}

// Markdown table cells hold no line breaks: paragraphs become <br>.
std::string cell(std::string text) {
    for (std::size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at))
        text.replace(at, 2, "<br>");
    return text;
}

std::string title_of(const Operation& row) {
    if (row.opcode == zok::kEscapeOpcode && row.sub != zok::kNoSubFunction)
        return "`escape." + std::to_string(row.sub) + "`: " + row.name + " (escape " + std::to_string(row.sub) + ")";
    if (row.opcode == zok::kPrimitiveOpcode && row.sub != zok::kNoSubFunction)
        return "`gdp." + std::to_string(row.sub) + "`: " + row.name + " (drawing primitive " +
               std::to_string(row.sub) + ")";
    return "`" + std::string(row.name) + "` (opcode " + std::to_string(row.opcode) + ")";
}

std::string anchor_of(const Operation& row) {
    std::string head = script_head(row);
    for (char& c : head)
        if (c == '.') c = '-';
    return head;
}

void write_operation(std::ostream& out, const Operation& row, const Section& notes, const Answer& answer) {
    out << "<a id=\"" << anchor_of(row) << "\"></a>\n### " << title_of(row) << "\n\n";
    out << notes.field("summary").value_or("") << "\n\n";
    out << "| | |\n|---|---|\n";
    write_field(out, "In C", zok::tools::c_call_text(row));
    write_field(out, "Words", cell(notes.field("words").value_or("none")));
    if (row.first_text_word >= 0)
        write_field(out, "Text", "from `int_in[" + std::to_string(row.first_text_word) +
                                     "]` on, one character a word (a `str` section)");
    const std::string points = notes.field("points").value_or("none");
    write_field(out, "Points", cell(points));
    const bool chooses_by_sub = zok::has_sub_functions(row.opcode) && row.sub == zok::kNoSubFunction;
    if (points != "none" && !chooses_by_sub)
        write_field(out, "Mapped as", point_roles_text(row) + " (when a metafile is fitted)");
    write_field(out, "Answers", cell(notes.field("answers").value_or("nothing")));
    write_field(out, "Page and job", flags_text(row));
    write_field(out, "Example", "`" + *notes.field("example") + "`");
    write_field(out, "It answers", answer_text(answer));
    for (const std::string& more : notes.all("more")) out << "\n" << more << "\n";
    out << "\n";
}

void write_index(std::ostream& out, const std::vector<const Operation*>& rows, int16_t opcode_of_group) {
    out << "| Call | Number | Name | Marks the page | Job setting |\n|---|---|---|---|---|\n";
    for (const Operation* row : rows) {
        const bool in_group = opcode_of_group < 0 ? row->sub == zok::kNoSubFunction
                                                  : row->opcode == opcode_of_group && row->sub != zok::kNoSubFunction;
        if (!in_group) continue;
        out << "| [`" << script_head(*row) << "`](#" << anchor_of(*row) << ") | "
            << (row->sub == zok::kNoSubFunction ? row->opcode : row->sub) << " | " << row->name << " | "
            << (row->marks_page() ? "yes" : "") << " | " << (row->is_job_setting() ? "yes" : "") << " |\n";
    }
    out << "\n";
}

// "default: NAME = VALUE | meaning | set by" lines, as a table.
bool write_defaults(std::ostream& out, const Section& defaults, const std::set<std::string>& heads,
                    std::vector<std::string>& errors) {
    out << defaults.field("text").value_or("") << "\n\n";
    out << "| Attribute | First value | Set by |\n|---|---|---|\n";
    static const std::regex form(R"(([a-z_]+) = (-?[0-9]+) \| (.*) \| ([a-z_0-9.]+))");
    for (const std::string& line : defaults.all("default")) {
        std::smatch match;
        if (!std::regex_match(line, match, form)) {
            errors.push_back("a default that is not NAME = VALUE | meaning | operation: " + line);
            continue;
        }
        const std::string setter = match[4];
        if (heads.count(setter) == 0) errors.push_back("a default set by no operation of the table: " + setter);
        std::string link = setter;
        for (char& c : link)
            if (c == '.') c = '-';
        out << "| " << match[1] << " | " << match[2] << ": " << match[3] << " | [`" << setter << "`](#" << link
            << ") |\n";
    }
    out << "\n";
    return errors.empty();
}

}  // namespace

// ---- Page sizes and the character set ------------------------------------------

// "8.5" or "8.27": inches to two places, trailing zeros dropped.
std::string inches(int device_units) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", device_units / 300.0);
    std::string shown = text;
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

std::string millimetres(int device_units) { return std::to_string((device_units * 254 + 1500) / 3000); }

// The page sizes of open workstation's word 11, runs of one size in one row.
void write_page_sizes(std::ostream& out) {
    out << "## Page sizes\n\n"
           "When open workstation is given 12 words or more, the high byte of word 11 chooses the page: 0 to 59 "
           "a row of the table below, 60 to 254 the first row, 255 a custom size from words 101 and 102. The "
           "sheet is the largest x and y plus one, in device units of 1/300 inch; the printable area within it "
           "is the sheet less the margins of the configuration file (on a US letter sheet with the default "
           "margins, 2400 by 3150 units).\n\n"
           "| High byte of word 11 | Largest x | Largest y | Sheet |\n|---|---|---|---|\n";
    int first = 0;
    for (int index = 1; index <= zok::kPageSizeCount; ++index) {
        const zok::PageSize& size = zok::page_sizes[first];
        if (index < zok::kPageSizeCount && zok::page_sizes[index].largest_x == size.largest_x &&
            zok::page_sizes[index].largest_y == size.largest_y)
            continue;
        const int width = size.largest_x + 1, height = size.largest_y + 1;
        const std::string indexes =
            first == index - 1 ? std::to_string(first) : std::to_string(first) + " to " + std::to_string(index - 1);
        out << "| " << indexes << " | " << size.largest_x << " | " << size.largest_y << " | " << inches(width)
            << " \u00D7 " << inches(height) << " in (" << millimetres(width) << " \u00D7 " << millimetres(height)
            << " mm) |\n";
        first = index;
    }
    out << "\n";
}

std::string utf8_of(char32_t code_point) {
    std::string bytes;
    if (code_point < 0x80) {
        bytes += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        bytes += static_cast<char>(0xC0 | (code_point >> 6));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        bytes += static_cast<char>(0xE0 | (code_point >> 12));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return bytes;
}

// The bytes beyond ASCII that text of a script can reach by UTF-8.
void write_character_set(std::ostream& out) {
    out << "## Character set of text\n\n"
           "Scripts are UTF-8. In the characters of `text`, `alpha_text` (escape 25), `justified_text` and "
           "`positioned_text` (drawing primitives 10 and 11) each UTF-8 character is the byte of the "
           "environment's character set that shows it, from this table, generated from the prologue's "
           "encoding: bytes 32 to 126 are ASCII (39 the straight quote, 96 the grave accent), and beyond "
           "them the letters and signs of DOS code page 437 that the standard fonts have. A character that is "
           "not in the table is a script error at its line and column. Bytes that are not UTF-8 are taken as "
           "they stand; `\\xHH` and character literals give any byte (`str \"caf\\x82\"` is `str \"caf\u00E9\"`). "
           "File names and every other string are bytes as written.\n\n"
           "| Byte | Character | Unicode | Glyph |\n|---|---|---|---|\n";
    for (const zok::host::EnvironmentCharacter& character : zok::host::environment_character_set()) {
        if (character.byte < 0x80 || character.code_point < 0x80) continue;
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character.code_point));
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", character.byte);
        out << "| " << byte << " | " << utf8_of(character.code_point) << " | " << code << " | " << character.glyph
            << " |\n";
    }
    out << "\n";
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: operations_doc NOTES [OUTPUT]\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "operations_doc: cannot read " << argv[1] << '\n';
        return 1;
    }
    const std::string notes_name = std::filesystem::path(argv[1]).filename().string();
    Notes notes = read_notes(in, notes_name);
    std::vector<std::string>& errors = notes.errors;

    const std::vector<const Operation*> rows = every_row();
    std::set<std::string> heads;
    for (const Operation* row : rows) heads.insert(script_head(*row));
    for (const Section& section : notes.sections)
        if (section.key[0] != '@' && heads.count(section.key) == 0)
            errors.push_back(notes_name + ":" + std::to_string(section.line) + ": [" + section.key +
                             "] is no operation of the table");

    EmptyHome home;
    if (!home.ok()) {
        std::cerr << "operations_doc: cannot make a scratch home directory\n";
        return 1;
    }
    std::map<const Operation*, Answer> answers;
    for (const Operation* row : rows) {
        const Section* section = notes.find(script_head(*row));
        if (section == nullptr) {
            errors.push_back("no notes for " + script_head(*row) + " (" + row->name + ")");
            continue;
        }
        for (const char* needed : {"summary", "example"})
            if (!section->field(needed))
                errors.push_back(notes_name + ":" + std::to_string(section->line) + ": [" + section->key + "] has no " +
                                 needed);
        if (!section->field("example")) continue;
        std::string why;
        const std::optional<Answer> answer = play_example(*section->field("example"), *row, home.home(), &why);
        if (!answer) {
            errors.push_back(notes_name + ":" + std::to_string(section->line) + ": [" + section->key +
                             "] example: " + why);
            continue;
        }
        answers[row] = *answer;
    }
    const Section* introduction = notes.find("@introduction");
    const Section* defaults = notes.find("@defaults");
    if (introduction == nullptr || defaults == nullptr) errors.push_back("the notes need [@introduction] and [@defaults]");

    std::ostringstream out;
    if (errors.empty()) {
        out << "<!-- Generated by tools/operations_doc from the driver's table of operations and "
               "tools/operation_notes.txt; do not edit. -->\n";
        out << "# Operations\n\n" << introduction->field("text").value_or("") << "\n\n";
        out << "## Defaults after open workstation\n\n";
        write_defaults(out, *defaults, heads, errors);
        write_page_sizes(out);
        write_character_set(out);
        out << "## Opcodes\n\n";
        write_index(out, rows, -1);
        for (const Operation* row : rows)
            if (row->sub == zok::kNoSubFunction) write_operation(out, *row, *notes.find(script_head(*row)), answers[row]);
        out << "## Escapes (opcode 5)\n\n";
        write_index(out, rows, zok::kEscapeOpcode);
        for (const Operation* row : rows)
            if (row->opcode == zok::kEscapeOpcode && row->sub != zok::kNoSubFunction)
                write_operation(out, *row, *notes.find(script_head(*row)), answers[row]);
        out << "## Drawing primitives (opcode 11)\n\n";
        write_index(out, rows, zok::kPrimitiveOpcode);
        for (const Operation* row : rows)
            if (row->opcode == zok::kPrimitiveOpcode && row->sub != zok::kNoSubFunction)
                write_operation(out, *row, *notes.find(script_head(*row)), answers[row]);
    }
    if (!errors.empty()) {
        for (const std::string& error : errors) std::cerr << "operations_doc: " << error << '\n';
        return 1;
    }
    std::string text = out.str();
    while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') text.pop_back();
    if (argc == 2) {
        std::cout << text;
        return 0;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
        std::cerr << "operations_doc: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
