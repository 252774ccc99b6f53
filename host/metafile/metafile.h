// Recorded metafiles: drawings that programs of the environment saved as the
// very device calls this driver serves. Each part has its own header: the
// file and its reader (metafile_format.h), the mapping of its coordinates
// onto the page (metafile_mapping.h), the player (metafile_player.h) and the
// recorder (metafile_recorder.h); this header gathers them.
#pragma once

#include "host/metafile/metafile_format.h"
#include "host/metafile/metafile_mapping.h"
#include "host/metafile/metafile_player.h"
#include "host/metafile/metafile_recorder.h"
#include "host/play/printable_area.h"
