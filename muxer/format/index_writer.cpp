#include "format/index_writer.h"

#include <stdexcept>

#include "format/byte_writer.h"

namespace bd {
namespace {

constexpr std::uint32_t kObjectTypeHdmv = 1;

void writeHdmvEntry(ByteWriter& out, std::uint32_t titleAccessType, HdmvPlaybackType playbackType,
                    std::uint16_t mobjIdRef) {
    out.putBits(kObjectTypeHdmv, 2);
    out.putBits(titleAccessType, 2);
    out.putBits(0, 28);
    out.putBits(playbackType, 2);
    out.putBits(0, 14);
    out.put16(mobjIdRef);
    out.put32(0);
}

void writeAppInfo(ByteWriter& out, const AppInfoBdmv& app) {
    const std::size_t length = out.reserve32();
    out.putBits(0, 1);
    out.putFlag(app.initialOutputModePreference);
    out.putFlag(app.ssContentExistFlag);
    out.putBits(0, 1);
    out.putBits(app.initialDynamicRangeType, 4);
    out.putBits(app.videoFormat, 4);
    out.putBits(app.frameRate, 4);
    out.putText(app.contentProviderUserData, 32);
    out.closeLength32(length);
}

} // namespace

std::vector<std::uint8_t> writeIndex(const IndexFile& file) {
    if (file.titles.size() > 0xFFFF)
        throw std::invalid_argument("more than 65535 titles");
    ByteWriter out;
    out.putText("INDX", 4);
    out.putText(file.versionNumber, 4);
    const std::size_t indexesStart = out.reserve32();
    const std::size_t extensionStart = out.reserve32();
    out.putZeros(24);
    writeAppInfo(out, file.appInfo);

    out.patch32(indexesStart, static_cast<std::uint32_t>(out.position()));
    const std::size_t length = out.reserve32();
    writeHdmvEntry(out, 0, file.firstPlayback.playbackType, file.firstPlayback.mobjIdRef);
    writeHdmvEntry(out, 0, file.topMenu.playbackType, file.topMenu.mobjIdRef);
    out.put16(static_cast<std::uint32_t>(file.titles.size()));
    for (const IndexTitle& title : file.titles) {
        if (title.titleAccessType > 3)
            throw std::invalid_argument("title access type " +
                                        std::to_string(title.titleAccessType) +
                                        " does not fit two bits");
        writeHdmvEntry(out, title.titleAccessType, title.playbackType, title.mobjIdRef);
    }
    out.closeLength32(length);

    if (!file.extensionData.empty()) {
        out.patch32(extensionStart, static_cast<std::uint32_t>(out.position()));
        writeExtensionData(out, file.extensionData);
    }
    return out.take();
}

} // namespace bd
