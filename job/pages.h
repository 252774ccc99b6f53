// Pages and the end of the job: page ends, the record of what the printer
// holds on the current save level, and close workstation's trailer.
#pragma once

#include "core/data_area.h"

namespace zok {

void page_end(DataArea& d);
void reset_emitted_state(DataArea& d);
void reset_text_cache(DataArea& d);

// The job with page comments opens a page when something is first sent to
// it: before such a call (dispatch), and wherever a call goes on sending
// after it has ended a page.
void open_pending_page(DataArea& d);
void open_page_for_call(DataArea& d, Word opcode, Word sub);

void close_workstation(DataArea& d);   // opcode 2
void clear_workstation(DataArea& d);   // opcode 3

}  // namespace zok
