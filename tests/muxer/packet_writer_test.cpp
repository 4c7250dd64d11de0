// The source packet writer: what it writes is exactly the packets in order,
// whatever the blocks and the thread that writes them; a write that fails
// is reported naming the file, at the latest when the file is closed; the
// file keeps no more room on the disk than its bytes; the rate meter it
// feeds sees the packets the file holds.
#include <gtest/gtest.h>

#include "job_error_of.h"
#include "muxer_test_support.h"
#include "ts/rate_check.h"
#include "ts/source_packet_writer.h"

#include <sys/stat.h>

using namespace muxtest;

namespace {

// Packet i: sync byte, then bytes that say i.
std::array<std::uint8_t, 188> numberedPacket(std::uint32_t i) {
    std::array<std::uint8_t, 188> p{};
    p[0] = 0x47;
    for (std::size_t b = 1; b < p.size(); ++b)
        p[b] = static_cast<std::uint8_t>((i * 31 + b) & 0xFF);
    return p;
}

TEST(PacketWriter, WritesEveryPacketInOrderWithItsArrivalTime) {
    const fs::path dir = workDir("packet_writer");
    // Several blocks' worth and a part of one more, a whole number of aligned units.
    for (std::uint32_t packets : {0u, 32u, 4096u * 3 + 32u * 7}) {
        SCOPED_TRACE(packets);
        const fs::path file = dir / "out.m2ts";
        ts::SourcePacketWriter out(file.string());
        for (std::uint32_t i = 0; i < packets; ++i)
            out.write(numberedPacket(i).data(), 0x40000000ull + i * 1000ull);
        EXPECT_EQ(out.count(), packets);
        out.close();
        const std::vector<std::uint8_t> bytes = readBytes(file);
        ASSERT_EQ(bytes.size(), std::size_t(packets) * 192);
        // The room claimed on the disk ahead of the writes has gone back.
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_LE(std::int64_t(st.st_blocks) * 512, std::int64_t(bytes.size()) + 65536);
        for (std::uint32_t i = 0; i < packets; ++i) {
            const std::uint8_t* sp = bytes.data() + std::size_t(i) * 192;
            const std::uint32_t ats =
                (std::uint32_t(sp[0]) << 24) | (sp[1] << 16) | (sp[2] << 8) | sp[3];
            ASSERT_EQ(ats, (i * 1000u) & 0x3FFFFFFFu) << "packet " << i;
            const auto expected = numberedPacket(i);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), sp + 4)) << "packet " << i;
        }
    }
}

TEST(PacketWriter, AFailedWriteIsReportedWithTheFile) {
    // /dev/full takes the open and refuses every write (no space left).
    const std::string message = jobErrorOf([] {
        ts::SourcePacketWriter out("/dev/full");
        for (std::uint32_t i = 0; i < 4096 * 4; ++i)
            out.write(numberedPacket(i).data(), i);
        out.close();
    });
    EXPECT_NE(message.find("cannot write \"/dev/full\""), std::string::npos) << message;
    // Dropped without closing after one block went to the failing write (a
    // mux that failed elsewhere): the writer's thread ends with it, silently.
    EXPECT_EQ(jobErrorOf([] {
                  ts::SourcePacketWriter out("/dev/full");
                  for (std::uint32_t i = 0; i < 4096 + 1; ++i)
                      out.write(numberedPacket(i).data(), i);
              }),
              "");
}

TEST(PacketWriter, ItsRateMeterSeesEveryPacketAsTheFileHoldsIt) {
    // Packets of two PIDs at 60 Mbit/s for a while, then 20 Mbit/s, over
    // several blocks and part of one more; the meter, fed block by block by
    // the writer, reports what a reading of the written file does.
    const fs::path file = workDir("packet_writer_rate") / "out.m2ts";
    ts::RateMeter meter;
    {
        ts::SourcePacketWriter out(file.string());
        out.setRateMeter(meter);
        std::uint64_t at = (1ull << 30) - 27000000; // across the 30-bit wrap
        for (std::uint32_t i = 0; i < 4096 * 20 + 32 * 5; ++i) {
            std::array<std::uint8_t, 188> p = numberedPacket(i);
            const std::uint16_t pid = i % 3 ? 0x1011 : 0x1100;
            p[1] = static_cast<std::uint8_t>(pid >> 8);
            p[2] = static_cast<std::uint8_t>(pid);
            out.write(p.data(), at);
            at += i < 4096 * 12 ? 677 : 2030; // 60, then 20 Mbit/s of 188-byte packets
        }
        out.close();
    }
    const ts::RateReport fed = meter.finish();
    const ts::RateReport read = ts::measureTransportRate(file.string());
    EXPECT_EQ(fed.packets, 4096u * 20 + 32 * 5);
    EXPECT_EQ(fed.packets, read.packets);
    EXPECT_GT(fed.peakBitsPerSecond, 55e6);
    EXPECT_EQ(fed.peakBitsPerSecond, read.peakBitsPerSecond);
    EXPECT_EQ(fed.peakStartSeconds, read.peakStartSeconds);
    EXPECT_EQ(fed.shareAboveLimit, read.shareAboveLimit);
    EXPECT_EQ(fed.durationSeconds, read.durationSeconds);
    EXPECT_EQ(fed.peakByPid, read.peakByPid);
}

} // namespace
