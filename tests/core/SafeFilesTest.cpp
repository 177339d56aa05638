/*
 * Tests for SafeFiles, which replaces files atomically and opens only regular files for reading,
 * and for how JsonPreferencesStore behaves on top of it. The full-disk cases need a small disk
 * from TinyDisk and return early, as passing tests, when onTinyDisk gives none. Each failed write
 * is checked to leave the existing file, link or special file as it was, with no temporary file
 * left behind.
 */
#include "core/SafeFiles.h"
#include "core/JsonPreferencesStore.h"
#include "support/TempHome.h"
#include "support/TinyDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillet;

TEST(SafeFiles, AnAtomicWriteThatDoesNotFitFailsAndKeepsTheOldFile) {
    QString disk;
    // A return without any failure lets this test pass on systems where no tiny disk can be set
    // up.
    if (!test::onTinyDisk(16, disk))
        return;
    const QString path = QDir(disk).filePath("report.html");
    // Written while there is still room; the failed writes below must keep exactly these 1500
    // bytes.
    const QByteArray good(1500, 'g');
    ASSERT_TRUE(SafeFiles::writeAtomically(path, good).ok());
    // fillDisk returns the path of the file that fills the disk, and it is removed at the end to
    // free space.
    const QString filler = test::fillDisk(disk);

    // Small enough for a write buffer: the failure only shows when the bytes are flushed.
    for (const QByteArray& larger : {QByteArray(900, 'n'), QByteArray(40000, 'n')}) {
        const SafeFiles::Result result = SafeFiles::writeAtomically(path, larger);
        EXPECT_FALSE(result.ok()) << larger.size();
        EXPECT_EQ(result.error, "No space left on device");
        EXPECT_EQ(test::readFile(path), good);
        // Only the filler and the original file remain, so the temporary copy is removed after the
        // failed flush as well.
        EXPECT_EQ(QDir(disk).entryList(QDir::Files), QStringList({"filler", "report.html"}))
            << "no temporary file is left behind";
    }
    QFile::remove(filler);
    // With space freed, the same path can be written again, so a failed write leaves nothing that
    // blocks the next one.
    EXPECT_TRUE(SafeFiles::writeAtomically(path, "new").ok());
    EXPECT_EQ(test::readFile(path), "new");
}

// The replacement is a new file: it must still be the user's file as they set it up.
TEST(SafeFiles, AnAtomicWriteKeepsPermissionsAndLinksAndHonoursTheUmask) {
    test::TempHome home;
    const QString kept = home.file("private.json");
    test::writeFile(kept, "old");
    // The 0600 mode of the existing file must carry over to its replacement.
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0600), 0);
    const QString real = home.file("dotfiles/bank.json");
    test::writeFile(real, "old");
    const QString link = home.file("bank.json");
    // Writing through link must update real and leave link still a symbolic link.
    ASSERT_TRUE(QFile::link(real, link));

    ASSERT_TRUE(SafeFiles::writeAtomically(kept, "new").ok());
    ASSERT_TRUE(SafeFiles::writeAtomically(link, "new").ok());
    // A new file under umask 027 is expected to get 0640, which is 0666 with the masked bits
    // removed. The umask is restored at once so nothing after this line is affected.
    const mode_t previous = ::umask(027);
    const SafeFiles::Result fresh = SafeFiles::writeAtomically(home.file("fresh.json"), "new");
    ::umask(previous);
    ASSERT_TRUE(fresh.ok()) << fresh.error.toStdString();

    const auto mode = [](const QString& path) {
        // If stat fails, info stays zeroed, so the mode is 0 and the expectation fails visibly.
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    };
    EXPECT_EQ(test::readFile(kept), "new");
    EXPECT_EQ(mode(kept), 0600u);
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "still a link";
    EXPECT_EQ(test::readFile(real), "new");
    EXPECT_EQ(mode(home.file("fresh.json")), 0640u);
    // Listing hidden files too shows that no temporary file is left in the home; dotfiles is a
    // folder and is not listed as a file.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"bank.json", "fresh.json", "private.json"}));
}

