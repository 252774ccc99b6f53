// PENDING: placeholder until this subsystem is written.
#include "job/file_inclusion.h"

namespace zok {

void include_file(DataArea&) {}

}  // namespace zok
