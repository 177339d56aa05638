// `quillet mcp` driven over pipes as an assistant's client drives it.
#include "mcp/McpClient.h"
#include "session/FakePreferences.h"
#include "support/Eventually.h"
#include "support/TempHome.h"

#include "bank/BankCodec.h"
#include "core/EventLoopScheduler.h"
#include "records/SessionLog.h"
#include "session/SessionViewModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillet;
using quillet::test::McpClient;
using quillet::test::toolText;

namespace {

// The program under test; every server in this file runs as its mcp subcommand.
const QString kExecutable = QStringLiteral(QUILLET_EXECUTABLE);

// `count` cards that pass the lint cleanly: cues and keys of their own, long enough keys.
QJsonArray cleanAnswers(int count) {
    QJsonArray answers;
    for (int i = 0; i < count; ++i) {
        // Keys carry both the card and the beat index, and ids and cues carry the card index, so
        // nothing collides across cards and no key is short enough to draw a lint warning.
        QJsonArray beats;
        for (int b = 0; b < 3; ++b)
            beats.append(
                QJsonObject{{"text", QStringLiteral("Point %1 of card %2").arg(b).arg(i)},
                            {"keys", QJsonArray{QStringLiteral("keyword%1x%2").arg(i).arg(b)}}});
        answers.append(QJsonObject{{"id", QStringLiteral("card-%1").arg(i)},
                                   {"question", QStringLiteral("Question %1?").arg(i)},
                                   {"cues", QJsonArray{QStringLiteral("cue phrase %1").arg(i)}},
                                   {"beats", beats}});
    }
    return answers;
}

// Builds push_bank arguments. An empty title adds no title key at all rather than sending an empty
// string.
QJsonObject push(const QString& slug, const QJsonArray& answers, const QString& title = {}) {
    QJsonObject arguments{{"slug", slug}, {"answers", answers}};
    if (!title.isEmpty())
        arguments.insert("title", title);
    return arguments;
}

// A fixture with a fresh temporary home per test and a server started on first use. A test can
// therefore write files before calling client(), and they are in place when the server first
// looks.
class Mcp : public testing::Test {
protected:
    McpClient& client() {
        // Started lazily, once per test. The server's environment points QUILLET_HOME at this
        // test's home.
        if (!m_client) {
            m_client = std::make_unique<McpClient>(kExecutable, QStringList{"mcp"},
                                                   McpClient::withHome(home.path()));
            EXPECT_TRUE(m_client->started());
        }
        return *m_client;
    }

