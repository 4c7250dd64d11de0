// vexmar's calls into its modules (modules.h), each loading its module
// first.
#ifndef VEXMAR_CLI_MODULE_CALLS_H
#define VEXMAR_CLI_MODULE_CALLS_H

#include <string>
#include <vector>

#include "input_rates.h"
#include "size_estimate.h"

namespace vexmar_cli {

// estimateInputs, through the FFmpeg module; fails with a message naming
// the module's file when it cannot be loaded.
bool estimateInputsInModule(const std::vector<TitleInputs>& titles,
                            std::vector<TitleEstimate>& estimates, std::string& error,
                            const DiscTrackRates& onDisc);

// inspectDisc, through the libbluray module; prints why and returns
// kExitFailed when the module cannot be loaded.
int inspectDiscInModule(const std::string& shown, const std::string& disc);

} // namespace vexmar_cli

#endif
