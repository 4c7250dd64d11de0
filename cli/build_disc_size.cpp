#include "build_disc_size.h"

#include <cstdio>

#include "commands.h"
#include "disc_image.h"
#include "messages.h"
#include "module_calls.h"
#include "size_estimate.h"

namespace vexmar_cli {

int checkSizeEstimate(const BuildPlan& plan, const DiscTrackRates& onDisc) {
    if (!plan.disc)
        return kExitOk;
    std::vector<TitleInputs> inputs;
    for (const TitlePlan& title : plan.titles) {
        TitleInputs input{title.video, {}};
        for (const SubtitleArgument& subtitle : title.subtitles)
            input.subtitles.push_back(subtitle.path);
        inputs.push_back(input);
    }
    std::vector<TitleEstimate> estimates;
    std::string error;
    if (!estimateInputsInModule(inputs, estimates, error, onDisc)) {
        printError("warning: " + error + "; the size is checked after the build");
        return kExitOk;
    }
    const std::uint64_t estimate = estimateDiscBytes(estimates);
    if (estimate > plan.disc->bytes) {
        printError("the disc will not fit: the estimate from the inputs is " + sizeText(estimate) +
                   ", which " + againstCapacityText(estimate, *plan.disc) + "; nothing was muxed");
        return kExitFailed;
    }
    std::printf("estimated disc size: %s; %s\n", sizeText(estimate).c_str(),
                againstCapacityText(estimate, *plan.disc).c_str());
    std::fflush(stdout);
    return kExitOk;
}

int finishBuiltDisc(const BuildPlan& plan, bool scratchFolder, const std::string& heldFolder) {
    std::uint64_t bytes = 0;
    std::string error;
    if (!discBytes(heldFolder, bytes, error)) {
        for (std::size_t at = error.find(heldFolder); at != std::string::npos;
             at = error.find(heldFolder, at + plan.discFolder.size()))
            error.replace(at, heldFolder.size(), plan.discFolder);
        printError("cannot tell the size of the disc in '" + plan.discFolder + "': " + error);
        return kExitFailed;
    }
    std::printf("disc size: %s; %s\n", sizeText(bytes).c_str(),
                plan.disc ? againstCapacityText(bytes, *plan.disc).c_str()
                          : fitText(bytes).c_str());
    std::fflush(stdout);
    const std::string kept =
        scratchFolder ? "" : "; the disc folder '" + plan.discFolder + "' is complete";
    if (plan.disc && bytes > plan.disc->bytes) {
        printError("the disc " + againstCapacityText(bytes, *plan.disc) +
                   (plan.isoFile.empty() ? "" : "; no image was written") + kept);
        return kExitFailed;
    }
    if (plan.isoFile.empty())
        return kExitOk;
    ImageRequest request;
    request.folder = plan.discFolder;
    request.iso = plan.isoFile;
    request.label = plan.label;
    request.labelSource = scratchFolder ? plan.isoFile : plan.discFolder;
    request.capacity = plan.disc;
    int status = writeDiscImage(request);
    if (status != kExitOk && !kept.empty())
        std::fprintf(stderr, "  %s\n", kept.substr(2).c_str());
    return status;
}

} // namespace vexmar_cli