    QString banks() const { return home.file("banks"); }
    // Everything in the banks folder, hidden files included.
    QStringList bankEntries() const {
        // Sorted by name and including hidden and system entries, so a temporary file left behind
        // by a write shows up in comparisons.
        return QDir(banks()).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Declared before m_client, so it is destroyed after it: the server is shut down before its
    // home folder is removed.
    test::TempHome home;

private:
    std::unique_ptr<McpClient> m_client;
};

} // namespace

// --help lists mcp on standard error. Extra arguments exit with code 2 and leave standard output
// empty.
TEST(McpCommand, IsListedByHelpAndTakesNoArguments) {
    QProcess help;
    help.start(kExecutable, {"--help"});
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_TRUE(help.readAllStandardError().contains("\n  quillet mcp "));

    QProcess extra;
    extra.start(kExecutable, {"mcp", "--port", "8080"});
    ASSERT_TRUE(extra.waitForFinished(30000));
    EXPECT_EQ(extra.exitCode(), 2);
    EXPECT_TRUE(extra.readAllStandardOutput().isEmpty()); // stdout carries only the protocol
}

// Each row sends another initialize to the same server, so a repeated handshake is answered too. A
// known revision is echoed back, and an unknown or empty one gets the newest the server offers.
TEST_F(Mcp, InitializeAgreesOnTheClientsVersionWhenItIsSupportedElseOffersTheNewest) {
    const struct {
        const char* requested;
        const char* agreed;
    } cases[] = {
        {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
        {"2024-11-05", "2024-11-05"}, {"2099-01-01", "2025-11-25"}, {"", "2025-11-25"},
    };
    for (const auto& c : cases) {
        const QJsonObject reply = client().request(
            "initialize", {{"protocolVersion", c.requested},
                           {"capabilities", QJsonObject{}},
                           {"clientInfo", QJsonObject{{"name", "test"}, {"version", "1"}}}});
        // The reply must carry the id this client just sent, which is how replies are matched to
        // requests.
        EXPECT_EQ(reply.value("id").toInt(), client().lastID());
        const QJsonObject result = reply.value("result").toObject();
        EXPECT_EQ(result.value("protocolVersion").toString(), c.agreed) << c.requested;
        EXPECT_TRUE(result.value("capabilities").toObject().contains("tools"));
        EXPECT_EQ(result.value("serverInfo").toObject().value("name").toString(), "quillet");
    }
    // A version that is not a string is a malformed request, not a version to negotiate.
    EXPECT_EQ(client()
                  .request("initialize", {{"protocolVersion", 20251125}})
                  .value("error")
                  .toObject()
                  .value("code")
                  .toInt(),
              -32602);
}

// Neither notification has an id. An unknown one is dropped as silently as a known one, which the
// ping reply being the very next line proves.
TEST_F(Mcp, NotificationsAreTakenSilentlyAndToolsListDescribesEveryTool) {
    client().sendLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    client().sendLine(R"({"jsonrpc":"2.0","method":"no/such/notification","params":{}})");
    // The next line out answers the ping: the notifications got no reply.
    EXPECT_EQ(client().request("ping").value("result").toObject(), QJsonObject{});

    const QJsonArray tools =
        client().request("tools/list").value("result").toObject().value("tools").toArray();
    QStringList names;
    // Each tool needs a description and an object input schema. Names are then compared in order,
    // so a reorder fails this test.
    for (const QJsonValue& tool : tools) {
        const QJsonObject t = tool.toObject();
        names << t.value("name").toString();
        EXPECT_FALSE(t.value("description").toString().isEmpty()) << names.last().toStdString();
        EXPECT_EQ(t.value("inputSchema").toObject().value("type").toString(), "object");
    }
    EXPECT_EQ(names, (QStringList{"list_interviews", "get_bank", "push_bank", "delete_bank",
                                  "lint_bank", "drill_list", "missed_wordings"}));
    // Index 2 is push_bank, by the order checked just above.
    const QJsonObject pushSchema = tools.at(2).toObject().value("inputSchema").toObject();
    EXPECT_EQ(pushSchema.value("required").toArray(), (QJsonArray{"slug", "answers"}));
}

// An in-process SessionViewModel watches the same banks folder the server writes, so a push over
// the protocol must reach a running program with no restart.
TEST_F(Mcp, APushAppearsInTheFolderAndInARunningControllerAtOnce) {
    EventLoopScheduler scheduler;
    test::FakePreferences preferences;
    // The log's clock is the scheduler's, so logged times follow the test's scheduler.
    SessionLog log(home.file("logs"), [&] { return scheduler.now(); });
    SessionViewModel controller(std::nullopt, &log, banks(),
                                SessionServices{.scheduler = &scheduler,
                                                .preferences = &preferences,
                                                .bankSources = {home.file("bank.json"), {}}});
    // The folder starts empty, so the single interview seen later can only be the pushed one.
    ASSERT_TRUE(controller.interviews().isEmpty());

    // One short key: pushed, and its warning returned.
    QJsonArray answers = cleanAnswers(3);
    // Card 0's beats are replaced by one with a three-letter key. That key is the only lint
    // warning the push should report.
    QJsonObject first = answers.at(0).toObject();
    first.insert("beats", QJsonArray{QJsonObject{{"text", "SQL"}, {"keys", QJsonArray{"sql"}}}});
    answers.replace(0, first);
    // What a writer killed mid-write left: removed once stale, kept while it may be at work.
    for (const char* name : {"banks/.acme-onsite.json.Stale1", "banks/.acme-onsite.json.Fresh1"})
        test::writeFile(home.file(name), "{\"answ");
    // An hour-old modification time makes Stale1 stale. Fresh1 keeps the current time, so the
    // server must leave it alone.
    QFile stale(home.file("banks/.acme-onsite.json.Stale1"));
    ASSERT_TRUE(stale.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stale.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                  QFileDevice::FileModificationTime));
    stale.close();

    const QJsonObject result = client().callTool("push_bank", push("acme-onsite", answers, "Acme"));
    ASSERT_FALSE(result.value("isError").toBool()) << toolText(result).toStdString();
    // The watcher reports 0.25 s after the folder's last event: within 0.25 s plus that.
    QElapsedTimer sincePush;
    sincePush.start();
    const QJsonArray warnings =
        result.value("structuredContent").toObject().value("warnings").toArray();
    // Exactly one warning, because the clean cards raise none.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.at(0).toObject().value("answerID").toString(), "card-0");
    EXPECT_TRUE(warnings.at(0).toObject().value("message").toString().startsWith("Key “sql”"));

    // The stale temporary is gone and the fresh one remains beside the new file. The fresh one is
    // then removed by hand so the last listing in this test shows only the bank.
    EXPECT_EQ(bankEntries(), (QStringList{".acme-onsite.json.Fresh1", "acme-onsite.json"}));
    QFile::remove(home.file("banks/.acme-onsite.json.Fresh1"));
    // Read with the program's own decoder, so the file must be a valid bank and not just valid
    // JSON.
    const BankDecodeResult onDisk = readBankFile(home.file("banks/acme-onsite.json"));
    ASSERT_TRUE(onDisk.bank) << onDisk.error.toStdString();
    EXPECT_EQ(onDisk.bank->title, "Acme");
    EXPECT_EQ(onDisk.bank->answers.size(), 3);

    // The 500 ms bound is the watcher's 0.25 s delay plus an equal margin, counted from the moment
    // the push's reply arrived.
    ASSERT_EVENTUALLY_FOR(controller.interviews().size() == 1, 500);
    EXPECT_LE(sincePush.elapsed(), 500);
    EXPECT_EQ(controller.interviews().first().slug, "acme-onsite");
    EXPECT_EQ(controller.interviews().first().title, "Acme");

    // What get_bank reads back is what was pushed.
    const QJsonObject read = client().callTool("get_bank", {{"slug", "acme-onsite"}});
    // Compared with the array exactly as sent, short key included, so decoding and re-encoding
    // must keep every field.
    EXPECT_EQ(read.value("structuredContent").toObject().value("bank").toObject().value("answers"),
              answers);

    // A second push replaces the file whole, and the running controller follows.
    const QJsonObject again =
        client().callTool("push_bank", push("acme-onsite", cleanAnswers(5), "Acme final"));
    ASSERT_FALSE(again.value("isError").toBool()) << toolText(again).toStdString();
    // The changed title shows the controller reloaded the replaced file instead of keeping its
    // first read.
    ASSERT_EVENTUALLY(controller.interviews().first().title == "Acme final");
    EXPECT_EQ(controller.interviews().first().answerCount, 5);
    // Only the bank remains, so the replacement left no temporary behind.
    EXPECT_EQ(bankEntries(), QStringList{"acme-onsite.json"});
}

// Each row is refused by lint, whether its slug names the existing bank or a new one. After the
// loop, the existing file must be byte for byte unchanged and no other file may exist.
TEST_F(Mcp, APushWithLintErrorsIsRefusedAndWritesNothing) {
    const QByteArray existing =
        R"({"answers":[{"id":"old","question":"q","cues":["c"],"beats":[{"text":"t","keys":["kept"]}]}]})";
    test::writeFile(home.file("banks/acme.json"), existing);

    const struct {
        const char* slug;
        QJsonArray answers;
        const char* issue;
    } cases[] = {
        {"acme",
         QJsonArray{QJsonObject{{"id", "empty"},
                                {"question", "q"},
                                {"cues", QJsonArray{"c"}},
                                {"beats", QJsonArray{}}}},
         "error [empty] No beats — an empty card."},
        {"fresh", QJsonArray{}, "error [—] Bank is empty."},
        {"fresh",
         QJsonArray{QJsonObject{
             {"id", "mute"},
             {"question", "q"},
             {"cues", QJsonArray{"c"}},
             {"beats", QJsonArray{QJsonObject{{"text", "t"}, {"keys", QJsonArray{}}}}}}},
         "error [mute] Beat “t” has no keys — it can never tick."},
    };
    for (const auto& c : cases) {
        const QJsonObject result = client().callTool("push_bank", push(c.slug, c.answers));
        EXPECT_TRUE(result.value("isError").toBool()) << c.issue;
        EXPECT_TRUE(toolText(result).startsWith("refused, nothing was written"))
            << toolText(result).toStdString();
        // The issue is matched as a substring of the tool text, so its wording, including the dash
        // and curly quotes, must stay as the lint writes it.
        EXPECT_TRUE(toolText(result).contains(QString::fromUtf8(c.issue)))
            << toolText(result).toStdString();
    }
    EXPECT_EQ(bankEntries(), QStringList{"acme.json"});
    EXPECT_EQ(test::readFile(home.file("banks/acme.json")), existing);
}

// Rows run in order on one server. Protocol faults come back as JSON-RPC errors with the standard
// codes for parse error, invalid request, unknown method and invalid params. Faults in a tool's
// arguments come back as a tool result with isError set and a message naming the path to the bad
// value.
TEST_F(Mcp, BadInputIsAnsweredWithAnErrorAndTheServerKeepsServing) {
    // One clean card in compact form, spliced into raw lines where only one other argument is
    // wrong.
    const QByteArray goodAnswers = QJsonDocument(cleanAnswers(1)).toJson(QJsonDocument::Compact);
    const struct {
        // Sent as raw bytes, so a row can hold invalid UTF-8 or JSON that a QJsonObject could not
        // build.
        QByteArray line;
        int code;         // a JSON-RPC error, or 0 for a tool error
        const char* says; // part of the message
    } cases[] = {
        {"this is not json", -32700, "Parse error"},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"x\":\"\xff\xfe\"}}",
         -32700, "Parse error"},
        {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]", -32600, "batches"},
        {"\"a string\"", -32600, "JSON object"},
        {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", -32600, "jsonrpc"},
        {R"({"jsonrpc":"2.0","id":{"nested":1},"method":"ping"})", -32600, "\"id\""},
        {R"({"jsonrpc":"2.0","id":1})", -32600, "\"method\""},
        {R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})", -32601, "resources/list"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[1]})", -32602, "\"params\""},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})", -32602, "\"name\""},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"format_disk"}})",
         -32602, "unknown tool"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_bank","arguments":"acme"}})",
         -32602, "\"arguments\""},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"answers":)" +
             goodAnswers + "}}}",
         0, "\"slug\" is missing"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":7,"answers":)" +
             goodAnswers + "}}}",
         0, "\"slug\" must be a string, found a number"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"../../etc/passwd","answers":)" +
             goodAnswers + "}}}",
         0, "slug \"../../etc/passwd\" is not allowed"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"Acme","answers":)" +
             goodAnswers + "}}}",
         0, "is not allowed"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":")" +
             QByteArray(65, 'a') + R"(","answers":)" + goodAnswers + "}}}",
         0, "is not allowed"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"acme"}}})",
         0, "\"answers\" is missing"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"acme","answers":{}}}})",
         0, "answers: expected an array, found an object"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"acme","answers":[{"id":"a","question":"q","cues":["c",3],"beats":[]}]}}})",
         0, "answers[0].cues[1]: expected a string, found a number"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"acme","title":5,"answers":)" +
             goodAnswers + "}}}",
         0, "title: expected a string"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"acme","answer":[],"answers":)" +
             goodAnswers + "}}}",
         0, "unknown argument \"answer\""},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"lint_bank","arguments":{"answers":[{"id":"a"}]}}})",
         0, "answers[0]: \"question\" is missing"},
        // Inside answers and beats as at the top level: what the schema does not name is
        // refused with its place, not dropped.
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"acme","answers":[{"id":"a","question":"q","cues":["c"],"cue":["x"],"beats":[]}]}}})",
         0, "answers[0]: unknown key \"cue\""},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"lint_bank","arguments":{"answers":[{"id":"a","question":"q","cues":["c"],"beats":[{"text":"t","keys":["kept"],"weight":2}]}]}}})",
         0, "answers[0].beats[0]: unknown key \"weight\""},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"acme","answers":[{"id":"a","question":"q","cues":["c"],"beats":[{"text":"t","keys":"kept"}]}]}}})",
         0, "answers[0].beats[0].keys: expected an array, found a string"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"acme","answers":[{"id":"a","question":"q","cues":["c"],"beats":[7]}]}}})",
         0, "answers[0].beats[0]: expected an object, found a number"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"acme","title":null,"answers":)" +
             goodAnswers + "}}}",
         0, "title: expected a string, found null"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"acme","answers":[{"id":"","question":"q","cues":["c"],"beats":[]}]}}})",
         0, "answers[0].id: an answer needs a non-empty id"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"lint_bank","arguments":{"answers":[{"id":"a","question":"q","cues":["c"],"beats":[]},{"id":"a","question":"r","cues":["d"],"beats":[]}]}}})",
         0, "answers[1].id: \"a\" is already the id of an earlier answer"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_bank","arguments":{"slug":"nobody"}}})",
         0, "no interview \"nobody\""},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"delete_bank","arguments":{"slug":"nobody"}}})",
         0, "no interview \"nobody\""},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"delete_bank","arguments":{"slug":".."}}})",
         0, "is not allowed"},
    };
    for (const auto& c : cases) {
        client().sendLine(c.line);
        const QJsonObject reply = client().readReply();
        // An empty reply means no line arrived within the default wait, so the server stalled or
        // ended on that row, and the assertion stops the test there.
        ASSERT_FALSE(reply.isEmpty()) << "no reply to " << c.line.left(120).toStdString();
        QString message;
        // A nonzero code expects a protocol error. Zero expects a successful reply whose result
        // has isError set, with the message taken from its first text block.
        if (c.code != 0) {
            EXPECT_EQ(reply.value("error").toObject().value("code").toInt(), c.code)
                << c.line.left(120).toStdString();
            message = reply.value("error").toObject().value("message").toString();
        } else {
            const QJsonObject result = reply.value("result").toObject();
            EXPECT_TRUE(result.value("isError").toBool()) << c.line.left(120).toStdString();
            message = toolText(result);
        }
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says)))
            << message.toStdString() << " / expected: " << c.says;
    }
    // A ping after every bad row proves the server still reads and answers in step. The empty
    // folder shows that no row, including the path-like slugs, wrote a file.
    const QJsonObject pong = client().request("ping");
    EXPECT_EQ(pong.value("id").toInt(), client().lastID());
    EXPECT_TRUE(bankEntries().isEmpty()) << bankEntries().join(", ").toStdString();
}

