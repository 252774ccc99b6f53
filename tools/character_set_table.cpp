// character_set_table PROLOGUE [OUTPUT]: prints the environment's character
// set as the prologue defines it (the array zokenc that re-encodes every
// font), one row per byte that has a glyph: the byte, the Unicode character
// of its glyph and the glyph's name. The rows are C++ initialisers for
// host/script/character_set_table.inc, which call scripts read to map the
// UTF-8 characters of text onto bytes of the environment.
//
// The prologue's array is built by four kinds of statement, each read here:
//   0 1 255 { zokenc exch /.notdef put } for                     every byte empty
//   32 1 126 { zokenc exch dup StandardEncoding exch get put } for  the standard names
//   zokenc 39 /quotesingle put                                   one byte
//   128 [ /Ccedilla ... ] { zokenc 2 index 3 -1 roll put 1 add } forall pop   bytes from 128
// A glyph without a Unicode character below, or an ASCII byte whose glyph is
// not that character, stops the program with status 1 and says which.
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// PostScript's StandardEncoding for 32..126.
constexpr const char* kStandardNames[] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright", "parenleft",
    "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two", "three", "four",
    "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A",
    "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",
    "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "quoteleft", "a", "b", "c", "d",
    "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "braceleft", "bar", "braceright", "asciitilde"};
constexpr int kFirstStandard = 32;

// The Unicode characters of the glyph names a prologue may use.
const std::map<std::string, char32_t>& unicode_of_glyphs() {
    static const std::map<std::string, char32_t> glyphs = [] {
        std::map<std::string, char32_t> map;
        for (int code = kFirstStandard; code <= 126; ++code)
            map[kStandardNames[code - kFirstStandard]] = static_cast<char32_t>(code);
        map["quoteright"] = 0x2019;
        map["quoteleft"] = 0x2018;
        map["quotesingle"] = 0x0027;
        map["grave"] = 0x0060;
        const std::pair<const char*, char32_t> latin[] = {
            {"Ccedilla", 0xC7},     {"udieresis", 0xFC},     {"eacute", 0xE9},         {"acircumflex", 0xE2},
            {"adieresis", 0xE4},    {"agrave", 0xE0},        {"aring", 0xE5},          {"ccedilla", 0xE7},
            {"ecircumflex", 0xEA},  {"edieresis", 0xEB},     {"egrave", 0xE8},         {"idieresis", 0xEF},
            {"icircumflex", 0xEE},  {"igrave", 0xEC},        {"Adieresis", 0xC4},      {"Aring", 0xC5},
            {"Eacute", 0xC9},       {"ae", 0xE6},            {"AE", 0xC6},             {"ocircumflex", 0xF4},
            {"odieresis", 0xF6},    {"ograve", 0xF2},        {"ucircumflex", 0xFB},    {"ugrave", 0xF9},
            {"ydieresis", 0xFF},    {"Odieresis", 0xD6},     {"Udieresis", 0xDC},      {"cent", 0xA2},
            {"sterling", 0xA3},     {"yen", 0xA5},           {"florin", 0x192},        {"aacute", 0xE1},
            {"iacute", 0xED},       {"oacute", 0xF3},        {"uacute", 0xFA},         {"ntilde", 0xF1},
            {"Ntilde", 0xD1},       {"ordfeminine", 0xAA},   {"ordmasculine", 0xBA},   {"questiondown", 0xBF},
            {"logicalnot", 0xAC},   {"onehalf", 0xBD},       {"onequarter", 0xBC},     {"exclamdown", 0xA1},
            {"guillemotleft", 0xAB}, {"guillemotright", 0xBB}, {"germandbls", 0xDF},   {"mu", 0xB5},
            {"plusminus", 0xB1},    {"divide", 0xF7},        {"degree", 0xB0},         {"bullet", 0x2022},
            {"periodcentered", 0xB7}, {"twosuperior", 0xB2},
        };
        for (const auto& [name, code] : latin) map[name] = code;
        return map;
    }();
    return glyphs;
}

