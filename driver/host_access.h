// What a C++ host on Linux reaches of a driver beyond the C entry: the host
// services the driver runs on (drive and port mappings, the reason a file
// could not be created, the not-ready policy). Everything about the driver
// itself goes through include/zok/zok_driver.h.
#pragma once

#include <cstdint>
#include <span>

#include "dos_linux/host_platform.h"
#include "zok/zok_driver.h"

namespace zok::host {

HostPlatform& host_platform(ZokDriver& driver);
const HostPlatform& host_platform(const ZokDriver& driver);

// A page size of open workstation's list, as its largest x and y in device
// units before the margins.
struct ListedPageSize {
    int16_t largest_x;
    int16_t largest_y;
};

// The page sizes open workstation knows, in the order of their numbers.
std::span<const ListedPageSize> listed_page_sizes();

}  // namespace zok::host