// The line is over the server's 16 MiB message limit. The refusal must keep the string id
// "big-one", and the server must then still serve a ping and a normal push.
TEST_F(Mcp, AMessageOverTheSizeLimitIsRefusedForItsRequestAndServingGoesOn) {
    // A 20 MB bank: one card with a very long question.
    const QByteArray huge =
        R"({"jsonrpc":"2.0","id":"big-one","method":"tools/call","params":{"name":"push_bank","arguments":{"slug":"huge","answers":[{"id":"a","question":")" +
        QByteArray(20 * 1024 * 1024, 'x') +
        R"(","cues":["c"],"beats":[{"text":"t","keys":["keyed"]}]}]}}})";
    client().sendLine(huge);
    const QJsonObject reply = client().readReply();
    EXPECT_EQ(reply.value("id").toString(), "big-one");
    EXPECT_TRUE(reply.value("error").toObject().value("message").toString().contains("16 MiB"))
        << QJsonDocument(reply).toJson().toStdString();
    const QJsonObject pong = client().request("ping");
    EXPECT_EQ(pong.value("id").toInt(), client().lastID());
    EXPECT_FALSE(
        client().callTool("push_bank", push("small", cleanAnswers(2))).value("isError").toBool());
    // Only small.json exists: the refused push wrote nothing under "huge".
    EXPECT_EQ(bankEntries(), QStringList{"small.json"});
}

