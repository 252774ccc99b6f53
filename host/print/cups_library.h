// libcups, loaded when something needs it: an ipp:// port and the CUPS
// filter's options. zokps itself links no printing or network library, so
// that a run that prints to a file starts as fast as a process does; the
// library is opened at the first use and stays open for the rest of the run.
// The build needs its headers (Debian libcups2-dev) for the declarations;
// the machine that runs zokps needs the library (libcups2) only to print
// over IPP or to run as a CUPS filter.
#pragma once

#include <cups/cups.h>
#include <cups/pwg.h>

#include <string>

namespace zok::host {

// The functions of libcups that the host uses, each with the type its
// header declares.
struct CupsLibrary {
#define ZOK_CUPS_FUNCTION(name) decltype(&::name) name = nullptr;
#include "host/print/cups_functions.def"
#undef ZOK_CUPS_FUNCTION
};

// The system's libcups, loaded at the first call; nullptr with the reason
// (which says which package holds it) when it cannot be loaded or lacks a
// function.
const CupsLibrary* cups_library(std::string* why);

// The same from a library of the given name, loaded anew (for the tests of
// what a machine without libcups is told).
const CupsLibrary* load_cups_library(const char* soname, std::string* why);

}  // namespace zok::host
