// File operations on top of DOS, home-directory paths, the keyword search,
// the decimal reader and the whole-file copy into the job.
#include "core/file_utils.h"

#include <cstring>

#include "core/call_words.h"
#include "core/output_channel.h"

namespace zok {

// Thin wrappers pass handles and searches to the platform, and the path, search and number helpers
// work on plain buffers. Handle 0 stands for a failed open: reading it yields 0 bytes and closing
// it does nothing. A file goes into the job by building its path, opening it and passing it block
// by block through d.file_buffer to put_bytes. That buffer and d.search_record are shared by all
// callers, so a new copy or search overwrites what the last one left there.
Word file_open(DataArea& d, const char* path) { return d.platform->open_file(path); }

UWord file_read(DataArea& d, Word handle, uint8_t* buffer, UWord n) {
    if (handle == 0) return 0;
    return d.platform->read_file(handle, buffer, n);
}

int32_t file_seek(DataArea& d, Word handle, int32_t offset, int whence) {
    return d.platform->seek_file(handle, offset, static_cast<uint8_t>(whence));
}

void file_close(DataArea& d, Word handle) {
    if (handle != 0) d.platform->close_file(handle);
}

Word find_first(DataArea& d, const char* pattern) {
    // Fills d.search_record, which find_next advances and found_name reads, so this call has to
    // come first.
    return d.platform->find_first(pattern, kSearchAttributes, d.search_record) ? 1 : 0;
}

Word find_next(DataArea& d) { return d.platform->find_next(d.search_record) ? 1 : 0; }

const char* found_name(const DataArea& d) { return d.search_record.found_name(); }

bool append_text(char* dest, int dest_size, const char* src) {
    const size_t used = std::strlen(dest);
    const size_t extra = std::strlen(src);
    // The extra byte is the terminator, which the copy below moves along with the text.
    if (used + extra + 1 > static_cast<size_t>(dest_size)) return false;
    std::memcpy(dest + used, src, extra + 1);
    return true;
}

bool build_home_path(const DataArea& d, char* out, const char* name) {
    out[0] = '\0';
    if (d.home_directory == nullptr) return false;
    // The drive byte counts from 0 for a, so 2 gives "c:".
    const char drive[3] = {static_cast<char>('a' + d.home_directory[0]), ':', '\0'};
    const char* directory = reinterpret_cast<const char*>(d.home_directory + 1);
    if (append_text(out, kPathBytes, drive) && append_text(out, kPathBytes, directory) &&
        append_text(out, kPathBytes, "\\") && append_text(out, kPathBytes, name)) {
        return true;
    }
    // A piece that did not fit leaves the earlier ones in out; clearing it keeps a partial path
    // from being used.
    out[0] = '\0';
    return false;
}

int find_in_buffer(const uint8_t* buf, int len, const char* pattern, int plen) {
    if (plen <= 0 || len <= 0 || plen > len) return -1;
    const uint8_t first = static_cast<uint8_t>(pattern[0]);
    const uint8_t* const last_start = buf + (len - plen);
    for (const uint8_t* at = buf; at <= last_start; ++at) {
        // memchr jumps to the next possible start and looks no further than last_start, so the
        // comparison below stays inside the buffer. Searching "xxaby" for "ab" matches at 2 and
        // returns 4.
        at = static_cast<const uint8_t*>(std::memchr(at, first, static_cast<size_t>(last_start - at + 1)));
        if (at == nullptr) return -1;
        if (std::memcmp(at + 1, pattern + 1, static_cast<size_t>(plen - 1)) == 0) return static_cast<int>(at - buf) + plen;
    }
    return -1;
}

void swap_word_bytes(int n, UWord* words) {
    for (int i = 0; i < n; ++i) words[i] = static_cast<UWord>((words[i] << 8) | (words[i] >> 8));
}

int parse_decimal(const uint8_t* text, int pos, int end, Word& out) {
    while (pos < end && text[pos] >= 1 && text[pos] <= 32) ++pos;
    out = 0;
    if (pos >= end || text[pos] == 0) return pos;
    bool negative = false;
    if (text[pos] == '-') {
        negative = true;
        ++pos;
    }
    UWord whole = 0;
    bool in_fraction = false;
    bool first_fraction_digit = false;
    bool round_up = false;
    for (; pos < end; ++pos) {
        const uint8_t c = text[pos];
        if (c >= '0' && c <= '9') {
            if (!in_fraction) {
                // Unsigned 16-bit arithmetic wraps instead of overflowing: 40000 comes out as
                // -25536.
                whole = static_cast<UWord>(whole * 10u + (c - '0'));
            } else if (first_fraction_digit) {
                // The digit right behind the point decides the rounding and later ones are only
                // skipped: 2.49 gives 2. The sign is applied afterwards, so -2.5 gives -3.
                if (c >= '5') round_up = true;
                first_fraction_digit = false;
            }
        } else if (c == '.') {
            in_fraction = true;
            first_fraction_digit = true;
        } else {
            break;
        }
    }
    if (round_up) whole = static_cast<UWord>(whole + 1u);
    out = negative ? static_cast<Word>(static_cast<UWord>(0u - whole)) : static_cast<Word>(whole);
    return pos;
}

bool collect_file_name(const DataArea& d, int first_word, char* name) {
    const int count = words_given(d) < kIntInWords ? words_given(d) : kIntInWords;
    int length = 0;
    for (int i = first_word; i < count; ++i) {
        const char c = static_cast<char>(d.arrays.int_in[i] & 0xFF);
        if (c == '\0') break;
        if (length == kPathBytes - 1) return false;
        name[length++] = c;
    }
    name[length] = '\0';
    return length > 0;
}

Word copy_path_to_output(DataArea& d, const char* path) {
    const Word handle = file_open(d, path);
    if (handle == 0) return 0;
    for (;;) {
        const UWord got = file_read(d, handle, d.file_buffer, kFileBufferBytes);
        // Zero bytes ends the copy, so the result 1 says that the file was opened, not how much
        // was sent.
        if (got == 0) break;
        put_bytes(d, d.file_buffer, got);
    }
    file_close(d, handle);
    return 1;
}

Word copy_file_to_output(DataArea& d, const char* name) {
    char path[kPathBytes];
    if (!build_home_path(d, path, name)) return 0;
    return copy_path_to_output(d, path);
}

}  // namespace zok