// Seeds preferences naming an active interview, a default bank.json, and a log holding the same
// session lines twice. It then checks list_interviews, drill_list, get_bank without a slug, and
// delete_bank against them.
TEST_F(Mcp, ToolsAnswerAsTheProgramWould) {
    test::writeFile(home.file("preferences.json"), R"({"activeInterview":"acme"})");
    test::writeFile(
        home.file("bank.json"),
        R"({"title":"Mine","answers":[{"id":"own","question":"q","cues":["c"],"beats":[{"text":"t","keys":["owned"]}]}]})");
    // Two runs of the card "why", each saying only its first beat.
    const QByteArray run =
        R"({"answer":"why","kind":"card","ts":"2026-03-01T10:00:00Z","via":"cue"})"
        "\n"
        R"({"answer":"why","kind":"line","newlyCovered":[0],"text":"mission","ts":"2026-03-01T10:00:05Z","who":"me"})"
        "\n";
    // run + run gives two openings of the card "why", each followed by a line covering only beat
    // 0, so beat 1 is missed on both attempts.
    test::writeFile(home.file("logs/session-20260301-100000.jsonl"), run + run);

    const QJsonArray why{QJsonObject{
        {"id", "why"},
        {"question", "Why us?"},
        {"cues", QJsonArray{"why us"}},
        {"beats",
         QJsonArray{QJsonObject{{"text", "Mission"}, {"keys", QJsonArray{"mission"}}},
                    QJsonObject{{"text", "The product"}, {"keys", QJsonArray{"product"}}}}}}};
    // Pushing this bank makes the preference's active interview name a real bank.
    ASSERT_FALSE(
        client().callTool("push_bank", push("acme", why, "Acme")).value("isError").toBool());

    const QJsonObject listed =
        client().callTool("list_interviews").value("structuredContent").toObject();
    EXPECT_EQ(listed.value("active").toString(), "acme");
    const QJsonObject profile = listed.value("interviews").toArray().at(0).toObject();
    EXPECT_EQ(profile.value("slug").toString(), "acme");
    EXPECT_EQ(profile.value("title").toString(), "Acme");
    EXPECT_EQ(profile.value("answerCount").toInt(), 1);

    // The drill list counts over the logs with the active interview's bank.
    const QJsonObject drill = client().callTool("drill_list").value("structuredContent").toObject();
    // drops lists only the beat never covered, with 2 misses out of 2 attempts. Beat 0, covered
    // each time, is absent.
    EXPECT_EQ(drill.value("bank").toString(), "acme");
    EXPECT_EQ(drill.value("drops").toArray(), (QJsonArray{QJsonObject{{"answerID", "why"},
                                                                      {"question", "Why us?"},
                                                                      {"beatIndex", 1},
                                                                      {"beatText", "The product"},
                                                                      {"misses", 2},
                                                                      {"attempts", 2}}}));

    // Without a slug, get_bank reads the default bank: the user's bank.json.
    const QJsonObject fallback =
        client().callTool("get_bank").value("structuredContent").toObject();
    EXPECT_TRUE(fallback.value("source").toString().startsWith("bank.json, edited "));
    EXPECT_EQ(fallback.value("bank").toObject().value("title").toString(), "Mine");

    // wasActive reports that the deleted bank was the one the preferences named. Afterwards,
    // active is null, so a preference naming a missing bank is not reported as active.
    const QJsonObject deleted = client().callTool("delete_bank", {{"slug", "acme"}});
    EXPECT_TRUE(deleted.value("structuredContent").toObject().value("wasActive").toBool());
    EXPECT_TRUE(bankEntries().isEmpty());
    const QJsonObject after =
        client().callTool("list_interviews").value("structuredContent").toObject();
    EXPECT_TRUE(after.value("interviews").toArray().isEmpty());
    EXPECT_TRUE(after.value("active").isNull());
}

