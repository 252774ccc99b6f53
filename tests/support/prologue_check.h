// The text every job carries behind the prologue, in "\n" form: on a
// printer without the prologue it prints an error page and stops the job;
// with it, it opens the prologue's dictionary.
#pragma once

namespace zok::test {

extern const char* const kPrologueCheck;

}  // namespace zok::test
