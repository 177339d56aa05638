#include "app/shell/SingleInstance.h"

#include "support/TempHome.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quillet;
using namespace quillet::test;
using shell::SingleInstance;

namespace {
// Hands over from another thread, as a second process would, while this one serves.
bool handOverFromAnotherThread(const QString& socket, const QStringList& options) {
    std::atomic<bool> done = false;
    bool handed = false;
    std::thread second([&] {
        handed = SingleInstance::handOver(socket, options);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 15000));
    second.join();
    return handed;
}
} // namespace

TEST(SingleInstance, PassesTheLaunchOptionsAndKeepsOnlyKnownOnes) {
    TempHome home;
    const QString socket = SingleInstance::socketPath(home.path());
    EXPECT_FALSE(SingleInstance::handOver(socket, {"--demo"})); // nobody runs yet
    SingleInstance first;
    ASSERT_TRUE(first.listen(socket));
    QSignalSpy launched(&first, &SingleInstance::launched);
    EXPECT_TRUE(handOverFromAnotherThread(socket, {"--listen", "--demo"}));
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched.first().first().toStringList(), (QStringList{"--listen", "--demo"}));

    // Whatever else arrives on the socket is not obeyed.
    EXPECT_TRUE(handOverFromAnotherThread(socket, {"--delete-everything"}));
    ASSERT_EQ(launched.size(), 2);
    EXPECT_EQ(launched.last().first().toStringList(), QStringList{});
}

TEST(SingleInstance, ALeftoverSocketFromACrashDoesNotBlockTheNextStart) {
    TempHome home;
    const QString socket = SingleInstance::socketPath(home.path());
    QFile leftover(socket);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    EXPECT_FALSE(SingleInstance::handOver(socket, {}));
    SingleInstance instance;
    EXPECT_TRUE(instance.listen(socket));
    QSignalSpy launched(&instance, &SingleInstance::launched);
    EXPECT_TRUE(handOverFromAnotherThread(socket, {}));
    EXPECT_EQ(launched.size(), 1);
}

TEST(SingleInstance, DistinctProductFoldersGetDistinctSockets) {
    EXPECT_NE(SingleInstance::socketPath("/home/a/.local/share/Quillet"),
              SingleInstance::socketPath("/tmp/other-home"));
    EXPECT_EQ(SingleInstance::socketPath("/tmp/x/../y"), SingleInstance::socketPath("/tmp/y"));
}