// Lines answered by a pick by hand, per logged session, newest first; a card that came up for a
// close wording counts in the drill list like any other.
TEST_F(Mcp, MissedWordingsListsEachSessionsLinesWithTheAnswerPicked) {
    // A manual pick followed by its missed line: it is listed, with a suggested cue drawn from the
    // words of that line.
    test::writeFile(
        home.file("logs/session-20260301-100000.jsonl"),
        R"({"kind":"line","text":"So what compensation are you hoping for?","ts":"2026-03-01T10:00:00Z","who":"them"})"
        "\n"
        R"({"answer":"salary","kind":"card","ts":"2026-03-01T10:00:09Z","via":"manual"})"
        "\n"
        R"({"answer":"salary","kind":"missed","text":"So what compensation are you hoping for?","ts":"2026-03-01T10:00:09Z","who":"them"})"
        "\n");
    // A card that came up for a close wording has no missed line, so this session is not listed at
    // all.
    test::writeFile(
        home.file("logs/session-20260302-090000.jsonl"),
        R"({"answer":"deadline","kind":"card","ts":"2026-03-02T09:00:00Z","via":"close"})"
        "\n");
    test::writeFile(
        home.file("logs/session-20260303-090000.jsonl"),
        R"({"answer":"x","kind":"missed","ts":"2026-03-03T09:00:00Z"})" // no text: not listed
        "\n");

    const QJsonObject result = client().callTool("missed_wordings");
    ASSERT_FALSE(result.value("isError").toBool()) << toolText(result).toStdString();
    // start is the session's first logged time, and when is the missed line's own time.
    EXPECT_EQ(result.value("structuredContent").toObject().value("interviews").toArray(),
              (QJsonArray{QJsonObject{
                  {"session", "session-20260301-100000"},
                  {"start", "2026-03-01T10:00:00Z"},
                  {"missed",
                   QJsonArray{QJsonObject{{"answer", "salary"},
                                          {"line", "So what compensation are you hoping for?"},
                                          {"when", "2026-03-01T10:00:09Z"},
                                          {"suggested_cue", "compensation are you hoping"}}}}}}));
    // missed_wordings takes no slug, so passing one is an argument error.
    EXPECT_TRUE(client().callTool("missed_wordings", {{"slug", "x"}}).value("isError").toBool());
}

// A FIFO under a file's name, with no writer, would block a plain open for ever: the server
// takes it for no file at all and keeps answering.
TEST_F(Mcp, AFifoUnderAFilesNameIsPassedOverNotAwaited) {
    // Both FIFOs exist before the server starts, so its very first read of the preferences already
    // meets one.
    QDir().mkpath(banks());
    for (const QString& fifo : {home.file("preferences.json"), home.file("banks/stuck.json")})
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_FALSE(
        client().callTool("push_bank", push("acme", cleanAnswers(1))).value("isError").toBool());

    // Both read the preferences for the active interview.
    const QJsonObject listed = client().callTool("list_interviews");
    ASSERT_FALSE(listed.isEmpty()) << "no answer: the server waits on a FIFO";
    const QJsonObject content = listed.value("structuredContent").toObject();
    EXPECT_EQ(content.value("interviews").toArray().size(), 1);
    // A FIFO in place of the preferences reads as no preferences, so no interview is active.
    EXPECT_TRUE(content.value("active").isNull());
    const QJsonObject drill = client().callTool("drill_list").value("structuredContent").toObject();
    EXPECT_TRUE(drill.value("drops").isArray());
    // With no active interview, the drill list is not counted against the pushed bank.
    EXPECT_NE(drill.value("bank").toString(), "acme") << "no interview is active";

    // stuck.json is a FIFO and not a bank, so both tools answer as for a slug with no file, and
    // delete_bank must not remove it.
    for (const char* tool : {"get_bank", "delete_bank"}) {
        const QJsonObject result = client().callTool(tool, {{"slug", "stuck"}});
        ASSERT_FALSE(result.isEmpty()) << tool;
        EXPECT_TRUE(result.value("isError").toBool()) << tool;
        EXPECT_TRUE(toolText(result).startsWith("no interview \"stuck\"")) << tool;
    }
    // Neither FIFO was opened for writing, replaced or removed.
    for (const QString& fifo : {home.file("preferences.json"), home.file("banks/stuck.json")}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was: " << fifo.toStdString();
    }
}

