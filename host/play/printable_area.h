// The printable area that an open workstation reports, learnt before a job is
// played or recorded, on a driver of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/script/call_script.h"
#include "host/metafile/metafile_mapping.h"

namespace zok::host {

// What the printable area of `open` is: the same open workstation on a driver
// of its own (the home directory host_home_dir, or the DOS directory
// home_dos_path when a home directive is in force), with the job discarded.
// Nothing is written anywhere. std::nullopt with the reason when the open
// fails.
std::optional<PrintableArea> printable_area_of(const ScriptCall& open, std::string_view host_home_dir,
                                               const std::optional<std::string>& home_dos_path, std::string* why);

}  // namespace zok::host
