// A driver on the simulated platform, called through its entry the way the
// device manager calls it, with the job's bytes readable at any moment.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_area.h"
#include "driver/operations.h"
#include "platform/sim_platform.h"

namespace zok::test {

struct CallResult {
    Word return_value = 0;
    Word handle = 0;                 // caller's control[6] after the call
    std::vector<Word> int_out;       // the counted words
    std::vector<Word> pts_out;       // the counted points, two words each
};

// What a call asks the driver for: an opcode of the table, or an escape or
// a drawing primitive with its sub-function; numbered() for a call outside
// the table.
struct Request {
    Word opcode;
    Word sub = 0;
    constexpr Request(Op op) : opcode(number(op)) {}
    constexpr Request(Escape e) : opcode(number(Op::escape)), sub(number(e)) {}
    constexpr Request(Primitive p) : opcode(number(Op::gdp)), sub(number(p)) {}
    static constexpr Request numbered(Word opcode, Word sub = 0) { return Request(opcode, sub); }

private:
    constexpr Request(Word op, Word sub_function) : opcode(op), sub(sub_function) {}
};

// "\n" -> "\r\n", for writing expected job text plainly.
std::string crlf(const std::string& text);

class DriverFixture {
public:
    DriverFixture();
    ~DriverFixture();

    SimPlatform sim;
    DataArea& area() { return *area_; }

    // The home directory the driver is given: drive C:, directory \DRIVERS.
    static constexpr const char* kHomeDirectory = "C:\\DRIVERS\\";

    // The configuration file the driver reads at each open workstation,
    // PSTZOK.CNF in its home directory.
    static constexpr const char* kConfigurationFile = "C:\\DRIVERS\\PSTZOK.CNF";
    // Writes the configuration file with these keywords.
    void configure(std::string_view keywords);

    CallResult call(Request request, const std::vector<Word>& ints = {}, const std::vector<Word>& pts = {});
    // A call whose counts differ from what it supplies: control[1] and [3].
    CallResult call_with_counts(Request request, const std::vector<Word>& ints, Word int_count,
                                const std::vector<Word>& pts, Word point_count);
    CallResult escape(Escape e, const std::vector<Word>& ints = {}, const std::vector<Word>& pts = {}) {
        return call(e, ints, pts);
    }
    CallResult primitive(Primitive p, const std::vector<Word>& ints, const std::vector<Word>& pts) {
        return call(p, ints, pts);
    }

    // Open workstation writing to the file `name` on the current drive, with
    // the page size index `page` (the high byte of int_in[11]).
    CallResult open_to_file(const std::string& name = "OUT.PS", Word page = 0);
    // The arguments of open workstation: words 0..10 plus word 11 and the name.
    static std::vector<Word> open_arguments(Word word11, const std::string& name = "");
    CallResult close() { return call(Op::close_workstation); }

    // Bytes of the job so far, flushed or still in the channel's buffer.
    std::string output(const std::string& name = "OUT.PS") const;
    // Bytes sent since the mark.
    size_t mark() const { return output().size(); }
    std::string since(size_t mark) const { return output().substr(mark); }
    // Opens to OUT.PS and runs one polyline-free call that releases the
    // document setup (update workstation), returning the mark after it.
    size_t open_and_start_page();

private:
    std::unique_ptr<DataArea> area_;
    std::vector<uint8_t> home_;
};

}  // namespace zok::test