// The write fails for real: a read-only banks folder, or one on a full file system. Both are
// made in a private mount namespace around the server (the tests run as root).
TEST_F(Mcp, AFailedWriteLeavesThePreviousBankAndNoPartialFile) {
    {
        // A tmpfs mount inside a new mount namespace works only where the process may make one;
        // otherwise the test is skipped.
        QTemporaryDir probe;
        QProcess check;
        // sh -c takes the argument after the script as $0, so the probe path reaches the mount
        // with no quoting inside the script.
        check.start("unshare", {"-m", "sh", "-c", "mount -t tmpfs tmpfs \"$0\"", probe.path()});
        if (!check.waitForFinished(10000) || check.exitStatus() != QProcess::NormalExit ||
            check.exitCode() != 0)
            GTEST_SKIP() << "no private mount namespace here (needs root and unshare)";
    }
    const QByteArray small =
        QJsonDocument(QJsonObject{{"title", "Small"}, {"answers", cleanAnswers(1)}}).toJson();
    const struct {
        const char* name;
        const char* mount; // run in the namespace before the server, on $B, the banks folder
        const char* says;
    } cases[] = {
        {"read-only", "mount --bind \"$B\" \"$B\" && mount -o remount,bind,ro \"$B\"",
         "Read-only file system"},
        {"full disk", "mount -t tmpfs -o size=16k tmpfs \"$B\" && cp \"$0\" \"$B/acme.json\"",
         "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome caseHome;
        // Each case has its own home, so its mount covers a banks folder that no other case uses.
        const QString banks = caseHome.file("banks");
        test::writeFile(banks + "/acme.json", small);
        // seed.json lies outside banks and is passed as $0, so the full-disk case can copy the
        // previous bank onto its fresh tmpfs. 16k leaves too little room for 300 cards.
        test::writeFile(caseHome.file("seed.json"), small);
        // The listing at the end is taken inside the namespace, where the mount is.
        const QString script =
            QString::fromUtf8(c.mount) +
            " && \"$Q\" mcp; echo '--- banks'; ls -A \"$B\"; cat \"$B/acme.json\"";
        QProcessEnvironment env = McpClient::withHome(caseHome.path());
        env.insert("B", banks);
        env.insert("Q", kExecutable);
        McpClient server("unshare", {"-m", "sh", "-c", script, caseHome.file("seed.json")}, env);
        ASSERT_TRUE(server.started());

        // 300 clean cards are far larger than the seed bank, so the full-disk write cannot fit.
        const QJsonObject result =
            server.callTool("push_bank", push("acme", cleanAnswers(300), "Big"));
        EXPECT_TRUE(result.value("isError").toBool());
        EXPECT_TRUE(toolText(result).contains(c.says)) << toolText(result).toStdString();
        EXPECT_TRUE(toolText(result).contains("the previous version, if any, is unchanged"));
        // A push to a new slug fails too, so neither replacing nor creating gets through, yet the
        // server still answers the ping.
        const QJsonObject fresh = server.callTool("push_bank", push("other", cleanAnswers(300)));
        EXPECT_TRUE(fresh.value("isError").toBool());
        const QJsonObject pong = server.request("ping");
        EXPECT_EQ(pong.value("id").toInt(), server.lastID());

        // Closing the input ends the server, which lets the shell go on to print the listing.
        server.process().closeWriteChannel();
        ASSERT_TRUE(server.process().waitForFinished(30000));
        const QString rest = QString::fromUtf8(server.process().readAllStandardOutput());
        // Everything after the marker is taken. The listing must hold only acme.json, so no
        // temporary was left, and its contents must equal the seed byte for byte.
        const QString listing = rest.section("--- banks\n", 1);
        EXPECT_TRUE(listing.startsWith("acme.json\n{")) << rest.toStdString();
        EXPECT_EQ(listing.section('\n', 1).toUtf8(), small);
    }
}

// The refusal of an oversized message must reach the request that sent it wherever its "id"
// stands: the official TypeScript SDK writes "id" last, after megabytes of params. Where the
// message shows no id, the reply takes the form the negotiated revision allows; never a null
// id, which the SDKs reject.
TEST_F(Mcp, AnOversizedMessageIsRefusedForItsIdWhereverItStands) {
    // 17 MiB of params with an "id" inside a beat. The server must find the message's own
    // top-level id and not the first "id" in the bytes.
    const QByteArray params =
        R"("params":{"name":"push_bank","arguments":{"slug":"huge","answers":[{"id":"a","question":")" +
        QByteArray(17 * 1024 * 1024, 'x') +
        R"(","cues":["c"],"beats":[{"text":"t","keys":["keyed"],"id":"not-this-one"}]}]}})";
    const struct {
        const char* revision;
        QByteArray line;
        QJsonValue id; // undefined: the message has none
    } cases[] = {
        {"2025-06-18", R"({"jsonrpc":"2.0","method":"tools/call",)" + params + R"(,"id":42})",
         QJsonValue(42)},
        {"2025-11-25",
         R"({"method":"tools/call","jsonrpc":"2.0",)" + params + R"(, "id" : "last"})",
         QJsonValue("last")},
        {"2024-11-05", R"({"jsonrpc":"2.0","method":"tools/call",)" + params + "}",
         QJsonValue(QJsonValue::Undefined)},
        {"2025-11-25", R"({"jsonrpc":"2.0","method":"tools/call",)" + params + "}",
         QJsonValue(QJsonValue::Undefined)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revision);
        // Each case starts its own server, so one handshake fixes one revision.
        McpClient sdk(kExecutable, {"mcp"}, McpClient::withHome(home.path()));
        ASSERT_TRUE(sdk.started());
        // The agreed revision decides how the server replies to a refusal that has no id.
        ASSERT_EQ(sdk.request("initialize", {{"protocolVersion", c.revision}})
                      .value("result")
                      .toObject()
                      .value("protocolVersion")
                      .toString(),
                  c.revision);
        sdk.sendLine(c.line);
        // A refusal is answered when the message has an id, or when the revision is the newest,
        // which allows errors without one. Revision strings compare in the order they sort as
        // text.
        const bool answered = !c.id.isUndefined() || QLatin1String(c.revision) >= "2025-11-25";
        if (answered) {
            const QJsonObject reply = sdk.readReply();
            // A missing id reads as undefined, which equals the expected value when the message
            // had none, so the reply must then lack an id key.
            EXPECT_EQ(reply.value("id"), c.id) << QJsonDocument(reply).toJson().toStdString();
            EXPECT_EQ(reply.value("error").toObject().value("code").toInt(), -32600);
            EXPECT_TRUE(
                reply.value("error").toObject().value("message").toString().contains("16 MiB"));
        }
        // Unanswered or not, the next request gets the next line.
        const QJsonObject pong = sdk.request("ping");
        EXPECT_EQ(pong.value("id").toInt(), sdk.lastID())
            << QJsonDocument(pong).toJson().toStdString();
        EXPECT_TRUE(pong.contains("result"));
        sdk.process().closeWriteChannel();
        sdk.process().waitForFinished(30000);
        const QByteArray errors = sdk.process().readAllStandardError();
        // Where no reply can be sent, the refusal is reported on standard error instead, and only
        // then.
        EXPECT_EQ(errors.contains("Message too large"), !answered) << errors.toStdString();
    }
    // None of the oversized pushes wrote a bank.
    EXPECT_TRUE(bankEntries().isEmpty());
}

