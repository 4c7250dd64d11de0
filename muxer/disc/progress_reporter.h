// Progress lines "NN.N% complete" on standard output: one whenever the
// tenth of a percent changes, from 0.0 to 100.0.
#pragma once

#include <cstdio>

namespace disc {

class ProgressReporter {
public:
    explicit ProgressReporter(std::FILE* out) : out_(out) {}
    void report(double fraction);
    void finish() { report(1.0); }

private:
    void print(int tenths);

    std::FILE* out_;
    int lastTenths_ = -1;
};

} // namespace disc
