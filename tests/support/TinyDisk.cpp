/*
 * Runs the current test against a small tmpfs by re-executing the test binary, filtered to that
 * one test, inside a private mount namespace. An environment variable tells the child where its
 * disk is. The parent only reports the child's outcome, and fillDisk uses up a disk's free space.
 */
#include "support/TinyDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillet::test {
namespace {

constexpr char kDiskVariable[] = "QUILLET_TEST_TINY_DISK";
constexpr int kMountRefused = 77;

} // namespace

// Returns true only in the child, with disk set to the mount; the parent always returns false, so
// the caller's body runs only on the tiny disk.
bool onTinyDisk(int kib, QString& disk, bool readOnly) {
    if (qEnvironmentVariableIsSet(kDiskVariable)) {
        disk = qEnvironmentVariable(kDiskVariable);
        return true;
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir mountPoint;
    EXPECT_TRUE(mountPoint.isValid());
    const QString options = QStringLiteral("size=%1k%2").arg(kib).arg(readOnly ? ",ro" : "");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kDiskVariable), mountPoint.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // sh gets the mount point as $0 and the options as $1; after shift, "$@" is the binary and its
    // filter, so exec runs that one test on the new mount, and a failed mount exits 77.
    child.start(
        QStringLiteral("unshare"),
        {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("mount -t tmpfs -o \"$1\" tmpfs \"$0\" || exit %1; shift; "
                        "exec \"$@\"")
             .arg(kMountRefused),
         mountPoint.path(), options, QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=%1.%2")
             .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    if (!child.waitForStarted()) {
        ADD_FAILURE() << "cannot start unshare";
        return false;
    }
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the test on a tiny disk did not finish";
        return false;
    }
    const QByteArray output = child.readAll();
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == kMountRefused) {
        // GTEST_SKIP returns from this helper; the caller returns on false.
        [&] {
            GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << output.constData();
        }();
        return false;
    }
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << "on a " << kib << " KiB disk:\n"
        << output.constData();
    return false;
}

QString fillDisk(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("filler"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    EXPECT_GE(fd, 0) << path.toStdString();
    const char block[4096] = {};
    // Whole 4 KiB blocks first, then single bytes, so the last partial block of free space is
    // filled too.
    for (std::size_t size : {sizeof block, std::size_t(1)})
        while (::write(fd, block, size) > 0) {
        }
    // The loops stop only when a write fails; ENOSPC shows it was the disk filling up.
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
    return path;
}

} // namespace quillet::test