// Errors for messages without a usable id, by revision: from 2025-11-25 on (and before the
// handshake) without "id"; before it, no response at all, as no response may lack an id.
TEST_F(Mcp, RepliesCarryTheIdAsSentEvenWhenTheMessageDoesNotDecode) {
    // An old revision, where an error without an id goes unanswered: the id read from the raw
    // bytes is the only way the client hears of its fault.
    client().request("initialize", {{"protocolVersion", "2025-06-18"}});
    const struct {
        QByteArray line;
        // The id's exact bytes as written. The raw reply line is searched, because a parsed id
        // could round beyond a double's exact range or lose its text form.
        QByteArray idAsSent;
        // Whether an error or a result must come back. The 30-digit id is on a valid ping, so it
        // gets a result with that id copied as written.
        const char* kind;
    } cases[] = {
        {"{\"jsonrpc\":\"2.0\",\"id\":\"req-7\",\"method\":\"ping\",\"params\":{\"x\":\"\xff\"}}",
         R"("id":"req-7")", "\"error\""},
        {"{\"params\":{\"x\":\"\xc3\x28\"},\"id\":42,\"method\":\"ping\",\"jsonrpc\":\"2.0\"}",
         R"("id":42)", "\"error\""},
        {R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"})",
         R"("id":123456789012345678901234567890)", "\"result\""},
        {R"({"jsonrpc":"2.0","id":-9007199254740993,"method":"nope"})", R"("id":-9007199254740993)",
         "\"error\""},
        {"{\"jsonrpc\":\"2.0\",\"id\":9007199254740993,\"method\":\"ping\",\"x\":\"\xff\"}",
         R"("id":9007199254740993)", "\"error\""},
    };
    for (const auto& c : cases) {
        client().sendLine(c.line);
        // Read raw, not parsed, for the same reason as idAsSent.
        const QByteArray reply = client().readLine();
        ASSERT_FALSE(reply.isEmpty()) << "no reply to " << c.line.toStdString();
        EXPECT_TRUE(reply.contains(c.idAsSent)) << reply.toStdString();
        EXPECT_TRUE(reply.contains(c.kind)) << reply.toStdString();
    }
    const QJsonObject pong = client().request("ping");
    EXPECT_EQ(pong.value("id").toInt(), client().lastID());
}

// Before any handshake or under the newest revision, an unparsable line, a null id and a batch
// each get an error with no id key. Under older revisions they go unanswered.
TEST_F(Mcp, AnErrorWithoutAnIdTakesTheFormItsRevisionAllows) {
    for (const char* revision : {"", "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"}) {
        SCOPED_TRACE(revision);
        McpClient sdk(kExecutable, {"mcp"}, McpClient::withHome(home.path()));
        ASSERT_TRUE(sdk.started());
        // The empty first entry sends no initialize at all, so it tests the server's state before
        // the handshake.
        if (*revision)
            sdk.request("initialize", {{"protocolVersion", revision}});
        const bool answered = !*revision || QLatin1String(revision) >= "2025-11-25";
        for (const QByteArray& line :
             {QByteArray("this is not json"),
              QByteArray(R"({"jsonrpc":"2.0","id":null,"method":"ping"})"),
              QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])")}) {
            sdk.sendLine(line);
            if (!answered)
                continue;
            const QJsonObject reply = sdk.readReply();
            EXPECT_TRUE(reply.contains("error")) << line.toStdString();
            EXPECT_FALSE(reply.contains("id")) << QJsonDocument(reply).toJson().toStdString();
        }
        // The ping's own id shows that no unanswered line left a stray reply in the stream.
        const QJsonObject pong = sdk.request("ping");
        EXPECT_EQ(pong.value("id").toInt(), sdk.lastID())
            << QJsonDocument(pong).toJson().toStdString();
    }
}

