// The driver's reports handed to an embedder: after every entry call the C
// entry passes the queue of the data area to the report callback and empties
// it. While the callback runs, an entry call is refused and a destroy waits
// until the delivery is over.
#pragma once

#include "driver/driver_handle.h"

namespace zok::api {

// Hands the reports of the call just made to the callback, oldest first,
// then one about those dropped, and empties the queue (also without a
// callback). After a destroy from the callback nothing more is handed over.
void deliver_reports(ZokDriver& driver);

}  // namespace zok::api
