// The data area as the driver is loaded: the configuration area with its
// marker and names, every count zero, the alpha state and user tables at
// their first values.
#include "driver/data_area_setup.h"

#include <cstring>

#include "graphics/fill_patterns.h"
#include "job/alpha_text.h"
#include "job/device_tables.h"

namespace zok {

namespace {

constexpr char kMarker[] = "zyxg";
constexpr uint8_t kStoredOutputSelection = 3;
constexpr char kDisplayName[] = "Parvellionix";
constexpr char kDescription[] = "LaserWriter Plus / Postscript Printers";
constexpr int kDisplayNameOffset = 5;
constexpr int kDescriptionOffset = 18;

void initialise_configuration_area(ConfigurationArea& area) {
    std::memset(area.bytes, 0, sizeof area.bytes);
    std::memcpy(area.bytes, kMarker, 4);
    area.bytes[kOutputSelectionOffset] = kStoredOutputSelection;
    std::memcpy(area.bytes + kDisplayNameOffset, kDisplayName, sizeof kDisplayName);
    std::memcpy(area.bytes + kDescriptionOffset, kDescription, sizeof kDescription);
}

}  // namespace

void initialise_data_area(DataArea& d, Platform& platform) {
    std::memset(static_cast<void*>(&d), 0, sizeof d);
    d.platform = &platform;
    initialise_configuration_area(d.configuration_area);
    d.channel.port_timeout_ms = kDefaultPortTimeoutMs;
    d.page.alpha_reset_pending = 1;
    std::memcpy(d.fill.user_dash, "[]", 3);
    std::memcpy(d.fill.user_pattern, initial_user_pattern, kPatternBytes);
    initialise_alpha_state(d.alpha);
    std::memset(&d.text_cache, 0xFF, sizeof d.text_cache);
    // The description is the driver's own from the start: extended inquire
    // answers with it before the first open workstation sets the page.
    std::memcpy(d.device_description, device_description_template, sizeof d.device_description);
}

}  // namespace zok
