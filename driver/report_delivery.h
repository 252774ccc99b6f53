// The driver's reports handed to an embedder: after every entry call the C
// entry passes the queue of the data area to the report callback, with what
// the host's services learnt during the call (why a file would not open,
// why output was lost), and empties both. While the callback runs, an entry
// call is refused and a destroy waits until the delivery is over.
#pragma once

#include <string_view>

#include "driver/driver_handle.h"

namespace zok::api {

// Hands the reports of the call just made to the callback, oldest first,
// then one about those dropped, and empties the queue (also without a
// callback). A file the driver could not open gets the host's reason; a
// failed output the host's target and reason; what the host learnt that no
// report of the driver covers follows as reports of their own (a lost
// output only once the job's output has closed, when the driver has said
// all it will). After a destroy from the callback nothing more is handed
// over.
void deliver_reports(ZokDriver& driver);

// Whether a call left anything to deliver: most leave nothing, and cost no
// more than this look.
inline bool has_reports(const ZokDriver& driver) {
    const ReportQueue& q = driver.area.reports;
    return q.count != 0 || q.dropped != 0 || driver.platform.has_news();
}

// The kind of the report being handed over, -1 outside a delivery.
int report_kind_in_delivery(const ZokDriver& driver);

}  // namespace zok::api
