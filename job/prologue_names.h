// Every name a job calls or defines that the prologue must provide, in one
// place: the prologue defines each of them in zokdict, and the driver's texts
// spell them as listed here.
#pragma once

namespace zok {

inline constexpr const char* kPrologueNames[] = {
    // job setup
    "zokdict", "zokinit", "ZOK_INIDOC", "matinit", "addfont", "fonts", "fpt",
    // pages and graphics state
    "UserSoP", "zokpage", "gs", "gr",
    // paths
    "np", "mto", "lto",
    // alpha text
    "atext", "LF", "CR", "ah", "av",
    // lines and markers
    "arrowline", "rend", "marker", "path",
    // drawing primitives
    "ellpie", "arrowarc", "roundarc", "rbox", "circle", "fjt", "jtext", "fet", "etext",
    // fills
    "setpattern",
    // text
    "gtext", "encfont", "sf", "zokglobal", "zoklocal", "tface", "tcolor", "txscale", "tyscale", "trotate", "halign", "valign", "tunder",
    // bit images
    "fstimg", "decode", "vrep", "patlen", "scan", "smax",
    // a job of this driver included into another
    "ZOK_INSUBC",
};

}  // namespace zok
