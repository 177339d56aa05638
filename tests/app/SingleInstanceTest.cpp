#include "app/shell/SingleInstance.h"
#include "app/shell/InstanceServer.h"

#include "support/Eventually.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace quillet;
using namespace quillet::test;
using shell::SingleInstance;
using Role = SingleInstance::Role;
using HandOver = SingleInstance::HandOver;

namespace {

// Hands over from another thread, as a second process would, while this one serves.
HandOver handOverFromAnotherThread(const QString& root, const QStringList& options,
                                   int patienceMs = 5000) {
    std::atomic<bool> done = false;
    HandOver result = HandOver::noAnswer;
    std::thread second([&] {
        result = SingleInstance::handOverTo(SingleInstance::lockPath(root), options, patienceMs);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, patienceMs + 10000));
    second.join();
    return result;
}

// A bound socket file that nobody listens on any more, as a crash leaves it.
void leaveSocketFile(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A running instance for `root`: it holds the lock and listens.
std::unique_ptr<SingleInstance> running(const QString& root) {
    auto instance = std::make_unique<SingleInstance>(root);
    EXPECT_EQ(instance->claim(), Role::first);
    EXPECT_TRUE(instance->listen());
    return instance;
}

} // namespace

TEST(SingleInstance, PassesTheLaunchOptionsAndKeepsOnlyKnownOnes) {
    TempHome home;
    EXPECT_EQ(handOverFromAnotherThread(home.path(), {"--demo"}, 500), HandOver::nobody);
    auto first = running(home.path());
    QSignalSpy launched(first.get(), &SingleInstance::launched);
    EXPECT_EQ(handOverFromAnotherThread(home.path(), {"--listen", "--demo", "--pick"}),
              HandOver::handed);
    ASSERT_EVENTUALLY_EQ(launched.size(), 1);
    EXPECT_EQ(launched.first().first().toStringList(),
              (QStringList{"--listen", "--demo", "--pick"}));

    // Whatever else arrives on the socket is not obeyed.
    EXPECT_EQ(handOverFromAnotherThread(home.path(), {"--delete-everything"}), HandOver::handed);
    ASSERT_EVENTUALLY_EQ(launched.size(), 2);
    EXPECT_EQ(launched.last().first().toStringList(), QStringList{});
}

// The lock decides: while the first instance lives, every other claim is a second launch, and
// the first's socket stays; once it ends, the next claim is first, replacing the leftover.
TEST(SingleInstance, TheLockIsTheAuthorityAndTheSocketOnlyTheChannel) {
    TempHome home;
    const QString socket = SingleInstance::socketPath(home.path());
    {
        auto first = running(home.path());
        SingleInstance second(home.path());
        EXPECT_EQ(second.claim(), Role::second);
        EXPECT_FALSE(second.listen());
        EXPECT_TRUE(QFileInfo::exists(socket));
        EXPECT_EQ(first->listeningOn(), socket);
    }
    // A socket file left behind by a run that crashed (the lock went with it).
    leaveSocketFile(socket);
    ASSERT_TRUE(QFileInfo::exists(socket));
    auto next = running(home.path());
    QSignalSpy launched(next.get(), &SingleInstance::launched);
    EXPECT_EQ(handOverFromAnotherThread(home.path(), {"--demo"}), HandOver::handed);
    ASSERT_EVENTUALLY_EQ(launched.size(), 1);
}

// Something that isn't a socket of ours where the socket belongs: a directory, a file. The
// first instance listens on its private path instead and later launches find it there; what
// was in the way is left alone.
TEST(SingleInstance, APathTakenBySomethingElseFallsBackToAPrivatePath) {
    for (const bool directory : {true, false}) {
        SCOPED_TRACE(directory ? "a directory" : "a file");
        TempHome home;
        const QString socket = SingleInstance::socketPath(home.path());
        if (directory)
            ASSERT_TRUE(QDir().mkpath(socket + "/inside"));
        else
            writeFile(socket, "someone's notes");
        {
            auto first = running(home.path());
            EXPECT_EQ(first->listeningOn(), SingleInstance::privateFolder(home.path()) + "/socket");
            EXPECT_EQ(QFileInfo(SingleInstance::privateFolder(home.path())).permissions() &
                          (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                      QFile::Permissions());
            QSignalSpy launched(first.get(), &SingleInstance::launched);
            EXPECT_EQ(handOverFromAnotherThread(home.path(), {"--demo"}), HandOver::handed);
            ASSERT_EVENTUALLY_EQ(launched.size(), 1);
        }
        EXPECT_EQ(QFileInfo(socket).isDir(), directory);
        if (!directory) {
            EXPECT_EQ(readFile(socket), "someone's notes");
        }
        QDir(socket).removeRecursively();
        QFile::remove(socket);
        QDir(SingleInstance::privateFolder(home.path())).removeRecursively();
        QFile::remove(SingleInstance::lockPath(home.path()));
    }
}

// The lock file itself taken by a directory: the lock moves to the private folder too.
TEST(SingleInstance, ALockPathTakenByADirectoryMovesTheLock) {
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(SingleInstance::lockPath(home.path())));
    auto first = running(home.path());
    SingleInstance second(home.path());
    EXPECT_EQ(second.claim(), Role::second);
    QSignalSpy launched(first.get(), &SingleInstance::launched);
    std::atomic<bool> done = false;
    HandOver result = HandOver::noAnswer;
    std::thread thread([&] {
        result = second.handOver({"--pick"}, 5000);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 15000));
    thread.join();
    EXPECT_EQ(result, HandOver::handed);
    ASSERT_EVENTUALLY_EQ(launched.size(), 1);
    QDir(SingleInstance::lockPath(home.path())).removeRecursively();
    QDir(SingleInstance::privateFolder(home.path())).removeRecursively();
}

// The socket file removed (a cleaner of the runtime folder, say): the running instance makes
// it again, and later launches reach it.
TEST(SingleInstance, AVanishedSocketIsMadeAgain) {
    TempHome home;
    auto first = running(home.path());
    const QString socket = first->listeningOn();
    ASSERT_TRUE(QFile::remove(socket));
    ASSERT_EVENTUALLY_FOR(QFileInfo::exists(socket), shell::InstanceServer::kCheckIntervalMs * 3);
    QSignalSpy launched(first.get(), &SingleInstance::launched);
    EXPECT_EQ(handOverFromAnotherThread(home.path(), {"--demo"}), HandOver::handed);
    ASSERT_EVENTUALLY_EQ(launched.size(), 1);
}

// Many idle connections can't take the channel: beyond the cap they are closed at once, the
// held ones time out, and a launch gets through meanwhile by trying again.
TEST(SingleInstance, IdleConnectionsAreCappedAndTimedOut) {
    TempHome home;
    auto first = running(home.path());
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 50; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(first->listeningOn());
        QTest::qWait(10); // the server accepts it
        idle.push_back(std::move(socket));
    }
    QTest::qWait(200);
    const auto open = [&] {
        return std::count_if(idle.begin(), idle.end(), [](const auto& socket) {
            return socket->state() == QLocalSocket::ConnectedState;
        });
    };
    EXPECT_LE(open(), shell::InstanceServer::kMaxConnections);
    QSignalSpy launched(first.get(), &SingleInstance::launched);
    EXPECT_EQ(handOverFromAnotherThread(home.path(), {"--demo"},
                                        shell::InstanceServer::kConnectionTimeoutMs + 5000),
              HandOver::handed);
    ASSERT_EVENTUALLY_EQ(launched.size(), 1);
    // Every idle one times out in the end, also those that waited in the backlog for a slot.
    ASSERT_EVENTUALLY_FOR(open() == 0, shell::InstanceServer::kConnectionTimeoutMs * 5);
}

TEST(SingleInstance, DistinctProductFoldersGetDistinctPaths) {
    EXPECT_NE(SingleInstance::socketPath("/home/a/.local/share/Quillet"),
              SingleInstance::socketPath("/tmp/other-home"));
    EXPECT_EQ(SingleInstance::socketPath("/tmp/x/../y"), SingleInstance::socketPath("/tmp/y"));
    EXPECT_EQ(SingleInstance::lockPath("/tmp/y").chopped(5),
              SingleInstance::socketPath("/tmp/y").chopped(5));
}
