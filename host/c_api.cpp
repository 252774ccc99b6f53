// The driver's C entry on the host: a ZokDriver is a data area as the driver
// is loaded, on the host's DOS services, and every zok_entry call goes through
// the driver's own entry exactly as the device manager's far call would.
#include "host/c_api.h"

#include <new>
#include <string>

#include "core/entry.h"

extern "C" {

ZokDriver* zok_driver_create_host(const char* home_dir) {
    ZokDriver* driver = new (std::nothrow) ZokDriver;
    if (driver == nullptr) return nullptr;
    if (home_dir != nullptr) {
        std::string why;
        if (!driver->platform.paths().set_home(home_dir, &why)) {
            delete driver;
            return nullptr;
        }
    }
    zok::initialise_data_area(driver->area, driver->platform);
    return driver;
}

void zok_driver_destroy(ZokDriver* driver) {
    if (driver == nullptr) return;
    // Bytes a port still holds reach their target before it closes; a file
    // job left open keeps what its channel had flushed.
    driver->platform.ports().release_all();
    delete driver;
}

uint8_t* zok_driver_configuration_area(ZokDriver* driver) {
    return driver == nullptr ? nullptr : driver->area.configuration_area.bytes;
}

int16_t zok_entry(ZokDriver* driver, const ZokParamBlock* params, uint16_t mode, const uint8_t* home_directory) {
    if (driver == nullptr || params == nullptr) return 0;
    const zok::ParamBlock block{params->control, params->int_in, params->pts_in, params->int_out, params->pts_out};
    return zok::driver_entry(driver->area, block, mode, home_directory);
}

}  // extern "C"
