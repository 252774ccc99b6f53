// A real 16-bit caller: the real-mode program of caller.asm runs on an
// emulated x86 and far-calls the trap address for every operation; the hook
// there passes its registers to zok_entry_far over the emulator's memory and
// lets the trap's RETF return. The program prints two jobs, each with a
// font, lines, text, a bit image and an included picture, from arrays that
// run across 64 KiB lines and wrap at a segment's end, and checks what came
// back; the test checks that every call was answered as the native entry
// answers the same arrays, that each job is the native job byte for byte,
// and that both print what was drawn.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zok/zok_driver.h"
#include "tests/support/files.h"
#include "tests/support/raster.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

// The 1 MB that a real-mode address can reach. It must stay a power of two, because linear uses
// the size less one as a mask.
constexpr uint32_t kMemoryBytes = 0x100000;
// Both traps lie in this segment, at linear 0xF0000 and 0xF0010. The assembled program calls these
// addresses, so they can't be changed here alone.
constexpr uint16_t kTrapSegment = 0xF000;
constexpr uint16_t kEntryTrapOffset = 0x0000;
constexpr uint16_t kExitTrapOffset = 0x0010;
constexpr uint32_t kLoadAddress = 0x1000;   // 0000:1000, where caller.asm is assembled to run
constexpr uint8_t kRetf = 0xCB;
// Both limits keep a runaway program from hanging the test. A run ended by one of them has not
// reached the exit trap and so yields no exit code.
constexpr uint64_t kMostInstructions = 5'000'000;
constexpr uint64_t kTimeoutMicroseconds = 60'000'000;

// Segment times 16 plus offset, wrapped at 1 MB: F000:0010 gives 0xF0010, while FFFF:0010 reaches
// 0x100000 and comes back to 0.
uint32_t linear(uint16_t segment, uint16_t offset) {
    return ((static_cast<uint32_t>(segment) << 4) + offset) & (kMemoryBytes - 1);
}

using zok::test::read_file;

// A directory that plays drive C:, holding the driver directory ZOKDRV with
// the bundle's configuration file and the prologue, and the bit image and
// the picture the program prints.
class DriveC {
public:
    DriveC() {
        const fs::path source(ZOK_SOURCE_DIR);
        fs::create_directory(home());
        fs::copy_file(source / "bundle/ZOKDRV/PSTZOK.CNF", home() / "PSTZOK.CNF");
        fs::copy_file(source / "prologue/PSTZOK.PRE", home() / "PSTZOK.PRE");
        fs::copy_file(source / "examples/ZOKLOGO.IMG", root_ / "ZOKLOGO.IMG");
        fs::copy_file(source / "examples/PICTURE.EPS", root_ / "PICTURE.EPS");
    }

    fs::path home() const { return root_ / "ZOKDRV"; }
    std::string job(int number) const { return read_file(root_ / ("JOB" + std::to_string(number) + ".PS")); }

private:
    zok::test::TempDirectory root_{"zokemu16"};
};

uint16_t read_register(uc_engine* uc, int id) {
    // Unicorn writes as many bytes as the register is wide, so the buffer is larger than needed
    // and starts at zero.
    uint64_t value = 0;
    uc_reg_read(uc, id, &value);
    return static_cast<uint16_t>(value);
}

void write_register(uc_engine* uc, int id, uint16_t value) {
    uint64_t wide = value;
    uc_reg_write(uc, id, &wide);
}

// One call as the program made it: its arrays just before the call and
// just after it.
struct RecordedCall {
    // The input arrays are as long as the call's own counts say, pts_in with two words to a point.
    // The control and output arrays have fixed lengths, so words the driver leaves alone are
    // compared as well.
    uint16_t mode = 0;
    std::vector<int16_t> control, int_in, pts_in, int_out, pts_out;   // before
    std::vector<uint8_t> home;                                       // mode 0: the descriptor
    int16_t value = 0;
    std::vector<int16_t> control_after, int_out_after, pts_out_after;
};