// The listing holds only what get_bank, push_bank and delete_bank can address, and says why
// each other file in the folder is left out.
TEST_F(Mcp, TheListingHoldsOnlyAddressableBanksAndSaysWhyOthersAreSkipped) {
    const QByteArray bank = QJsonDocument(QJsonObject{{"answers", cleanAnswers(1)}}).toJson();
    const struct {
        const char* file;
        QByteArray contents;
        const char* skippedBecause; // nullptr: listed
    } cases[] = {
        {"acme-onsite.json", bank, nullptr},
        {"Acme Onsite.json", bank, "not a slug"},
        {"a.b.json", bank, "not a slug"},
        {".hidden.json", bank, "not a slug"},
        {"broken.json", "{\"answers\": 3}", "not usable as a bank"},
        {"notes.txt", "not a bank", nullptr},
    };
    // All the files are written before the first tool call starts the server.
    for (const auto& c : cases)
        test::writeFile(QDir(banks()).filePath(c.file), c.contents);
    const QJsonObject listed =
        client().callTool("list_interviews").value("structuredContent").toObject();
    QStringList slugs;
    for (const QJsonValue& interview : listed.value("interviews").toArray())
        slugs << interview.toObject().value("slug").toString();
    // Only the file with a slug name and contents that decode is listed. notes.txt is neither
    // listed nor reported as skipped.
    EXPECT_EQ(slugs, QStringList{"acme-onsite"});
    // Every listed slug must also be readable by get_bank.
    for (const QString& slug : slugs)
        EXPECT_FALSE(client().callTool("get_bank", {{"slug", slug}}).value("isError").toBool());
    QMap<QString, QString> skipped;
    for (const QJsonValue& entry : listed.value("skipped").toArray())
        skipped.insert(entry.toObject().value("file").toString(),
                       entry.toObject().value("reason").toString());
    for (const auto& c : cases) {
        if (!c.skippedBecause) {
            EXPECT_FALSE(skipped.contains(c.file)) << c.file;
            continue;
        }
        ASSERT_TRUE(skipped.contains(c.file)) << c.file;
        EXPECT_TRUE(skipped.value(c.file).contains(c.skippedBecause))
            << c.file << ": " << skipped.value(c.file).toStdString();
    }
}

// A link in the banks folder is written through only to a bank inside it; a banks folder that
// is a broken link is named as such.
TEST_F(Mcp, APushNeverWritesThroughALinkOutOfTheBanksFolder) {
    // escape.json links outside the folder and device.json links to /dev/null. A push to either
    // must be refused, leaving the link as it is.
    QDir().mkpath(banks());
    const QString outside = home.file("outside.json");
    test::writeFile(outside, "mine");
    ASSERT_TRUE(QFile::link(outside, banks() + "/escape.json"));
    ASSERT_TRUE(QFile::link("/dev/null", banks() + "/device.json"));
    for (const char* slug : {"escape", "device"}) {
        const QJsonObject result = client().callTool("push_bank", push(slug, cleanAnswers(1)));
        EXPECT_TRUE(result.value("isError").toBool()) << slug;
        EXPECT_TRUE(toolText(result).contains("left as it is")) << toolText(result).toStdString();
    }
    // The outside file's contents, and /dev/null still being a character device, show nothing was
    // written through the links or replaced them.
    EXPECT_EQ(test::readFile(outside), "mine");
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    // A second home whose banks entry is a link to nothing, served by its own server.
    test::TempHome dangling;
    ASSERT_TRUE(QFile::link(dangling.file("gone"), dangling.file("banks")));
    McpClient other(kExecutable, {"mcp"}, McpClient::withHome(dangling.path()));
    ASSERT_TRUE(other.started());
    const QJsonObject result = other.callTool("push_bank", push("acme", cleanAnswers(1)));
    EXPECT_TRUE(result.value("isError").toBool());
    EXPECT_TRUE(toolText(result).contains("is a link to " + dangling.file("gone") +
                                          ", which does not exist"))
        << toolText(result).toStdString();
}

// What a message may carry always fits the bank file: files are written compact.
TEST_F(Mcp, APushWithinTheMessageLimitFitsTheFileLimit) {
    // Deeply nested short strings: indented, this bank would take well over 16 MiB.
    QJsonArray answers;
    // 42 cards of 12000 keys each, 504000 in all, every key zero-padded so no key is a prefix of
    // another.
    for (int i = 0; i < 42; ++i) {
        QJsonArray keys;
        for (int k = 0; k < 12000; ++k) // none a prefix of another, none very short
            keys.append(
                QStringLiteral("c%1k%2").arg(i, 2, 10, QChar('0')).arg(k, 5, 10, QChar('0')));
        answers.append(
            QJsonObject{{"id", QStringLiteral("card-%1").arg(i)},
                        {"question", QStringLiteral("Question %1?").arg(i)},
                        {"cues", QJsonArray{QStringLiteral("cue phrase %1").arg(i)}},
                        {"beats", QJsonArray{QJsonObject{{"text", "t"}, {"keys", keys}}}}});
    }
    const QByteArray compact = QJsonDocument(answers).toJson(QJsonDocument::Compact);
    // These two checks set up the case. Compact, the answers fit under the 16 MiB limit with room
    // for the envelope; indented, the bank exceeds it, so only a compact write of the file can
    // fit.
    ASSERT_LT(compact.size(), 16 * 1024 * 1024 - 4096);
    ASSERT_GT(QJsonDocument(QJsonObject{{"answers", answers}}).toJson().size(), 16 * 1024 * 1024);
    // The request is sent compact, so the message itself stays under the limit.
    client().sendLine(
        QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                  {"id", "wide"},
                                  {"method", "tools/call"},
                                  {"params", QJsonObject{{"name", "push_bank"},
                                                         {"arguments", push("wide", answers)}}}})
            .toJson(QJsonDocument::Compact));
    // Half a million keys take a while to check under the sanitizers.
    const QJsonObject reply = client().readReply(240000);
    ASSERT_EQ(reply.value("id").toString(), "wide") << "no reply";
    const QJsonObject result = reply.value("result").toObject();
    EXPECT_FALSE(result.value("isError").toBool()) << toolText(result).left(300).toStdString();
    ASSERT_TRUE(QFileInfo::exists(banks() + "/wide.json"));
    // The written file must stay within the same 16 MiB, which an indented write would exceed.
    EXPECT_LE(QFileInfo(banks() + "/wide.json").size(), 16 * 1024 * 1024);
}
