// The embedded navigation files of a multi-title disc: checked field by field
// against their layout, and read back with libbluray.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QResource>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

#include <libbluray/bluray.h>

namespace {

QByteArray resource(const char* name) {
    QFile f(QString(":/Resources/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

std::uint32_t be32(const QByteArray& b, int at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint8_t(b[at + 3]);
}
std::uint16_t be16(const QByteArray& b, int at) {
    return std::uint16_t(std::uint8_t(b[at]) << 8 | std::uint8_t(b[at + 1]));
}
std::string hexAt(const QByteArray& b, int at, int size) {
    return b.mid(at, size).toHex().toUpper().toStdString();
}
std::string hex32(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// A text field: `length` ASCII characters matching `form`, then zero bytes
// to the end of the field.
void expectTextField(const QByteArray& b, int at, int fieldSize, int length, const char* form) {
    const QByteArray text = b.mid(at, length);
    EXPECT_TRUE(QRegularExpression(form).match(QString::fromLatin1(text)).hasMatch())
        << text.toStdString();
    EXPECT_EQ(b.mid(at + length, fieldSize - length), QByteArray(fieldSize - length, '\0'));
}

TEST(NavigationResources, AreZlibCompressedResourcesOfTheirSizes) {
    for (auto [name, size] : {std::pair{"index.bdmv", 6092}, {"MovieObject.bdmv", 23062}}) {
        QResource r(QString(":/Resources/") + name);
        ASSERT_TRUE(r.isValid()) << name;
        EXPECT_EQ(r.compressionAlgorithm(), QResource::ZlibCompression) << name;
        EXPECT_EQ(resource(name).size(), size) << name;
    }
}

TEST(NavigationResources, IndexTableFollowsItsLayout) {
    const QByteArray b = resource("index.bdmv");
    ASSERT_EQ(b.size(), 6092);
    EXPECT_EQ(b.left(8), QByteArray("INDX0100"));
    EXPECT_EQ(be32(b, 8), 78u);
    EXPECT_EQ(be32(b, 12), 3156u);
    EXPECT_EQ(b.mid(16, 24), QByteArray(24, '\0'));
    EXPECT_EQ(be32(b, 40), 34u);
    EXPECT_EQ(be16(b, 44), 0u);
    expectTextField(b, 46, 32, 19, "^[!-~]+ [0-9]+(\\.[0-9]+)*$");

    EXPECT_EQ(be32(b, 78), 3074u);
    EXPECT_EQ(hexAt(b, 82, 12), "40000000400000FF00000000"); // First Playback
    EXPECT_EQ(hexAt(b, 94, 12), "40000000400000FF00000000"); // Top Menu
    EXPECT_EQ(be16(b, 106), 254u);
    EXPECT_EQ(hexAt(b, 108, 12), "400000000000000100000000");            // title 1
    EXPECT_EQ(hexAt(b, 108 + 253 * 12, 12), "40000000000000FE00000000"); // title 254
    for (int k = 1; k <= 254; ++k)
        ASSERT_EQ(hexAt(b, 108 + (k - 1) * 12, 12),
                  "400000000000" + hex32(k).substr(4) + "00000000")
            << k;

    // ExtensionData with its one entry, the IDEX block.
    EXPECT_EQ(hexAt(b, 3156, 24), "00000B740000001800000001100001000000001800000B60");
    const QByteArray idex = b.mid(3180);
    ASSERT_EQ(idex.size(), 2912);
    EXPECT_EQ(idex.left(4), QByteArray("IDEX"));
    EXPECT_EQ(hexAt(idex, 4, 12), "000000000000016200000000");
    EXPECT_EQ(idex.mid(16, 24), QByteArray(24, '\0'));
    EXPECT_EQ(be32(idex, 40), 310u);
    EXPECT_EQ(hexAt(idex, 44, 4), "010303DD");
    expectTextField(idex, 48, 32, 10, "^[ -~]{10}$");
    EXPECT_EQ(hexAt(idex, 80, 15), "0004FFFF1E2009091312191100900A");
    expectTextField(idex, 95, 259, 10, "^[ -~]{10}$");
    EXPECT_EQ(be32(idex, 354), 2554u);
    EXPECT_EQ(hexAt(idex, 358, 14), "00000002000000000002000000FE");
    EXPECT_EQ(idex.mid(372 + 253 * 10, 10), QByteArray("00253\x01\x00\x00\x00\xFD", 10));
    for (int i = 0; i < 254; ++i)
        ASSERT_EQ(
            hexAt(idex, 372 + i * 10, 10),
            QByteArray(QString::asprintf("%05d", i).toLatin1()).toHex().toUpper().toStdString() +
                "01" + hex32(i))
            << i;
}

// The movie objects as their commands in hexadecimal, from the file.
std::vector<std::vector<std::string>> parseMovieObjects(const QByteArray& b) {
    std::vector<std::vector<std::string>> objects(be16(b, 48));
    int at = 50;
    for (auto& object : objects) {
        EXPECT_EQ(be16(b, at), 0x8000u) << "flags of object " << (&object - &objects[0]);
        const int count = be16(b, at + 2);
        at += 4;
        for (int i = 0; i < count; ++i, at += 12)
            object.push_back(hexAt(b, at, 12));
    }
    EXPECT_EQ(at, b.size());
    return objects;
}

std::string cmd(const char* head, std::uint32_t a, std::uint32_t b) {
    return head + hex32(a) + hex32(b);
}
const std::string kNop = cmd("00000000", 0, 0);
std::string moveImm(std::uint32_t r, std::uint32_t v) {
    return cmd("50400001", r, v);
}
std::string moveReg(std::uint32_t d, std::uint32_t s) {
    return cmd("50000001", d, s);
}
std::string jumpTitle(std::uint32_t t) {
    return cmd("21810000", t, 0);
}
std::string playAtMark(std::uint32_t p) {
    return cmd("42820000", p, 10);
}

TEST(NavigationResources, MovieObjectsFollowTheirRules) {
    const QByteArray b = resource("MovieObject.bdmv");
    ASSERT_EQ(b.size(), 23062);
    EXPECT_EQ(b.left(8), QByteArray("MOBJ0100"));
    EXPECT_EQ(be32(b, 8), 0u);
    EXPECT_EQ(b.mid(12, 28), QByteArray(28, '\0'));
    EXPECT_EQ(be32(b, 40), 23018u);
    EXPECT_EQ(be32(b, 44), 0u);
    const auto objects = parseMovieObjects(b);
    ASSERT_EQ(objects.size(), 260u);

    using Commands = std::vector<std::string>;
    const std::string playIntro = cmd("22800000", 1300, 0);
    EXPECT_EQ(objects[0], (Commands{kNop, kNop, kNop, kNop, jumpTitle(1)}));
    for (std::uint32_t k = 1; k <= 252; ++k)
        ASSERT_EQ(objects[k],
                  (Commands{moveImm(1, 1410 + k), cmd("20810000", 3, 0), playIntro, moveReg(10, 0),
                            moveImm(0, 0), playAtMark(k - 1), jumpTitle(k + 1)}))
            << "object " << k;
    for (std::uint32_t k = 253; k <= 254; ++k)
        EXPECT_EQ(objects[k],
                  (Commands{moveReg(10, 0), moveImm(0, 0), playIntro, moveReg(10, 0), moveImm(0, 0),
                            playAtMark(k - 1), jumpTitle(k == 254 ? 0 : 254)}))
            << "object " << k;
    EXPECT_EQ(objects[255],
              (Commands{moveImm(0, 0), moveImm(2, 1), moveImm(3, 0xFFFF), moveImm(1, 1411), kNop,
                        kNop, kNop, cmd("21800000", 256, 0)}));
    EXPECT_EQ(objects[256], (Commands{"51C000018001C00100000000", kNop, kNop, kNop, kNop, kNop,
                                      kNop, jumpTitle(1)}));
    EXPECT_EQ(objects[257], Commands(8, kNop));
    EXPECT_EQ(objects[258], Commands(8, kNop));
    EXPECT_EQ(objects[259],
              (Commands{moveReg(10, 3), moveImm(3, 0xFFFF), cmd("48400300", 10, 0xFFFF),
                        cmd("22000000", 10, 0), moveReg(10, 4), moveImm(4, 0),
                        cmd("48400300", 10, 0), cmd("21010000", 10, 0), cmd("48400300", 2, 0xFFFE),
                        cmd("51400003", 0x80000002, 0), moveImm(2, 0xFFFE), cmd("22000000", 1, 0),
                        kNop, kNop, kNop, cmd("20810000", 11, 0)}));

    // The telling rows, as literal bytes.
    EXPECT_EQ(objects[1].front(), "504000010000000100000583");
    EXPECT_EQ(objects[1][5], "42820000000000000000000A");
    EXPECT_EQ(objects[1].back(), "218100000000000200000000");
    EXPECT_EQ(objects[100][5], "42820000000000630000000A");     // playlist 99
    EXPECT_EQ(objects[100].back(), "218100000000006500000000"); // title 101
    EXPECT_EQ(objects[254][5], "42820000000000FD0000000A");
    EXPECT_EQ(objects[254].back(), "218100000000000000000000");
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

TEST(NavigationResources, LibblurayReadsThemAsADiscOf254Titles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bdmv = dir.path() + "/BDMV";
    for (const char* sub : {"PLAYLIST", "CLIPINF", "STREAM"})
        ASSERT_TRUE(QDir().mkpath(bdmv + "/" + sub));
    ASSERT_TRUE(writeFile(bdmv + "/index.bdmv", resource("index.bdmv")));
    ASSERT_TRUE(writeFile(bdmv + "/MovieObject.bdmv", resource("MovieObject.bdmv")));

    struct mobj_objects* mobj =
        bd_read_mobj(QFile::encodeName(bdmv + "/MovieObject.bdmv").constData());
    EXPECT_NE(mobj, nullptr);
    bd_free_mobj(mobj);

    BLURAY* bd = bd_open(QFile::encodeName(dir.path()).constData(), nullptr);
    ASSERT_NE(bd, nullptr);
    const BLURAY_DISC_INFO* info = bd_get_disc_info(bd);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->bluray_detected);
    EXPECT_EQ(info->num_titles, 254u);
    EXPECT_EQ(info->num_hdmv_titles, 254u);
    EXPECT_TRUE(info->first_play_supported);
    EXPECT_TRUE(info->top_menu_supported);
    ASSERT_NE(info->first_play, nullptr);
    ASSERT_NE(info->top_menu, nullptr);
    EXPECT_EQ(info->first_play->id_ref, 255u);
    EXPECT_EQ(info->top_menu->id_ref, 255u);
    EXPECT_TRUE(info->first_play->interactive);
    for (std::uint32_t k : {1u, 2u, 100u, 254u}) {
        EXPECT_EQ(info->titles[k]->id_ref, k);
        EXPECT_FALSE(info->titles[k]->bdj);
        EXPECT_FALSE(info->titles[k]->interactive);
        EXPECT_TRUE(info->titles[k]->accessible);
    }
    bd_close(bd);
}

} // namespace
