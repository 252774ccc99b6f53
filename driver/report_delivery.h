// The driver's reports handed to an embedder: after every entry call the C
// entry passes the queue of the data area to the report callback and empties
// it. While the callback runs, an entry call is refused and a destroy waits
// until the delivery is over.
#pragma once

#include "driver/driver_handle.h"

namespace zok::api {

// Hands the reports of the call just made to the callback, oldest first,
// then one about those dropped, and empties the queue (also without a
// callback). True when the callback asked for the driver to be destroyed:
// the caller then destroys it, once it needs nothing more of it.
bool deliver_reports(ZokDriver& driver);

// Whether an entry call must be refused now; it notes why for zok_last_error.
bool refuse_entry_in_delivery(const ZokDriver& driver, const char* function);

}  // namespace zok::api
