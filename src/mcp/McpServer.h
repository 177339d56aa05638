#pragma once

#include "mcp/BankTools.h"

#include <QByteArray>
#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace quillet {

// The Model Context Protocol over JSON-RPC 2.0, one message at a time: the initialize
// handshake, ping, tools/list and tools/call on the bank tools. Notifications are taken and
// ignored. Every malformed message gets an error reply with the protocol's code; a tool that
// fails answers with an error result (isError), so the assistant reads why and can correct
// itself. Nothing a client sends ends the server.
class McpServer {
public:
    // The largest message read whole. A bank file is at most 16 MiB (what the program reads),
    // so a push larger than that could never give a usable bank.
    static constexpr qsizetype kMaxMessageBytes = 16 * 1024 * 1024;

    // JSON-RPC 2.0 error codes.
    enum ErrorCode {
        parseError = -32700,
        invalidRequest = -32600,
        methodNotFound = -32601,
        invalidParams = -32602,
        internalError = -32603,
    };

    explicit McpServer(BankTools tools = BankTools());

    // The protocol revisions this server speaks, newest first. A client asking for one of them
    // gets it; any other request is answered with the newest, for the client to accept or not.
    static const QStringList& protocolVersions();

    // The reply to one message (a line without its line feed), compact and without a line
    // feed; nothing for a notification or a response.
    std::optional<QByteArray> handle(const QByteArray& message) const;

    // The reply to a message longer than kMaxMessageBytes, of which `head` is the beginning:
    // an error naming the limit, for the request's id when the head shows it.
    static QByteArray oversized(const QByteArray& head);

    static QByteArray error(const QJsonValue& id, ErrorCode code, const QString& message);

private:
    QJsonObject initialize(const QJsonObject& params, QString& error) const;
    QJsonObject callTool(const QJsonObject& params, QString& error) const;

    BankTools m_tools;
};

} // namespace quillet
