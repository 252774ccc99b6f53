// The text values of the structuring comments that mark pages, fonts and
// included files for the tools that rearrange jobs.
#pragma once

#include "core/data_area.h"

namespace zok {

// Whether the job carries page and resource comments.
inline bool writes_page_comments(const DataArea& d) { return d.config.dsc_form == kDscForm; }

// Between the pages of a job with page comments, where nothing may stand:
// the pen calls only record their values, which the next page sends when
// it opens.
inline bool between_pages(const DataArea& d) { return writes_page_comments(d) && d.page.opening_pending != 0; }

// A name as the value of a comment: as it stands when it is one word of
// printable characters, else as a string in parentheses with the special
// and unprintable characters escaped, so that no name can end the comment
// line or start a comment of its own.
void write_comment_text(DataArea& d, const char* name);
// A number as a comment value: its digits without the blank that numbers of
// the drawing carry.
void write_comment_number(DataArea& d, Word value);

}  // namespace zok
