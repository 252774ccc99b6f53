// The mapping of a metafile's coordinates onto the printable area of the
// page: positions are moved and scaled, lengths only scaled, each point by the
// role the driver's table of operations gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/operations.h"
#include "host/metafile/metafile_format.h"

namespace zok::host {

// The printable area as open workstation reports it in words 0 and 1 of
// int_out: the largest x and y in device units (the smallest are 0).
struct PrintableArea {
    int16_t largest_x = 0;
    int16_t largest_y = 0;

    friend bool operator==(const PrintableArea&, const PrintableArea&) = default;
};

enum class FitMode {
    keep_proportions,   // the picture as large as fits, centred, not distorted
    stretch,            // the window fills the area both ways
};

// "keep" or "stretch", the values of --fit.
std::optional<FitMode> fit_mode_named(std::string_view name);

// The role of a call's point (a position or a length) is the driver's
// table's: zok::point_role of driver/operations.h.
using zok::PointRole;
using zok::point_role;

// Maps the file's window onto the printable area. Results are rounded to the
// nearest unit (halves away from zero) and held to 16 bits.
class CoordinateMapping {
public:
    CoordinateMapping(const MetafileHeader& header, PrintableArea area, FitMode fit);

    int16_t position_x(int16_t x) const;
    int16_t position_y(int16_t y) const;
    int16_t length_x(int16_t length) const;
    int16_t length_y(int16_t length) const;

    // Maps the x y pairs of one call, each point by its role.
    void map_points(int16_t opcode, int16_t sub, std::vector<int16_t>& pts) const;

    // One axis: device = offset + (sign · (file − origin)) · numerator / denominator.
    struct Axis {
        int64_t origin = 0;
        int64_t sign = 1;
        int64_t offset = 0;
        int64_t numerator = 1;
        int64_t denominator = 1;
    };

private:
    Axis x_{};
    Axis y_{};
};

// The area that the points of a job are given in: the opened area, turned a
// quarter for a job in landscape.
PrintableArea page_area(PrintableArea opened_area, bool landscape);

}  // namespace zok::host
