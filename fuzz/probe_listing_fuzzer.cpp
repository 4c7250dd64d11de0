// The library's side of probing on arbitrary muxer output: the output cut
// into lines (in one read and in small reads, which must agree), progress
// lines, the track listing turned into track records, the records written
// as job-file lines, and the number and text helpers those steps use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "tsMuxer.h"

namespace {

std::vector<std::string> splitInReadsOf(const char* data, std::size_t size, std::size_t read) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < size; at += read) {
        auto part = splitter.feed(data + at, std::min(read, size - at));
        lines.insert(lines.end(), part.begin(), part.end());
    }
    auto last = splitter.finish();
    lines.insert(lines.end(), last.begin(), last.end());
    return lines;
}

TSMuxer& controller() {
    static TSMuxer* muxer = new TSMuxer(); // kept for the whole run
    return *muxer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const std::vector<std::string> lines = splitInReadsOf(text, size, size ? size : 1);
    FUZZ_CHECK(splitInReadsOf(text, size, 7) == lines);

    TSMuxer& muxer = controller();
    muxer.m_outputLines.clear();
    muxer.m_lastErrorMsg.clear();
    muxer.m_inputFile = "/media/input.m2ts";
    for (const std::string& line : lines) {
        FUZZ_CHECK(!line.empty() && line.size() <= LineSplitter::kMaxLineLength);
        FUZZ_CHECK(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        double percent = 0;
        if (isProgress(line, percent))
            continue;
        muxer.m_outputLines.push_back(line);
        (void)unQuoteStr(line);
        (void)fpsTextToFpsStr(line);
        (void)extractFloatFromDescr(line, "");
        (void)cLocaleAtof(line.c_str());
    }

    std::vector<CodecInfo> records;
    muxer.getCodecInfo(records);
    muxer.continueAddFile(records);
    TitleObject title;
    for (CodecInfo& record : records) {
        FUZZ_CHECK(record.sourceFiles.size() == 1);
        (void)fpsTextToFpsStr(record.fpsText);
        record.overrideFps = true;
        record.overrideLevel = true;
        title.addCodecInfo(record);
    }
    (void)title.getMetaLines();
    return 0;
}
