/*
 * One PostScript string, joined from adjacent literals, whose conditional block ends in stop, so
 * that the closing begin is reached only when zokdict is known.
 */
#include "tests/support/prologue_check.h"

namespace zok::test {

const char* const kPrologueCheck =
    "userdict /zokdict known not {/Times-Roman findfont 12 scalefont\n"
    "setfont newpath 72 700 moveto\n"
    "(Error:  the ZOK PostScript preamble is not available)show\n"
    "newpath 72 686 moveto\n"
    "(  on your printer.  Pre-download the preamble or include it with)\n"
    "show newpath 72 672 moveto (your print job.)show\n"
    "newpath 72 658 moveto(This print job has been aborted.)show\n"
    "showpage stop}if zokdict begin\n";

}  // namespace zok::test
