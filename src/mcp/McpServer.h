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
//
// An error for a message whose id cannot be told is sent as the negotiated revision allows:
// from 2025-11-25 on (and before any handshake, where the newest is offered) without an id;
// the earlier revisions require an id of every response, so there the failure is only written
// to standard error, as a client's SDK would reject a response without one (or with a null id).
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
    // feed; nothing for a notification, a response, or an error that the revision gives no
    // form without an id. A successful initialize fixes the revision.
    std::optional<QByteArray> handle(const QByteArray& message);

    // A reply carries its request's integer id digit for digit: an id past 2^53 read as a
    // double would otherwise come back rounded, and match no request of the client's.
    static void echoIdAsSent(QByteArray& reply, const QJsonValue& id, const QByteArray& rawId);

    // The reply to a message longer than kMaxMessageBytes whose top-level id is `id` (a
    // string or a number; undefined when the message showed none): an error naming the limit.
    std::optional<QByteArray> oversized(const QJsonValue& id) const;

    static QByteArray error(const QJsonValue& id, ErrorCode code, const QString& message);

    // The revision the handshake settled on; empty before it.
    const QString& revision() const { return m_revision; }

private:
    std::optional<QByteArray> answer(const QByteArray& message, const QJsonValue& rawId);
    QJsonObject initialize(const QJsonObject& params, QString& error) const;
    QJsonObject callTool(const QJsonObject& params, QString& error) const;
    // An error for a message without a usable id, as the revision allows one.
    std::optional<QByteArray> errorWithoutId(ErrorCode code, const QString& message) const;

    BankTools m_tools;
    QString m_revision;
};

} // namespace quillet
