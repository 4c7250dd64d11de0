// The cost of the library's disc build beyond its muxer runs.
//
//   bench_disc_build large FILE [ROUNDS]   three titles of FILE: BD_Execute
//       against the same three muxer jobs run one after another with
//       posix_spawn (the job files the library writes), alternately in the
//       same run, each after a sync and each going first in turn; prints
//       every round, both medians and their ratio.
//   bench_disc_build many FILE COUNT...   a BD_Execute of COUNT titles of
//       FILE for each COUNT (the median of several when COUNT is small), and
//       the time per title.
//
// It lives beside the stand-in tsMuxer, which the library runs from the
// executable's folder. Outputs go to $TMPDIR (or /tmp)/vexmar-build-bench.
#include "bench_support.h"

#include "tsMuxer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path workFolder() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "vexmar-build-bench";
    fs::create_directories(dir);
    return dir;
}

std::vector<BD_TitleHandle> makeTitles(const std::string& file, int count) {
    std::vector<BD_TitleHandle> titles;
    for (int i = 0; i < count; ++i) {
        BD_TitleHandle title = BD_CreateTitleObject();
        if (BD_AddVideo(title, file.c_str()) != 0) {
            std::fprintf(stderr, "probing %s failed: %s\n", file.c_str(), BD_GetLastErrorMsg());
            std::exit(1);
        }
        titles.push_back(title);
    }
    return titles;
}

void dropTitles(std::vector<BD_TitleHandle>& titles) {
    BD_ClearAllObjects();
    for (BD_TitleHandle title : titles)
        BD_DeleteTitleObject(title);
    titles.clear();
}

double timedBuild(const fs::path& out) {
    fs::remove_all(out);
    const double start = bench::nowSeconds();
    const int result = BD_Execute(out.c_str(), nullptr, nullptr);
    const double seconds = bench::nowSeconds() - start;
    if (result != 0) {
        std::fprintf(stderr, "BD_Execute failed (%d): %s\n", result, BD_GetLastErrorMsg());
        std::exit(1);
    }
    return seconds;
}

int large(const std::string& file, int rounds) {
    const fs::path dir = workFolder();
    std::vector<BD_TitleHandle> titles = makeTitles(file, 3);
    // The job files the library writes for these titles.
    std::vector<fs::path> jobs;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        jobs.push_back(dir / ("title" + std::to_string(i) + ".meta"));
        std::ofstream job(jobs.back());
        for (const std::string& line : reinterpret_cast<TitleObject*>(titles[i])->getMetaLines())
            job << line << '\n';
    }
    const std::string muxer = bench::exeFolder() + "/tsMuxer";
    // The three runs alone, each timed; their folders are kept until all
    // three are written, as a build keeps its titles, so the page cache holds
    // as much unwritten data for both.
    auto runAlone = [&]() -> double {
        double seconds = 0;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const fs::path out = dir / ("alone" + std::to_string(i));
            fs::remove_all(out);
            const double start = bench::nowSeconds();
            const bench::ChildResult run = bench::runChild({muxer, jobs[i], out}, true);
            seconds += bench::nowSeconds() - start;
            if (run.status != 0) {
                std::fprintf(stderr, "tsMuxer %s failed\n", jobs[i].c_str());
                std::exit(1);
            }
        }
        for (std::size_t i = 0; i < jobs.size(); ++i)
            fs::remove_all(dir / ("alone" + std::to_string(i)));
        return seconds;
    };
    std::vector<double> builds, runs;
    for (int round = 0; round <= rounds; ++round) {
        // Each side starts once the kernel has written out what the other
        // left dirty, and they take turns going first, so neither is timed
        // flushing the other's output.
        double muxSeconds = 0, build = 0;
        for (int side = 0; side < 2; ++side) {
            ::sync();
            if ((side == 0) == (round % 2 == 0)) {
                muxSeconds = runAlone();
            } else {
                build = timedBuild(dir / "disc");
                fs::remove_all(dir / "disc");
            }
        }
        if (round == 0)
            continue; // warms the page cache
        std::printf("  round %d: alone %.2f s, build %.2f s\n", round, muxSeconds, build);
        runs.push_back(muxSeconds);
        builds.push_back(build);
    }
    dropTitles(titles);
    const double b = bench::median(builds), m = bench::median(runs);
    std::printf("three titles of %s, %d rounds\n", file.c_str(), rounds);
    std::printf("  three muxer runs alone: %.2f s\n", m);
    std::printf("  BD_Execute:             %.2f s\n", b);
    std::printf("bench-result|3-title build / its 3 muxer runs|%.3f|<= 1.05\n", b / m);
    return 0;
}

int many(const std::string& file, const std::vector<int>& counts) {
    const fs::path dir = workFolder();
    std::vector<double> perTitle;
    for (int count : counts) {
        // A small build is repeated up to about 100 titles in all, its
        // median kept: one build of ten titles swings by 15 % alone.
        std::vector<double> builds;
        for (int repeat = 0; repeat < std::max(1, 100 / count); ++repeat) {
            std::vector<BD_TitleHandle> titles = makeTitles(file, count);
            // Not timed flushing what ran before (the large builds leave GBs).
            ::sync();
            builds.push_back(timedBuild(dir / "many"));
            fs::remove_all(dir / "many");
            dropTitles(titles);
        }
        const double seconds = bench::median(builds);
        perTitle.push_back(seconds / count);
        std::printf("  %4d titles: %.2f s, %.1f ms a title\n", count, seconds,
                    seconds / count * 1e3);
    }
    double lo = perTitle.front(), hi = perTitle.front();
    for (double t : perTitle) {
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    std::string label = "build time a title,";
    for (int count : counts)
        label += " " + std::to_string(count);
    std::printf("bench-result|%s titles: slowest / fastest|%.3f|<= 1.20\n", label.c_str(), hi / lo);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "large")
        return large(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
    if (argc >= 4 && std::string(argv[1]) == "many") {
        std::vector<int> counts;
        for (int i = 3; i < argc; ++i)
            counts.push_back(std::atoi(argv[i]));
        return many(argv[2], counts);
    }
    std::fprintf(stderr, "usage: bench_disc_build large FILE [ROUNDS] | many FILE COUNT...\n");
    return 2;
}
