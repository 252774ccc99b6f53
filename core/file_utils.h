// The file operations the driver builds on DOS, paths in the home
// directory, keyword search in a buffer, the decimal reader, and the copy of
// a whole file into the job. Every failure is a plain 0.
#pragma once

#include "core/data_area.h"

namespace zok {

Word file_open(DataArea& d, const char* path);
UWord file_read(DataArea& d, Word handle, uint8_t* buffer, UWord n);
int32_t file_seek(DataArea& d, Word handle, int32_t offset, int whence);
void file_close(DataArea& d, Word handle);
// 1 when a file matches (its name then in found_name), else 0.
Word find_first(DataArea& d, const char* pattern);
Word find_next(DataArea& d);
const char* found_name(const DataArea& d);

// out (kPathBytes) = drive letter, ":", home directory text, "\", name.
// False, with out empty, when the path does not fit or there is no home.
bool build_home_path(const DataArea& d, char* out, const char* name);
// Appends src to dest when the result fits in dest_size bytes; false (dest
// unchanged) otherwise.
bool append_text(char* dest, int dest_size, const char* src);

// Position just behind the first occurrence of the pattern lying wholly in
// the len bytes, or -1.
int find_in_buffer(const uint8_t* buf, int len, const char* pattern, int plen);
void swap_word_bytes(int n, UWord* words);
// Reads a number at text[pos]; stops at end (the end of the valid bytes acts
// as a NUL). Returns the position behind the number.
int parse_decimal(const uint8_t* text, int pos, int end, Word& out);
// The file name an escape passes in int_in: the low bytes of the words from
// first_word to the last word passed, a 0 word ending it early. False when
// it is empty or longer than the path area holds (such a name is refused,
// not cut); name holds kPathBytes.
bool collect_file_name(const DataArea& d, int first_word, char* name);
// Sends the file of the home directory byte for byte; 0 when it cannot be opened.
Word copy_file_to_output(DataArea& d, const char* name);
// The same for a full path.
Word copy_path_to_output(DataArea& d, const char* path);

}  // namespace zok
