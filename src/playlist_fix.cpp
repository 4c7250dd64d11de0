// Renumbering the clip a copied playlist plays. (Not yet written.)
#include "tsMuxer.h"

bool TSMuxer::myFixPlaylist(const char*, int) { return false; }
