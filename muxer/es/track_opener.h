// Opens the tracks a job names: finds each in its file, checks that it is the
// codec the job says and that a disc can carry it, and puts the codec's
// shaper behind it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "es/input_file.h"
#include "es/unit_source.h"
#include "job/job.h"

namespace es {

// The files a job reads, each opened once however many tracks use it.
class InputCatalog {
public:
    std::shared_ptr<InputFile> open(const std::string& path);
    // How much of all the files has been read, 0 to 1.
    double progress() const;
    // The longest of the files' durations; 0 when none is known.
    std::int64_t duration90k() const;

private:
    std::map<std::string, std::shared_ptr<InputFile>> files_;
};

// Throws std::runtime_error naming the track when it cannot be muxed.
std::unique_ptr<UnitSource> openTrack(const job::TrackSpec& spec, InputCatalog& inputs, bool newAudioPes);

} // namespace es
