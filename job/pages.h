// Pages and the end of the job: page ends and close workstation's trailer.
#pragma once

#include "core/data_area.h"

namespace zok {

void page_end(DataArea& d);

// The job with page comments opens a page when something is first sent to
// it: before a call that draws or sends to the page (dispatch), and wherever
// a call goes on sending after it has ended a page. Nothing otherwise.
void open_pending_page(DataArea& d);

void close_workstation(DataArea& d);   // opcode 2
void clear_workstation(DataArea& d);   // opcode 3

}  // namespace zok
