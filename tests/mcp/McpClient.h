#pragma once

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace quillet::test {

// Talks to an MCP server process over its standard input and output, one JSON line each way,
// as an assistant's client does.
class McpClient {
public:
    // Starts `program` with `arguments` and the environment `env`.
    McpClient(const QString& program, const QStringList& arguments,
              const QProcessEnvironment& env = withHome({})) {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, arguments);
    }
    ~McpClient() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    // This process's environment, with QUILLET_HOME set to `home` when given.
    static QProcessEnvironment withHome(const QString& home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!home.isEmpty())
            env.insert("QUILLET_HOME", home);
        return env;
    }

    bool started() { return m_process.waitForStarted(10000); }
    QProcess& process() { return m_process; }

    void sendLine(const QByteArray& line) { m_process.write(line + '\n'); }

    // The next line the server writes, parsed; an empty object when none came in time.
    QJsonObject readReply(int milliseconds = 30000) {
        return QJsonDocument::fromJson(readLine(milliseconds)).object();
    }
    // The same, as the server wrote it; empty when none came in time.
    QByteArray readLine(int milliseconds = 30000) {
        QDeadlineTimer deadline(milliseconds);
        while (!m_process.canReadLine()) {
            // False on timeout and when the server has ended.
            if (deadline.hasExpired() ||
                !m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                if (!m_process.canReadLine())
                    return {};
        }
        return m_process.readLine();
    }

    // Sends a request with the next id and returns its reply.
    QJsonObject request(const QString& method, const QJsonObject& params = {}) {
        QJsonObject message{{"jsonrpc", "2.0"}, {"id", ++m_lastID}, {"method", method}};
        if (!params.isEmpty())
            message.insert("params", params);
        sendLine(QJsonDocument(message).toJson(QJsonDocument::Compact));
        return readReply();
    }

    // The result of a tools/call: structuredContent on success, and the text and isError.
    QJsonObject callTool(const QString& name, const QJsonObject& arguments = {}) {
        return request("tools/call", {{"name", name}, {"arguments", arguments}})
            .value("result")
            .toObject();
    }

    int lastID() const { return m_lastID; }

private:
    QProcess m_process;
    int m_lastID = 0;
};

// The text of a tool result's first content block.
inline QString toolText(const QJsonObject& result) {
    return result.value("content").toArray().at(0).toObject().value("text").toString();
}

} // namespace quillet::test
