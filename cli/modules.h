// vexmar's modules. FFmpeg and libbluray load well over a hundred shared
// libraries between them, which costs every command tens of milliseconds
// before main; `vexmar probe`, which only runs tsMuxer, would take half as
// long again as tsMuxer itself. So the code that needs them is built into
// two small shared libraries, one per dependency, that vexmar loads (dlopen)
// only in the commands that use them: the FFmpeg module for the size
// estimate of `build --disc`, the libbluray module for `inspect`. They lie
// in lib/vexmar/ beside the library (module_calls.cpp finds them from the
// executable's folder). Each exports the one function below, of C
// linkage, so that it is found by name; module and executable are built
// from the same sources with the same compiler, so the C++ types in the
// signatures are the same on both sides.
#ifndef VEXMAR_CLI_MODULES_H
#define VEXMAR_CLI_MODULES_H

#include <string>
#include <vector>

#include "input_rates.h"
#include "size_estimate.h"

#define VEXMAR_MODULE_API __attribute__((visibility("default")))

extern "C" {

// In the FFmpeg module: vexmar_cli::estimateInputs.
VEXMAR_MODULE_API bool vexmar_estimate_inputs(const std::vector<vexmar_cli::TitleInputs>& titles,
                                              std::vector<vexmar_cli::TitleEstimate>& estimates,
                                              std::string& error,
                                              const vexmar_cli::DiscTrackRates& onDisc);

// In the libbluray module: vexmar_cli::inspectDisc.
VEXMAR_MODULE_API int vexmar_inspect_disc(const std::string& shown, const std::string& disc);
}

#endif
