// Reading a disc folder back with libbluray for `vexmar inspect`.
#ifndef VEXMAR_CLI_INSPECT_DISC_H
#define VEXMAR_CLI_INSPECT_DISC_H

#include <string>

namespace vexmar_cli {

// Reads the disc in `disc` as a player would and prints what it holds,
// naming the folder `shown`; the command's exit status.
int inspectDisc(const std::string& shown, const std::string& disc);

} // namespace vexmar_cli

#endif
