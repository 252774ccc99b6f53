// The bundled driver directory: <bundle>/ZOKDRV is the driver's home (its
// prologue and configuration file), <bundle>/FONTS lies beside it, and
// <bundle>/DEMO holds the demo call script and the files it prints. zokps
// finds the bundle relative to its own executable: in the build tree it is
// <build>/bundle, once installed <prefix>/share/zokps/bundle.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace zok::host {

inline constexpr const char* kHomeDirectoryName = "ZOKDRV";
inline constexpr const char* kFontsDirectoryName = "FONTS";
inline constexpr const char* kDemoDirectoryName = "DEMO";
inline constexpr const char* kDemoScriptName = "demo.zcs";
// The prologue of the home directory, which every job begins with.
inline constexpr const char* kPrologueFileName = "PSTZOK.PRE";

// The places a bundle is looked for, first first: beside the executable (the
// build tree), the installed layout relative to it, then the install and
// source locations the build knew of.
std::vector<std::filesystem::path> bundle_candidates(const std::filesystem::path& executable);

// The first candidate that holds a ZOKDRV directory.
std::optional<std::filesystem::path> first_bundle(const std::vector<std::filesystem::path>& candidates);

// The running program's own path (/proc/self/exe), empty when unknown.
std::filesystem::path running_executable();

}  // namespace zok::host
