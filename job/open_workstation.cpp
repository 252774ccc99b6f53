// Open workstation starts a job: configuration, font table, output, page
// size, the opening lines, the first attribute values and the device
// description for the caller. Beside it the three inquiries.
#include "job/open_workstation.h"

#include <cstring>

#include "core/call_words.h"
#include "core/arithmetic.h"
#include "core/emitted_state.h"
#include "core/output_channel.h"
#include "fonts/font_table.h"
#include "graphics/attributes.h"
#include "job/alpha_text.h"
#include "job/configuration.h"
#include "job/device_tables.h"
#include "job/job_header.h"

namespace zok {

namespace {

constexpr Word kCustomPageSize = 255;
// Custom sizes in hundredths of an inch whose largest coordinate fits 16 bits.
constexpr Word kLargestCustomSize = 10922;
// Open workstation takes the first text font only from the first nine entries.
constexpr int kFirstFontCandidates = 9;
constexpr Word kFirstFontDefault = 2;
// A face name leaves room in int_out for its face id and the 0 word behind it.
constexpr int kLongestReportedName = kIntOutWords - 2;

Word high_byte(Word w) { return static_cast<Word>(static_cast<UWord>(w) >> 8); }
Word low_byte(Word w) { return static_cast<Word>(static_cast<UWord>(w) & 0xFF); }

bool custom_size_fits(Word hundredths) { return hundredths >= 1 && hundredths <= kLargestCustomSize; }

// Page size by the high byte of int_in[11]: an index, a custom size, or the
// default page.
PageSize select_page_size(const DataArea& d) {
    const Word* in = d.arrays.int_in;
    if (words_given(d) < 12) return page_sizes[0];
    const Word h = high_byte(in[11]);
    if (h == kCustomPageSize) {
        // A custom size that does not fit the device's 16-bit coordinates,
        // or is zero or negative, gives the default page.
        if (!custom_size_fits(in[101]) || !custom_size_fits(in[102])) return page_sizes[0];
        return PageSize{sub16(mul16(3, in[101]), 1), sub16(mul16(3, in[102]), 1)};
    }
    if (h < kPageSizeCount) return page_sizes[h];
    return page_sizes[0];
}

void take_output_file_name(DataArea& d) {
    const Word count = words_given(d);
    char* name = d.channel.output_file_name;
    int n = 0;
    for (int i = 12; i < count && n < kOutputFileNameBytes - 1; ++i) {
        name[n++] = static_cast<char>(low_byte(d.arrays.int_in[i]));
    }
    name[n] = '\0';
}

void select_output(DataArea& d) {
    const DefaultSelection configured = default_selection(d.configuration_area.output_selection());
    d.channel.kind = configured.kind;
    d.channel.port_number = configured.port_number;
    if (words_given(d) < 12) return;
    const Word l = low_byte(d.arrays.int_in[11]);
    switch (l) {
        case 0:
            d.channel.kind = DeviceKind::file;
            if (words_given(d) > 12) take_output_file_name(d);
            break;
        case 1:
        case 2:
            d.channel.kind = l == 1 ? DeviceKind::serial : DeviceKind::parallel;
            d.channel.port_number = static_cast<uint8_t>(low_byte(d.arrays.int_in[12]));
            break;
        case 3: d.channel.kind = DeviceKind::discard; break;
        default: break;   // 4..255: the configured channel
    }
}

Word first_text_font(const DataArea& d, Word requested) {
    return face_among_first_fonts(d, requested, kFirstFontCandidates) ? requested : kFirstFontDefault;
}

void set_first_attributes(DataArea& d) {
    const Word* in = d.arrays.int_in;
    AttributeState& a = d.attributes;
    a.line_type = clamp_or_default(in[1], 1, 7, 1);
    a.line_color = clamp_or_default(in[2], 0, 1, 1);
    a.line_begin_style = 0;
    a.line_end_style = 0;
    a.line_width = 1;
    a.marker_type = clamp_or_default(in[3], 1, 6, 3);
    a.marker_color = clamp_or_default(in[4], 0, 1, 1);
    a.marker_height = 32;
    a.text_font = first_text_font(d, in[5]);
    a.text_color = clamp_or_default(in[6], 0, 1, 1);
    a.text_size_y = 12;
    a.text_size_x = 12;
    a.text_effects = 0;
    a.text_rotation = 0;
    a.text_halign = 0;
    a.text_valign = 0;
    a.fill_interior = clamp_or_default(in[7], 0, 4, 0);
    a.fill_style = clamp_or_default(in[8], 1, 24, 1);
    a.fill_color = clamp_or_default(in[9], 0, 1, 1);
    a.fill_perimeter = 1;
    std::memset(d.fill.pattern_defined, 0, sizeof d.fill.pattern_defined);
    d.page.page_marked = 0;
    d.clip.clip_on = 0;
    a.writing_mode = 1;
    a.dash_sent = 0;
}

void return_description(DataArea& d) {
    std::memcpy(d.arrays.int_out, d.device_description, sizeof d.device_description);
    std::memcpy(d.arrays.pts_out, description_points, sizeof description_points);
    reply(d, kIntOutWords, kPtsOutWords / 2);
    d.return_value = 1;
}

}  // namespace

void open_workstation(DataArea& d) {
    // A job still open is ended cleanly first: its file is flushed and
    // closed, its buffer given back, its port released. Each open starts
    // with no failures counted, so one failed open does not doom the next.
    if (d.channel.is_open != 0) close_channel(d);
    d.error_count = 0;

    read_configuration(d);
    d.fonts.font_pool_fill = 0;
    build_font_table(d);
    select_output(d);

    std::memcpy(d.device_description, device_description_template, sizeof d.device_description);
    const PageSize page = select_page_size(d);
    const Word* margins = d.config.margins;
    d.device_description[0] = sub16(page.largest_x, add16(margins[0], margins[1]));
    d.device_description[1] = sub16(page.largest_y, add16(margins[2], margins[3]));
    d.page_height = d.device_description[1];

    open_channel(d);
    if (d.error_count == 0 && write_job_header(d) == 1) {
        set_first_attributes(d);
        reset_emitted_state(d);
        // Every job's first alpha text starts at the top of its first page,
        // with no shift of an earlier job in force.
        d.page.alpha_reset_pending = 1;
        end_alpha_shifts(d.alpha);
        return_description(d);
    } else {
        // A failed open leaves no job: whatever the channel took is given
        // back, and close workstation has nothing to end.
        close_channel(d);
        d.arrays.control[control::handle] = 0;
    }
    d.job.init_option = 0;
    d.job.landscape = 0;
    d.page.page_count = 0;
    d.page.sections = 0;
    d.page.opening_pending = 0;
    d.page.setup_open = 0;
    d.job.copies = 1;
    d.prologue_pending = 1;
    d.job.scale_choice = 0;
}

void extended_inquire(DataArea& d) {
    if (d.arrays.int_in[0] == 0) {
        return_description(d);
        return;
    }
    std::memcpy(d.arrays.int_out, extended_description, sizeof extended_description);
    d.arrays.int_out[19] = d.clip.clip_on;
    std::memcpy(d.arrays.pts_out, extended_points, sizeof extended_points);
    reply(d, kIntOutWords, kPtsOutWords / 2);
    d.return_value = 1;
}

void inquire_face_name(DataArea& d) {
    const Word k = d.arrays.int_in[0];
    Word* out = d.arrays.int_out;
    if (k < 1 || k > d.fonts.font_count) {
        out[0] = 0;
        reply(d, 1, 0);
        return;
    }
    const FontEntry& entry = d.fonts.font_table[k - 1];
    out[0] = entry.face_id;
    const char* name = font_name(d, entry);
    int n = 0;
    // Longer names are cut so the 0 word behind them stays inside int_out.
    while (name[n] != '\0' && n < kLongestReportedName) {
        out[1 + n] = static_cast<Word>(static_cast<uint8_t>(name[n]));
        ++n;
    }
    out[1 + n] = 0;
    reply(d, 1 + n, 0);
}

void load_fonts(DataArea& d) {
    d.arrays.int_out[0] = 0;
    reply(d, 1, 0);
}

}  // namespace zok