using Encoding = std::array<std::string, 256>;

// The names the prologue's statements give the bytes, or the reason it
// cannot be read.
std::optional<Encoding> read_encoding(const std::string& prologue, std::string* why) {
    const std::size_t start = prologue.find("/zokenc 256 array def");
    if (start == std::string::npos) {
        *why = "no /zokenc 256 array def";
        return std::nullopt;
    }
    Encoding names;
    names.fill(".notdef");
    std::istringstream lines(prologue.substr(start));
    const std::regex standard(R"(^(\d+) 1 (\d+) \{ zokenc exch dup StandardEncoding exch get put \} for)");
    const std::regex single(R"(^zokenc (\d+) /([A-Za-z.]+) put)");
    const std::regex list_start(R"(^(\d+) \[)");
    const std::regex list_end(R"(\] \{ zokenc 2 index 3 -1 roll put 1 add \} forall pop)");
    const std::regex name(R"(/([A-Za-z.]+))");
    std::string line;
    std::getline(lines, line);   // the array itself
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_search(line, match, standard)) {
            const int first = std::stoi(match[1]), last = std::stoi(match[2]);
            if (first < kFirstStandard || last > 126 || first > last) {
                *why = "standard names outside 32..126: " + line;
                return std::nullopt;
            }
            for (int code = first; code <= last; ++code) names[code] = kStandardNames[code - kFirstStandard];
        } else if (std::regex_search(line, match, single)) {
            const int code = std::stoi(match[1]);
            if (code > 255) {
                *why = "no byte " + match[1].str();
                return std::nullopt;
            }
            names[code] = match[2];
        } else if (std::regex_search(line, match, list_start)) {
            int code = std::stoi(match[1]);
            std::string list = match.suffix();
            while (!std::regex_search(list, list_end) && std::getline(lines, line)) list += " " + line;
            list = list.substr(0, list.find(']'));
            for (std::sregex_iterator it(list.begin(), list.end(), name), end; it != end; ++it) {
                if (code > 255) {
                    *why = "the list runs past byte 255";
                    return std::nullopt;
                }
                names[code++] = (*it)[1];
            }
            return names;   // the list is the array's last statement
        } else if (line.rfind("0 1 255 { zokenc exch /.notdef put } for", 0) != 0) {
            *why = "a statement this program does not know: " + line;
            return std::nullopt;
        }
    }
    return names;
}

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: character_set_table PROLOGUE [OUTPUT]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "character_set_table: cannot read " << argv[1] << '\n';
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    const std::optional<Encoding> names = read_encoding(text.str(), &why);
    if (!names) {
        std::cerr << "character_set_table: " << argv[1] << ": " << why << '\n';
        return 1;
    }
    std::ostringstream out;
    out << "// Generated by tools/character_set_table from the prologue's encoding\n"
           "// (prologue/PSTZOK.PRE, the array zokenc); do not edit. One row per byte\n"
           "// that has a glyph: the byte, the Unicode character of the glyph, its name.\n";
    int errors = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string& glyph = (*names)[byte];
        if (glyph == ".notdef") continue;
        const auto found = unicode_of_glyphs().find(glyph);
        if (found == unicode_of_glyphs().end()) {
            std::cerr << "character_set_table: byte " << byte << ": no Unicode character for the glyph " << glyph << '\n';
            ++errors;
            continue;
        }
        if (byte < 128 && found->second != static_cast<char32_t>(byte)) {
            std::cerr << "character_set_table: byte " << byte << " is the glyph " << glyph
                      << ", not the ASCII character a script types for it\n";
            ++errors;
            continue;
        }
        out << "{" << hex(static_cast<unsigned>(byte), 2) << ", " << hex(static_cast<unsigned>(found->second), 4)
            << ", \"" << glyph << "\"},\n";
    }
    if (errors != 0) return 1;
    if (argc == 2) {
        std::cout << out.str();
        return 0;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
        std::cerr << "character_set_table: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