// Runs the program and records its driver calls. The driver is borrowed and must outlive the
// machine. The engine holds a pointer to this object for its hook, so a Machine can't be copied.
class Machine {
public:
    explicit Machine(ZokDriver* driver) : driver_(driver) {
        if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) {
            // A null handle is what ready() and the destructor test, so a failed start needs no
            // other flag.
            uc_ = nullptr;
            return;
        }
        uc_mem_map(uc_, 0, kMemoryBytes, UC_PROT_ALL);
        const uint8_t retf = kRetf;
        // The hook runs before the instruction at its address. The RETF placed here then executes
        // as usual and takes the program back to the instruction after its far call.
        uc_mem_write(uc_, linear(kTrapSegment, kEntryTrapOffset), &retf, 1);
        uc_mem_write(uc_, linear(kTrapSegment, kExitTrapOffset), &retf, 1);
        // The range runs from the entry trap to the exit trap, both included, so on_code has to
        // tell the two apart itself.
        uc_hook_add(uc_, &hook_, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::on_code), this,
                    linear(kTrapSegment, kEntryTrapOffset), linear(kTrapSegment, kExitTrapOffset));
    }
    ~Machine() {
        if (uc_ != nullptr) uc_close(uc_);
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    bool ready() const { return uc_ != nullptr; }

    // Runs the program; the AX it handed the exit trap, or nothing when it
    // never got there.
    std::optional<uint16_t> run(const std::string& program) {
        uc_mem_write(uc_, kLoadAddress, program.data(), program.size());
        // With CS at 0 the linear start address and the offset in IP are the same number, 0x1000.
        write_register(uc_, UC_X86_REG_CS, 0);
        // The end address is the last byte of memory and merely has to be given; a normal run is
        // stopped by the exit trap.
        error_ = uc_emu_start(uc_, kLoadAddress, kMemoryBytes - 1, kTimeoutMicroseconds, kMostInstructions);
        return exit_code_;
    }

    uc_err error() const { return error_; }
    const std::vector<RecordedCall>& calls() const { return calls_; }

private:
    static void on_code(uc_engine* uc, uint64_t, uint32_t, void* user) {
        auto* self = static_cast<Machine*>(user);
        // Other segment and offset pairs can reach the same linear address, so the traps are
        // recognised by CS and IP together.
        if (read_register(uc, UC_X86_REG_CS) != kTrapSegment) return;
        const uint16_t ip = read_register(uc, UC_X86_REG_IP);
        if (ip == kEntryTrapOffset) self->enter_driver();
        if (ip == kExitTrapOffset) {
            self->exit_code_ = read_register(uc, UC_X86_REG_AX);
            uc_emu_stop(uc);
        }
    }

    // These two functions are the driver's whole view of the program's memory, one byte at a time
    // by linear address. The context is the engine pointer that enter_driver puts into ZokMemory.
    static uint8_t read_byte(void* context, uint32_t address) {
        uint8_t value = 0;
        uc_mem_read(static_cast<uc_engine*>(context), address, &value, 1);
        return value;
    }
    static void write_byte(void* context, uint32_t address, uint8_t value) {
        uc_mem_write(static_cast<uc_engine*>(context), address, &value, 1);
    }

    std::vector<int16_t> words(uint16_t segment, uint16_t offset, size_t count) const {
        std::vector<int16_t> out(count);
        for (size_t i = 0; i < count; ++i) {
            uint8_t bytes[2] = {};
            // The cast wraps the offset inside its segment, as the processor does: the word after
            // offset 0xFFFE is read at 0x0000. The low byte comes first, so 34 12 becomes 0x1234.
            uc_mem_read(uc_, linear(segment, static_cast<uint16_t>(offset + 2 * i)), bytes, 2);
            out[i] = static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
        }
        return out;
    }

    // The program's arrays through its ParamBlock: {offset, segment} pairs.
    std::vector<int16_t> array(const std::vector<int16_t>& block, int which, size_t count) const {
        // For array 3, int_out, the offset is in block[6] and the segment in block[7].
        return words(static_cast<uint16_t>(block[2 * which + 1]), static_cast<uint16_t>(block[2 * which]), count);
    }

    // Register use at the trap: AX holds the mode word, DS:DX points to the ParamBlock and ES:BX
    // to the home descriptor. The arrays are recorded before the driver runs because it writes its
    // results over them.
    void enter_driver() {
        const uint16_t mode = read_register(uc_, UC_X86_REG_AX);
        const uint16_t ds = read_register(uc_, UC_X86_REG_DS), dx = read_register(uc_, UC_X86_REG_DX);
        const uint16_t es = read_register(uc_, UC_X86_REG_ES), bx = read_register(uc_, UC_X86_REG_BX);
        const std::vector<int16_t> block = words(ds, dx, 10);
        RecordedCall call;
        call.mode = mode;
        call.control = array(block, 0, 12);
        // The count goes through an unsigned word, so a negative one reads at most 65535 words and
        // does not become an enormous size.
        call.int_in = array(block, 1, static_cast<uint16_t>(call.control[3]));
        call.pts_in = array(block, 2, 2u * static_cast<uint16_t>(call.control[1]));
        call.int_out = array(block, 3, 45);
        call.pts_out = array(block, 4, 12);
        if (mode == 0) {
            constexpr uint16_t kLongestDescriptor = 256;
            for (uint16_t i = 0; i < kLongestDescriptor; ++i) {
                call.home.push_back(read_byte(uc_, linear(es, static_cast<uint16_t>(bx + i))));
                // A zero in the first byte does not end the descriptor, since the text starts
                // after it. The zero added below ends the copy even if none turned up within 256
                // bytes.
                if (call.home.back() == 0 && i > 0) break;
            }
            call.home.push_back(0);
        }
        const ZokMemory memory{uc_, &Machine::read_byte, &Machine::write_byte};
        call.value = zok_entry_far(driver_, &memory, ds, dx, mode, es, bx);
        // RETF leaves AX alone, so the program finds the return value there.
        write_register(uc_, UC_X86_REG_AX, static_cast<uint16_t>(call.value));
        call.control_after = array(block, 0, 12);
        call.int_out_after = array(block, 3, 45);
        call.pts_out_after = array(block, 4, 12);
        calls_.push_back(std::move(call));
    }

    ZokDriver* driver_;
    uc_engine* uc_ = nullptr;
    uc_hook hook_ = 0;
    uc_err error_ = UC_ERR_OK;
    std::optional<uint16_t> exit_code_;
    std::vector<RecordedCall> calls_;
};

