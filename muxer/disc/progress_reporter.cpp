#include "disc/progress_reporter.h"

namespace disc {

void ProgressReporter::report(double fraction) {
    int tenths = static_cast<int>(fraction * 1000.0);
    tenths = tenths < 0 ? 0 : tenths > 1000 ? 1000 : tenths;
    if (tenths <= lastTenths_)
        return;
    lastTenths_ = tenths;
    // Integer arithmetic keeps the decimal point a point whatever the locale.
    std::fprintf(out_, "%d.%d%% complete\n", tenths / 10, tenths % 10);
    std::fflush(out_);
}

} // namespace disc
