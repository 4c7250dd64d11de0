// The libbluray module (see modules.h): reading a disc back for `inspect`.
#include "inspect_disc.h"
#include "modules.h"

int vexmar_inspect_disc(const std::string& shown, const std::string& disc) {
    return vexmar_cli::inspectDisc(shown, disc);
}