// The same arrays through the native entry.
void replay(ZokDriver* driver, const RecordedCall& call, const std::string& context) {
    std::vector<int16_t> control = call.control, int_in = call.int_in, pts_in = call.pts_in;
    // The output arrays start with what the program's held before its call, so words the driver
    // doesn't write must match too.
    std::vector<int16_t> int_out = call.int_out, pts_out = call.pts_out;
    // The spare elements give data() a real address even when a count is 0 and the recorded vector
    // is empty.
    int_in.resize(int_in.size() + 1);
    pts_in.resize(pts_in.size() + 2);
    const ZokParamBlock params{control.data(), int_in.data(), pts_in.data(), int_out.data(), pts_out.data()};
    const int16_t value = zok_entry(driver, &params, call.mode, call.mode == 0 ? call.home.data() : nullptr);
    EXPECT_EQ(value, call.value) << context;
    EXPECT_EQ(control, call.control_after) << context;
    EXPECT_EQ(int_out, call.int_out_after) << context;
    EXPECT_EQ(pts_out, call.pts_out_after) << context;
}

TEST(SixteenBitCaller, PrintsTwoJobsThroughTheFarEntry) {
    const std::string program = read_file(ZOK_EMU16_CALLER);
    ASSERT_FALSE(program.empty()) << "the assembled caller is missing: " << ZOK_EMU16_CALLER;
    DriveC far_drive, native_drive;
    ZokDriver* far_driver = zok_driver_create_host(far_drive.home().c_str());
    ZokDriver* native_driver = zok_driver_create_host(native_drive.home().c_str());
    ASSERT_NE(far_driver, nullptr);
    ASSERT_NE(native_driver, nullptr);
    {
        Machine machine(far_driver);
        ASSERT_TRUE(machine.ready()) << "the emulator did not start";
        const std::optional<uint16_t> exit_code = machine.run(program);
        ASSERT_TRUE(exit_code.has_value()) << "the program never reached its exit: " << uc_strerror(machine.error());
        EXPECT_EQ(*exit_code, 0) << "check " << *exit_code << " of caller.asm failed, after "
                                 << machine.calls().size() << " calls";

        // Per job: open, character height, text font, polyline, text, the
        // bit image and the included picture (escapes 23 and 30), close.
        const std::vector<std::pair<int16_t, int16_t>> one_job = {{1, 0}, {12, 0}, {21, 0}, {6, 0},
                                                                  {8, 0}, {5, 23}, {5, 30}, {2, 0}};
        std::vector<std::pair<int16_t, int16_t>> expected = one_job;
        expected.insert(expected.end(), one_job.begin(), one_job.end());
        std::vector<std::pair<int16_t, int16_t>> made;
        for (const RecordedCall& call : machine.calls()) {
            made.emplace_back(call.control[0], call.control[0] == 5 ? call.control[5] : 0);
        }
        EXPECT_EQ(made, expected);
        for (size_t i = 0; i < machine.calls().size(); ++i) {
            replay(native_driver, machine.calls()[i], "call " + std::to_string(i));
        }
    }
    zok_driver_destroy(far_driver);
    zok_driver_destroy(native_driver);

    for (int number : {1, 2}) {
        SCOPED_TRACE("job " + std::to_string(number));
        const std::string job = far_drive.job(number);
        EXPECT_EQ(job, native_drive.job(number));
        ASSERT_EQ(job.rfind("%!PS-Adobe-1.0", 0), 0u) << job.substr(0, 200);
        EXPECT_NE(job.find("Job " + std::to_string(number) + " from 16 bits"), std::string::npos);
        EXPECT_NE(job.find(" fstimg"), std::string::npos) << "no bit image in the job";
        EXPECT_NE(job.find("% A frame with rings, a five-pointed star and a caption."), std::string::npos)
            << "the picture is not included";

        if (!zok::raster::ghostscript_available()) continue;
        const zok::raster::Rendering rendering = zok::raster::render(job);
        ASSERT_EQ(rendering.problem(), "");
        ASSERT_EQ(rendering.pages.size(), 1u);
        const zok::raster::Raster& page = rendering.pages[0];
        const zok::raster::Sheet sheet(page);
        // The zigzag runs from x 300 to 1062 between y 400 and 1000; the text
        // stands on the baseline at y 1500 from x 300; the bit image fills
        // its rectangle at 300 1800 to 900 2400 and the picture its own at
        // 1200 1800 to 2100 2700; nothing below.
        EXPECT_GT(page.ink_count(sheet.box(300, 400, 1062, 1000)), 1000);
        EXPECT_GT(page.ink_count(sheet.box(300, 1400, 1000, 1510)), 500);
        EXPECT_GT(page.ink_count(sheet.box(300, 1800, 900, 2400)), 1000);
        EXPECT_GT(page.ink_count(sheet.box(1200, 1800, 2100, 2700)), 1000);
        EXPECT_EQ(page.ink_count(sheet.box(0, 2750, 2399, 3149)), 0);
    }
}

}  // namespace
