/*
 * Calls the driver through its one entry on a simulated platform and hands back what it answered.
 * Calls are funnelled into call_with_counts, which lays out the parameter arrays, runs the entry
 * on the shared data area and copies out the counted results. Configuration has to be written
 * before the workstation is opened, since the driver reads it then. The job's bytes are read from
 * the simulated file plus the channel's unflushed buffer.
 */
#include "tests/support/driver_fixture.h"

#include <cstring>

#include "driver/data_area_setup.h"
#include "driver/entry.h"
#include "tests/support/words.h"

namespace zok::test {

// Each newline gains a carriage return even if one already precedes it, so pass text with bare
// newlines.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

DriverFixture::DriverFixture() : area_(std::make_unique<DataArea>()) {
    initialise_data_area(*area_, sim);
    const char* directory = "\\DRIVERS";
    home_.push_back(2);   // drive C:
    // The + 1 copies the terminating NUL as well, because only the data pointer is handed to the
    // driver, without a length.
    home_.insert(home_.end(), directory, directory + std::strlen(directory) + 1);
}

DriverFixture::~DriverFixture() {
    // Give back the channel's buffer if a test left a job open.
    if (area_->channel.output_buffer != nullptr) sim.free_memory(area_->channel.output_buffer);
}

void DriverFixture::configure(std::string_view keywords) { sim.add_file(kConfigurationFile, std::string(keywords)); }

CallResult DriverFixture::call_with_counts(Request request, const std::vector<Word>& ints, Word int_count,
                                           const std::vector<Word>& pts, Word point_count) {
    std::vector<Word> control(kControlWords, 0);
    // The arrays are larger than the counts and zeroed, so a count above what was supplied reads
    // zeros. The copies are unchecked: at most 1024 ints and 2048 point words.
    std::vector<Word> int_in(1024, 0);
    std::vector<Word> pts_in(2048, 0);
    std::vector<Word> int_out(1024, 0);
    std::vector<Word> pts_out(1024, 0);
    std::copy(ints.begin(), ints.end(), int_in.begin());
    std::copy(pts.begin(), pts.end(), pts_in.begin());
    control[0] = request.opcode;
    control[1] = point_count;
    control[3] = int_count;
    control[5] = request.sub;
    control[6] = 1;
    ParamBlock params{control.data(), int_in.data(), pts_in.data(), int_out.data(), pts_out.data()};
    CallResult result;
    result.return_value = driver_entry(*area_, params, 0, home_.data());
    result.handle = control[6];
    // The driver leaves its result counts in control[4] (words) and control[2] (points), hence the
    // doubling for points.
    result.int_out.assign(int_out.begin(), int_out.begin() + control[4]);
    result.pts_out.assign(pts_out.begin(), pts_out.begin() + 2 * control[2]);
    return result;
}

CallResult DriverFixture::call(Request request, const std::vector<Word>& ints, const std::vector<Word>& pts) {
    return call_with_counts(request, ints, static_cast<Word>(ints.size()), pts,
                            static_cast<Word>(pts.size() / 2));
}

std::vector<Word> DriverFixture::open_arguments(Word word11, const std::string& name) {
    // Twelve fixed words, so the name starts at int_in[12].
    std::vector<Word> ints = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2, word11};
    for (Word c : words_of(name)) ints.push_back(c);
    return ints;
}

CallResult DriverFixture::open_to_file(const std::string& name, Word page) {
    // Page 2 becomes 0x0200; the shift is done unsigned and leaves the low byte zero.
    return call(Op::open_workstation, open_arguments(static_cast<Word>(static_cast<UWord>(page) << 8), name));
}

std::string DriverFixture::output(const std::string& name) const {
    std::string text = sim.file_text(name);
    const OutputChannel& ch = area_->channel;
    // The buffered tail is added whatever the name, so while a job is open, name its own file.
    if (ch.kind == DeviceKind::file && ch.file_handle != 0 && ch.output_buffer != nullptr) {
        text.append(reinterpret_cast<const char*>(ch.output_buffer), ch.buffer_fill);
    }
    return text;
}

size_t DriverFixture::open_and_start_page() {
    open_to_file();
    call(Op::update_workstation);
    return mark();
}

}  // namespace zok::test
