// The FFmpeg module (see modules.h): the size estimate's reading of the
// inputs.
#include "input_rates.h"
#include "modules.h"

bool vexmar_estimate_inputs(const std::vector<vexmar_cli::TitleInputs>& titles,
                            std::vector<vexmar_cli::TitleEstimate>& estimates, std::string& error,
                            const vexmar_cli::DiscTrackRates& onDisc) {
    return vexmar_cli::estimateInputs(titles, estimates, error, onDisc);
}
