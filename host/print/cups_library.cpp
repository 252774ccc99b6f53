/*
 * Opens libcups at run time and fills a table with one pointer for each function named in
 * cups_functions.def. Loading is all or nothing: a single absent function deletes the table and
 * closes the library. cups_library does this once for the process and keeps the outcome.
 */
#include "host/print/cups_library.h"

#include <dlfcn.h>

namespace zok::host {

namespace {

constexpr const char* kSystemLibrary = "libcups.so.2";

std::string missing(const char* soname, const std::string& detail) {
    return std::string("printing over IPP and the CUPS filter's options need libcups (") + soname +
           ", the Debian package libcups2): " + detail;
}

template <typename Function>
bool resolve(void* handle, const char* name, Function& function) {
    // dlsym returns an untyped pointer, and the cast takes its type from the table's member.
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

const CupsLibrary* load_cups_library(const char* soname, std::string* why) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read and may return null, so it is called once and
        // tested.
        const char* error = ::dlerror();
        if (why) *why = missing(soname, error != nullptr ? error : "it cannot be loaded");
        return nullptr;
    }
    // Kept open (and the table kept) for the rest of the run: the library's
    // state (its credentials, its TLS set-up) lives as long as the process.
    auto* library = new CupsLibrary;
#define ZOK_CUPS_FUNCTION(name)                                                             \
    if (!resolve(handle, #name, library->name)) {                                          \
        if (why) *why = missing(soname, "it has no " #name " (too old a version)");         \
        delete library;                                                                     \
        ::dlclose(handle);                                                                  \
        return nullptr;                                                                     \
    }
#include "host/print/cups_functions.def"
#undef ZOK_CUPS_FUNCTION
    return library;
}

const CupsLibrary* cups_library(std::string* why) {
    // Declared before library, whose initialiser writes to it. That initialiser runs once, so a
    // failed load is not retried and later callers get the same reason.
    static std::string failure;
    static const CupsLibrary* const library = load_cups_library(kSystemLibrary, &failure);
    if (library == nullptr && why) *why = failure;
    return library;
}

}  // namespace zok::host