TEST(SafeFiles, PreferencesOnAFullDiskKeepTheirLastSavedFile) {
    QString disk;
    if (!test::onTinyDisk(16, disk))
        return;
    const QString path = QDir(disk).filePath("preferences.json");
    {
        JsonPreferencesStore store(path);
        store.setValue("vadThreshold", 0.02);
        store.setValue("activeInterview", "acme");
    }
    // The file as last saved, before the disk is filled.
    const QByteArray saved = test::readFile(path);
    test::fillDisk(disk);
    {
        JsonPreferencesStore store(path);
        // The store reports the failed save on stdout rather than failing the call, and it keeps
        // the new value in memory.
        testing::internal::CaptureStdout();
        store.setValue("callApp", "us.zoom.xos");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "[Preferences] not saved: No space left on device\n");
        EXPECT_EQ(store.value("callApp").toString(), "us.zoom.xos") << "kept for this run";
    }
    // The file on disk is unchanged, so a later run still reads the values saved before the disk
    // filled.
    EXPECT_EQ(test::readFile(path), saved);
    JsonPreferencesStore reread(path);
    EXPECT_EQ(reread.value("activeInterview").toString(), "acme");
}

TEST(SafeFiles, OnlyRegularFilesAreOpenedForReading) {
    test::TempHome home;
    const QString fifo = home.file("bank.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    test::writeFile(home.file("plain.json"), "{}");
    QDir().mkpath(home.file("folder.json"));
    QFile::link(fifo, home.file("link-to-fifo.json"));
    struct Case {
        QString path;
        bool opens;
    };
    // Only the plain file may open. The FIFO, a link to it, a device, a folder and a missing path
    // must all be refused without blocking.
    const Case cases[] = {
        {fifo, false}, // with no writer, a blocking open would wait for ever
        {home.file("link-to-fifo.json"), false},
        {"/dev/zero", false}, // would feed a reader endlessly
        {home.file("folder.json"), false},
        {home.file("missing.json"), false},
        {home.file("plain.json"), true},
    };
    for (const Case& c : cases) {
        QByteArray contents;
        const SafeFiles::Result read = SafeFiles::readRegularFile(c.path, 100, contents);
        EXPECT_EQ(read.ok(), c.opens) << c.path.toStdString();
        // A refusal always comes with an error text, and a success comes with none.
        EXPECT_EQ(read.error.isEmpty(), c.opens) << c.path.toStdString();
    }
}

TEST(SafeFiles, PreferencesUnderAFifoAreLeftAloneNotAwaited) {
    test::TempHome home;
    const QString path = home.file("preferences.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    testing::internal::CaptureStdout();
    // The FIFO has no writer, so this constructor must return rather than wait; its stdout is
    // captured only to keep the noise out of the test output.
    JsonPreferencesStore store(path);
    store.setValue("flag", true);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(store.value("flag").toBool());
    EXPECT_TRUE(QFileInfo(path).exists() && !QFileInfo(path).isFile()) << "still the FIFO";
}

// A writer follows a link only to a regular file: through a link to a device, a FIFO, a folder
// or nothing at all, it would replace what the link names. Each is refused and left as it was.
TEST(SafeFiles, AnAtomicWriteFollowsALinkOnlyToARegularFile) {
    test::TempHome home;
    const QString fifo = home.file("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(home.file("folder"));
    const struct {
        const char* name;
        QString target; // what the link names
        const char* says;
    } cases[] = {
        {"device", QStringLiteral("/dev/null"), "not a regular file"},
        {"fifo", fifo, "not a regular file"},
        {"folder", home.file("folder"), "not a regular file"},
        {"dangling", home.file("gone.json"), "does not exist"},
    };
    for (const auto& c : cases) {
        const QString link = home.file(QStringLiteral("%1.json").arg(c.name));
        // On Unix, QFile::link creates a symbolic link that names c.target.
        ASSERT_TRUE(QFile::link(c.target, link)) << c.name;
        const SafeFiles::Result result = SafeFiles::writeAtomically(link, "{}");
        EXPECT_FALSE(result.ok()) << c.name;
        // The error names both the link's path and the reason it was refused.
        EXPECT_TRUE(result.error.contains(link)) << c.name << ": " << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(c.says)) << c.name << ": " << result.error.toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.name << ": the link stays";
    }
    // Each target must be unchanged afterwards: /dev/null is still a character device, the FIFO is
    // still a FIFO, and the dangling target was not created.
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/null is still a device";
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_FALSE(QFileInfo::exists(home.file("gone.json")));

    // Not a link, but no file either: a FIFO or a folder under the name stays where it is.
    const QString plainFifo = home.file("plain-fifo.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(plainFifo).constData(), 0600), 0);
    EXPECT_FALSE(SafeFiles::writeAtomically(plainFifo, "{}").ok());
    ASSERT_EQ(::lstat(QFile::encodeName(plainFifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // The pattern matches hidden names built from a .json name with a suffix added, so no such
    // leftover may remain.
    EXPECT_TRUE(QDir(home.path()).entryList({".*.json.*"}, QDir::Files | QDir::Hidden).isEmpty())
        << "no temporary file is left behind";
}

// A writer confined to a folder follows a link only to a file inside it.
TEST(SafeFiles, AConfinedWriteRefusesALinkOutOfItsFolder) {
    test::TempHome home;
    const QString banks = home.file("banks");
    const QString outside = home.file("outside.json");
    test::writeFile(outside, "mine");
    test::writeFile(banks + "/real.json", "old");
    ASSERT_TRUE(QFile::link(outside, banks + "/escape.json"));
    ASSERT_TRUE(QFile::link(banks + "/real.json", banks + "/alias.json"));
    // A relative target is resolved from the link's own folder, banks/../banks/real.json, which
    // lies inside banks.
    ASSERT_TRUE(QFile::link("../banks/real.json", banks + "/relative.json"));

    // With banks as the folder, links may be followed only to files inside banks.
    const SafeFiles::WriteOptions confined{banks};
    const SafeFiles::Result escaped =
        SafeFiles::writeAtomically(banks + "/escape.json", "new", confined);
    EXPECT_FALSE(escaped.ok());
    EXPECT_TRUE(escaped.error.contains("outside")) << escaped.error.toStdString();
    EXPECT_EQ(test::readFile(outside), "mine");
    EXPECT_TRUE(QFileInfo(banks + "/escape.json").isSymLink());

    EXPECT_TRUE(SafeFiles::writeAtomically(banks + "/alias.json", "new", confined).ok());
    // Both links that resolve inside banks are written through to real.json, and the later write
    // leaves "newer" there.
    EXPECT_TRUE(SafeFiles::writeAtomically(banks + "/relative.json", "newer", confined).ok());
    EXPECT_EQ(test::readFile(banks + "/real.json"), "newer");
    EXPECT_TRUE(QFileInfo(banks + "/alias.json").isSymLink());
    // Unconfined, the same link is an ordinary linked file.
    EXPECT_TRUE(SafeFiles::writeAtomically(banks + "/escape.json", "new").ok());
    EXPECT_EQ(test::readFile(outside), "new");
}

// A file the user cannot read would be "saved" and then read back as missing ever after; the
// replacement always keeps its owner's right to read and write it.
TEST(SafeFiles, AReplacementStaysReadableAndWritableByItsOwner) {
    test::TempHome home;
    const QString locked = home.file("calibration.json");
    test::writeFile(locked, "old");
    // The old file has mode 0, yet its replacement must end up with exactly 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    ASSERT_TRUE(SafeFiles::writeAtomically(locked, "new").ok());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(locked).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
