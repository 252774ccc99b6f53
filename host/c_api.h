// What stands behind the C entry's ZokDriver handle on the host: one driver
// data area on the host's DOS services. The C entry (core/zok_driver.h) is all
// an embedding program needs; the player of call scripts also looks at the
// host side (drive and port mappings, the reason a file could not be created)
// and at the channel the last open workstation chose.
#pragma once

#include "core/data_area.h"
#include "core/zok_driver.h"
#include "driver/far_entry.h"
#include "platform/host_platform.h"

struct ZokDriver {
    zok::HostPlatform platform;
    zok::DataArea area;
    // The home directory descriptor an emulated caller gave with mode 0.
    uint8_t far_home_directory[zok::far::kHomeDirectoryCopyBytes];
};

namespace zok::host {

inline HostPlatform& host_platform(ZokDriver& driver) { return driver.platform; }
inline const DataArea& data_area(const ZokDriver& driver) { return driver.area; }

}  // namespace zok::host
