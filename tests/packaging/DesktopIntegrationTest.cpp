// The MIME types of packaging/player-mime.xml, read by Qt's MIME database as a
// file manager reads the installed copy: recordings written by mkrecording
// (and the other heads the readers accept) get our types by their first
// bytes, the recorder extensions by name, and the desktop entry lists every
// type a recording can get, so the player is offered for each.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Set up once in main, before the MIME database is first used.
std::filesystem::path g_root;

std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs mkrecording; true when it wrote a non-empty file.
bool WriteRecording(const std::string &options, const std::filesystem::path &out)
{
    const std::string command = std::string(MKRECORDING_PATH) + " " + options +
                                " --synthetic --frames 4 --size 64x48 " + Quote(out.string()) +
                                " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::error_code error;
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::filesystem::file_size(out, error) > 0 && !error;
}

std::filesystem::path WriteBytes(const std::string &name, const QByteArray &bytes)
{
    const std::filesystem::path path = g_root / "files" / name;
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path;
    return path;
}

// 64 bytes starting with `head`, the rest zero (the heads' other fields play
// no part in the types).
QByteArray Head(const QByteArray &head)
{
    QByteArray bytes = head;
    bytes.append(QByteArray(64, '\0'));
    return bytes;
}

QString TypeOf(const std::filesystem::path &file)
{
    return QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string())).name();
}

QSet<QString> DesktopEntryTypes()
{
    QFile file(QStringLiteral(PLAYER_DESKTOP_ENTRY));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("MimeType=")) {
            const QStringList types = QString::fromUtf8(line.mid(9)).split(u';', Qt::SkipEmptyParts);
            return QSet<QString>(types.begin(), types.end());
        }
    return {};
}

QStringList TypesDefinedInXml()
{
    QFile file(QStringLiteral(PLAYER_MIME_XML));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList types;
    const QRegularExpression type(QStringLiteral("<mime-type type=\"([^\"]+)\""));
    for (auto it = type.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
        types << it.next().captured(1);
    return types;
}

}  // namespace

TEST(DesktopIntegration, WrittenRecordingsAreKnownByTheirHeads)
{
    // No extension: only the first bytes can tell.
    const struct {
        const char *options;
        const char *file;
        const char *type;
    } cases[] = {
        {"--series hik", "hik", "video/x-recorder-imkh"},
        {"--series dah", "dah", "video/x-recorder-dhav"},
        {"--series hxv", "hxv-h264", "video/x-recorder-hxvs"},
        {"--series hxv --codec hevc", "hxv-hevc", "video/x-recorder-hxvs"},
        {"--series xmv", "xmv", "video/x-recorder-xmav"},
    };
    for (const auto &c : cases) {
        const std::filesystem::path file = g_root / "files" / c.file;
        ASSERT_TRUE(WriteRecording(c.options, file)) << c.options;
        EXPECT_EQ(TypeOf(file).toStdString(), c.type) << c.options;
    }
}

