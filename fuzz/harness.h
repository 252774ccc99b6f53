// The fuzz harnesses: each runs one input through the driver on the
// simulated machine and checks what must hold after every input: no file
// left open, no channel buffer left allocated, and a job that begins and ends
// as a job must. A violated check aborts, so the fuzzer reports it; the
// regression test runs the same harnesses over the kept inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zok::fuzz {

// A sequence of entry calls decoded from the input, between an open and a
// close workstation.
void run_entry_sequence(const uint8_t* data, size_t size);
// The input as the configuration file.
void run_configuration(const uint8_t* data, size_t size);
// The input as a font information file, its fonts then used for text.
void run_font_information(const uint8_t* data, size_t size);
// The input as a font file (first byte: PFB or PFA), downloaded by a text.
void run_font_download(const uint8_t* data, size_t size);
// The input as a bit-image file, placed by escapes 23 and 101 in both forms.
void run_bit_image(const uint8_t* data, size_t size);
// The input as a file included by escape 30.
void run_inclusion(const uint8_t* data, size_t size);
// The input as a call script.
void run_call_script(const uint8_t* data, size_t size);

// The input as a metafile: read, played through the driver, its dump read
// back as a script, what it plays recorded and read back.
void run_metafile(const uint8_t* data, size_t size);
// The input as DOS names and search patterns on a small host directory tree
// with symbolic links that point out of it.
void run_dos_names(const uint8_t* data, size_t size);

using Harness = void (*)(const uint8_t*, size_t);
struct NamedHarness {
    const char* name;
    Harness run;
};
extern const NamedHarness kHarnesses[9];

}  // namespace zok::fuzz
