// Every operation the driver knows, one row each: the opcodes, the escapes
// of opcode 5 and the drawing primitives of opcode 11. Everything the driver
// and its hosts know about an operation is in its row; dispatch, the names of
// call scripts, the trace, the metafile player and recorder, the operation
// reference and the tests all read these lists. Adding an operation is one
// line.
//
// X(id, number, home, flags, point_roles, first_text_word)
//   id               the operation's name, as call scripts and traces spell it;
//                    its handler is the function of that name, zok::id(DataArea&)
//   number           the opcode, escape number or primitive number
//   home             the folder whose layer defines the handler (graphics,
//                    image, fonts, job), or none: accepted and does nothing
//   flags            kMarksPage, kJobSetting, kNotPlayed, kSendsToPage (or kPlain)
//   point_roles      from point 0: 'p' a position, 'l' a length (its x word
//                    goes with the x axis, its y word with the y axis); the
//                    last letter holds for every later point
//   first_text_word  the int_in word where the call's characters start, -1
//                    when it takes no text
#pragma once

// Opcodes 0..39 and 100..130; the numbers not listed are accepted and do
// nothing. 4 and 10 are operations that draw nothing on this device.
#define ZOK_OPCODES(X)                                                                  \
    X(open_workstation, 1, job, kNotPlayed, "p", 12)                                    \
    X(close_workstation, 2, job, kNotPlayed, "p", -1)                                   \
    X(clear_workstation, 3, job, kPlain, "p", -1)                                       \
    X(update_workstation, 4, none, kPlain, "p", -1)                                     \
    X(escape, 5, none, kPlain, "p", -1)                                                 \
    X(polyline, 6, graphics, kMarksPage, "p", -1)                                       \
    X(polymarker, 7, graphics, kMarksPage, "p", -1)                                     \
    X(text, 8, fonts, kMarksPage, "p", 0)                                               \
    X(fill_area, 9, graphics, kMarksPage, "p", -1)                                      \
    X(cell_array, 10, none, kMarksPage, "p", -1)                                        \
    X(gdp, 11, none, kMarksPage, "p", -1)                                               \
    X(set_character_height, 12, graphics, kPlain, "lp", -1)                             \
    X(set_character_baseline_rotation, 13, graphics, kPlain, "p", -1)                   \
    X(set_polyline_line_type, 15, graphics, kPlain, "p", -1)                            \
    X(set_polyline_line_width, 16, graphics, kPlain, "lp", -1)                          \
    X(set_polyline_colour_index, 17, graphics, kPlain, "p", -1)                         \
    X(set_polymarker_type, 18, graphics, kPlain, "p", -1)                               \
    X(set_polymarker_height, 19, graphics, kPlain, "lp", -1)                            \
    X(set_polymarker_colour_index, 20, graphics, kPlain, "p", -1)                       \
    X(set_text_font, 21, graphics, kPlain, "p", -1)                                     \
    X(set_text_colour_index, 22, graphics, kPlain, "p", -1)                             \
    X(set_fill_interior_style, 23, graphics, kPlain, "p", -1)                           \
    X(set_fill_style_index, 24, graphics, kPlain, "p", -1)                              \
    X(set_fill_colour_index, 25, graphics, kPlain, "p", -1)                             \
    X(set_writing_mode, 32, graphics, kPlain, "p", -1)                                  \
    X(set_text_alignment, 39, graphics, kPlain, "p", -1)                                \
    X(extended_inquire, 102, job, kPlain, "p", -1)                                      \
    X(set_fill_perimeter_visibility, 104, graphics, kPlain, "p", -1)                    \
    X(set_text_special_effects, 106, graphics, kPlain, "p", -1)                         \
    X(set_character_height_in_points, 107, graphics, kPlain, "p", -1)                   \
    X(set_polyline_end_styles, 108, graphics, kPlain, "p", -1)                          \
    X(set_user_defined_fill_pattern, 112, graphics, kPlain, "p", -1)                    \
    X(set_user_defined_line_style, 113, graphics, kPlain, "p", -1)                      \
    X(fill_rectangle, 114, graphics, kSendsToPage, "p", -1)                             \
    X(load_fonts, 119, job, kJobSetting, "p", -1)                                       \
    X(set_clipping_rectangle, 129, graphics, kSendsToPage, "p", -1)                     \
    X(inquire_face_name, 130, job, kPlain, "p", -1)

// Escapes 20..31 and 101. Every other escape number is accepted and does
// nothing; the ones above 31 belong to the program that recorded a metafile.
// Alpha advance reads only the y words of its two points.
#define ZOK_ESCAPES(X)                                                                  \
    X(page_end, 20, job, kPlain, "p", -1)                                               \
    X(alpha_advance, 21, job, kSendsToPage, "p", -1)                                    \
    X(reserved, 22, none, kPlain, "p", -1)                                              \
    X(bit_image, 23, image, kMarksPage, "p", 5)                                         \
    X(alpha_geometry, 24, job, kPlain, "p", -1)                                         \
    X(alpha_text, 25, job, kMarksPage, "p", 0)                                          \
    X(add_font, 26, fonts, kJobSetting, "p", 5)                                         \
    X(set_landscape, 27, job, kJobSetting, "p", -1)                                     \
    X(set_copies, 28, job, kJobSetting, "p", -1)                                        \
    X(set_init_option, 29, job, kJobSetting, "p", -1)                                   \
    X(include_file, 30, job, kSendsToPage, "p", 3)                                      \
    X(set_scale_choice, 31, job, kJobSetting, "p", -1)                                  \
    X(rotated_bit_image, 101, image, kMarksPage, "p", 8)

// Primitives 1..11; other numbers are accepted and draw nothing. Arc and pie:
// centre, start and end points, the radius the x word of point 3; circle:
// centre, a point on it, the radius the x word of point 2; the ellipses: the
// centre, then the x and y radii as point 1; justified text: the start, the
// length to fill the x word of point 1; positioned text: the start, then
// character k's value the x word of point k.
#define ZOK_PRIMITIVES(X)                                                               \
    X(bar, 1, graphics, kMarksPage, "p", -1)                                            \
    X(arc, 2, graphics, kMarksPage, "ppplp", -1)                                        \
    X(pie, 3, graphics, kMarksPage, "ppplp", -1)                                        \
    X(circle, 4, graphics, kMarksPage, "pplp", -1)                                      \
    X(ellipse, 5, graphics, kMarksPage, "plp", -1)                                      \
    X(elliptical_arc, 6, graphics, kMarksPage, "plp", -1)                               \
    X(elliptical_pie, 7, graphics, kMarksPage, "plp", -1)                               \
    X(rounded_rectangle, 8, graphics, kMarksPage, "p", -1)                              \
    X(filled_rounded_rectangle, 9, graphics, kMarksPage, "p", -1)                       \
    X(justified_text, 10, fonts, kMarksPage, "plp", 2)                                  \
    X(positioned_text, 11, fonts, kMarksPage, "pl", 0)
