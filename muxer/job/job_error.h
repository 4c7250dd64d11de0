#pragma once

#include <stdexcept>
#include <string>

namespace job {

struct JobError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace job
