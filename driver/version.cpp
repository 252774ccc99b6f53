// The library's version, as the project's build gives it.
#include "zok/zok_driver.h"

#ifndef ZOK_VERSION_TEXT
#error "the build defines ZOK_VERSION_TEXT, the project's version"
#endif

extern "C" const char* zok_version(void) { return ZOK_VERSION_TEXT; }