TEST(DesktopIntegration, HeadsAndExtensionsGiveTheRecorderTypes)
{
    const struct {
        const char *name;
        QByteArray bytes;
        const char *type;
    } cases[] = {
        // The other heads the readers accept.
        {"alt-hik", Head("4HKH"), "video/x-recorder-imkh"},
        {"alt-hxv", Head("HXVT"), "video/x-recorder-hxvs"},
        {"alt-xmv", Head("264D"), "video/x-recorder-xmav"},
        // By name, whatever the content.
        {"cut.dav", QByteArray(64, '\0'), "video/x-recorder-dhav"},
        {"cut.DAV", QByteArray(64, '\0'), "video/x-recorder-dhav"},
        {"cut.hxv", QByteArray(64, '\0'), "video/x-recorder-hxvs"},
        {"cut.xmv", QByteArray(64, '\0'), "video/x-recorder-xmav"},
        {"cut.tan", QByteArray(64, '\0'), "video/x-recorder-tan"},
        // A bare H.264/H.265 stream goes by its extension ...
        {"bare.264", QByteArray::fromHex("0000000167640028acd9"), "video/x-recorder-stream"},
        {"bare.h264", QByteArray::fromHex("0000000167640028acd9"), "video/x-recorder-stream"},
        {"bare.265", QByteArray::fromHex("0000000140010c01ffff"), "video/x-recorder-stream"},
        {"bare.h265", QByteArray::fromHex("0000000140010c01ffff"), "video/x-recorder-stream"},
        {"bare.hevc", QByteArray::fromHex("0000000140010c01ffff"), "video/x-recorder-stream"},
        // ... and a container under the same extension by its head.
        {"camera.264", Head("HXVS"), "video/x-recorder-hxvs"},
        {"camera.265", Head("HXVT"), "video/x-recorder-hxvs"},
        {"recorder.264", Head("XMAV"), "video/x-recorder-xmav"},
        {"recorder.dav", Head("DHAV"), "video/x-recorder-dhav"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TypeOf(WriteBytes(c.name, c.bytes)).toStdString(), c.type) << c.name;
}

TEST(DesktopIntegration, WeakStartCodesAreNotClaimed)
{
    // 00 00 01 B6 begins tan records and also many bare MPEG-4 streams; a
    // bare start code and a text that happens to mention a head stay unknown
    // to us.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"mpeg4-stream", QByteArray::fromHex("000001b648aabbccddeeff00112233")},
        {"h264-stream", QByteArray::fromHex("0000000167640028acd90000000168")},
        {"note", QByteArray("a note: files start with DHAV or IMKH\n")},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(TypeOf(WriteBytes(c.name, c.bytes)).startsWith(QStringLiteral("video/x-recorder-")))
            << c.name;
}

TEST(DesktopIntegration, DesktopEntryListsEveryRecorderType)
{
    const QSet<QString> listed = DesktopEntryTypes();
    ASSERT_FALSE(listed.isEmpty());
    const QStringList defined = TypesDefinedInXml();
    ASSERT_EQ(defined.size(), 6);
    for (const QString &type : defined) {
        EXPECT_TRUE(listed.contains(type)) << type.toStdString();
        EXPECT_TRUE(QMimeDatabase().mimeTypeForName(type).isValid()) << type.toStdString();
    }
    // The common containers the player opens through FFmpeg stay listed ...
    for (const char *type : {"video/mp4", "video/mpeg", "video/x-matroska", "video/mp2t"})
        EXPECT_TRUE(listed.contains(QString::fromLatin1(type))) << type;
    // ... but not every file whose type is unknown.
    EXPECT_FALSE(listed.contains(QStringLiteral("application/octet-stream")));
}

TEST(DesktopIntegration, AHikRecordingNamedMp4IsStillOffered)
{
    // Recorders name these files .mp4: by name video/mp4, by head ours; the
    // desktop entry lists both, so either answer offers the player.
    const std::filesystem::path file = g_root / "files" / "export.mp4";
    ASSERT_TRUE(WriteRecording("--series hik", file));
    const QString type = TypeOf(file);
    EXPECT_TRUE(type == QStringLiteral("video/mp4") || type == QStringLiteral("video/x-recorder-imkh"))
        << type.toStdString();
    EXPECT_TRUE(DesktopEntryTypes().contains(type)) << type.toStdString();
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A data folder holding only our MIME package, ahead of the system's, and
    // an empty user folder: the database then reads the XML as installed.
    g_root = std::filesystem::temp_directory_path() / ("player_mime_" + std::to_string(getpid()));
    std::filesystem::create_directories(g_root / "share/mime/packages");
    std::filesystem::create_directories(g_root / "home");
    std::filesystem::create_directories(g_root / "files");
    std::filesystem::copy_file(PLAYER_MIME_XML, g_root / "share/mime/packages/player.xml",
                               std::filesystem::copy_options::overwrite_existing);
    const char *system = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = (g_root / "share").string() + ":" +
                             (system && *system ? system : "/usr/local/share:/usr/share");
    setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
    setenv("XDG_DATA_HOME", (g_root / "home").c_str(), 1);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
    return result;
}
