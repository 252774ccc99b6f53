// PENDING: placeholder until this subsystem is written.
#include "job/configuration.h"

namespace zok {

void read_configuration(DataArea&) {}

}  // namespace zok
