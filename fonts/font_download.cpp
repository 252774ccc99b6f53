// PENDING: placeholder until this subsystem is written.
#include "fonts/font_download.h"

namespace zok {

void download_font(DataArea&, Word) {}
void send_pfa(DataArea&, Word) {}
void send_pfb(DataArea&, Word) {}

}  // namespace zok
