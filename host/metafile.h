// Recorded metafiles: drawings that programs of the environment saved as the
// very device calls this driver serves. Each part has its own header: the
// file and its reader (metafile_format.h), the mapping of its coordinates
// onto the page (metafile_mapping.h), the player (metafile_player.h) and the
// recorder (metafile_recorder.h); this header gathers them.
#pragma once

#include "host/metafile_format.h"
#include "host/metafile_mapping.h"
#include "host/metafile_player.h"
#include "host/metafile_recorder.h"
#include "host/printable_area.h"
