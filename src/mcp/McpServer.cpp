/*
 * Answers MCP JSON-RPC messages one at a time and hands tool calls to BankTools. handle reads the
 * top-level id straight from the bytes with TopLevelId, then answer parses and checks the message,
 * dispatches on the method and builds a compact reply, and echoIdAsSent restores an integer id to
 * the digits the client wrote. A successful initialize stores the agreed revision in m_revision,
 * which later decides whether an error with no id is sent or only logged to stderr. An empty
 * optional means nothing is written back.
 */
#include "mcp/McpServer.h"

#include "mcp/MessageId.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <exception>

namespace quillet {
namespace {

// Sent as the "instructions" field of the initialize result, to tell the assistant how the tools
// fit together.
constexpr char kInstructions[] =
    "Quillet shows the user's prepared answer cards during live job interviews. Each upcoming "
    "interview has its own bank of cards, identified by a slug. Read a bank with get_bank, check "
    "cards with lint_bank, write them with push_bank (a running Quillet shows them at once), and "
    "use drill_list to coach on the points the user keeps leaving out.";

// Compact output keeps each reply on a single line, matching the one-message-per-line framing.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray result(const QJsonValue& id, const QJsonObject& value) {
    return compact({{"jsonrpc", "2.0"}, {"id", id}, {"result", value}});
}

// A value shown inside an error message, cut short.
QString shown(const QString& text) {
    // A 100-character name, say, shows as its first 80 characters followed by an ellipsis.
    constexpr qsizetype kLimit = 80;
    return text.size() <= kLimit ? text : text.left(kLimit) + QStringLiteral("…");
}

} // namespace

McpServer::McpServer(BankTools tools)
    : m_tools(std::move(tools)) {}

// Newest first: initialize falls back to first() when the client asks for a revision not listed
// here.
const QStringList& McpServer::protocolVersions() {
    static const QStringList versions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

QByteArray McpServer::error(const QJsonValue& id, ErrorCode code, const QString& message) {
    return compact({{"jsonrpc", "2.0"},
                    {"id", id},
                    {"error", QJsonObject{{"code", int(code)}, {"message", message}}}});
}

// Revisions are yyyy-mm-dd strings, so plain string comparison orders them by date: "2025-06-18"
// sorts before "2025-11-25", and the error is only logged. An empty m_revision means initialize
// has not succeeded yet, and the error is sent.
std::optional<QByteArray> McpServer::errorWithoutId(ErrorCode code, const QString& message) const {
    // Revisions are dates: every one from 2025-11-25 on lets an error go without an id.
    if (m_revision.isEmpty() || m_revision >= QLatin1String("2025-11-25"))
        return compact({{"jsonrpc", "2.0"},
                        {"error", QJsonObject{{"code", int(code)}, {"message", message}}}});
    std::fprintf(stderr, "[MCP] %s (not answered: the message shows no id to answer)\n",
                 message.toUtf8().constData());
    std::fflush(stderr);
    return std::nullopt;
}

// An id read from the bytes lets the client match the refusal to its request; otherwise the
// revision rules of errorWithoutId apply.
std::optional<QByteArray> McpServer::oversized(const QJsonValue& id) const {
    const QString message = QStringLiteral("Message too large: the limit is %1 MiB per message "
                                           "(a bank file holds at most 16 MiB); nothing was done")
                                .arg(kMaxMessageBytes / (1024 * 1024));
    if (id.isString() || id.isDouble())
        return error(id, invalidRequest, message);
    return errorWithoutId(invalidRequest, message);
}

// Qt holds every JSON number as a double, so a large integer id may be written back in a different
// form. For rawId "-7" the digit check skips the leading minus and passes, while "1.5" or "1e3"
// returns early and the reply is left as Qt wrote it.
void McpServer::echoIdAsSent(QByteArray& reply, const QJsonValue& id, const QByteArray& rawId) {
    if (!id.isDouble() || rawId.isEmpty())
        return;
    for (qsizetype i = rawId.startsWith('-') ? 1 : 0; i < rawId.size(); ++i)
        if (rawId.at(i) < '0' || rawId.at(i) > '9')
            return; // only integers are echoed as written; a fraction is a double anyway
    // Wrapping the id in an array lets QJsonDocument serialise a lone value; mid then strips the
    // brackets.
    const QByteArray written = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
    const QByteArray asRead = "\"id\":" + written.mid(1, written.size() - 2);
    // Keys are sorted: the top-level "id" is the first "id" key of a reply ("error" before it
    // holds none).
    const qsizetype at = reply.indexOf(asRead);
    if (at >= 0)
        reply.replace(at, asRead.size(), "\"id\":" + rawId);
}

// The id is read from the raw bytes before parsing, so that even a message Qt cannot parse can
// still be answered with its id.
std::optional<QByteArray> McpServer::handle(const QByteArray& message) {
    TopLevelId sent;
    sent.feed(message);
    std::optional<QByteArray> reply = answer(message, sent.id());
    if (reply)
        echoIdAsSent(*reply, sent.id(), sent.rawId());
    return reply;
}

// rawId is the id taken from the bytes; the id parsed from the object is used whenever parsing
// succeeds.
std::optional<QByteArray> McpServer::answer(const QByteArray& message, const QJsonValue& rawId) {
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(message, &parse);
    // Qt reads only arrays and objects at the top level; a lone JSON value is valid JSON,
    // only not a request.
    if (parse.error != QJsonParseError::NoError &&
        QJsonDocument::fromJson('[' + message + ']').array().size() == 1)
        return errorWithoutId(invalidRequest,
                              QStringLiteral("Invalid Request: a message is a JSON object"));
    // A message such as 42 fails to parse on its own but gives a one-element array as [42], so the
    // check above calls it an invalid request; anything still failing here is broken JSON.
    if (parse.error != QJsonParseError::NoError) {
        const QString text = QStringLiteral("Parse error: not valid JSON at byte %1: %2")
                                 .arg(parse.offset)
                                 .arg(parse.errorString());
        // The id may still be readable from the bytes (a stray invalid UTF-8 sequence in the
        // params, say): the client then learns of the fault rather than wait for its timeout.
        if (rawId.isString() || rawId.isDouble())
            return error(rawId, parseError, text);
        return errorWithoutId(parseError, text);
    }
    // An array at the top level is a batch, which this server refuses as a whole.
    if (document.isArray())
        return errorWithoutId(invalidRequest,
                              QStringLiteral("Invalid Request: batches are not supported; send "
                                             "one message per line"));
    if (!document.isObject())
        return errorWithoutId(invalidRequest,
                              QStringLiteral("Invalid Request: a message is a JSON object"));
    const QJsonObject object = document.object();

    // Presence of the key decides, so "id": null counts as a request and is then refused for its
    // type.
    const bool isRequest = object.contains(QLatin1String("id"));
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue method = object.value(QLatin1String("method"));
    const bool version2 = object.value(QLatin1String("jsonrpc")) == QLatin1String("2.0");
    // Replies to requests this server never sends, and notifications, need no answer.
    if (!isRequest && !method.isUndefined() && version2)
        return std::nullopt;
    // A message with an id, no method and a result or error is a response to a request this server
    // never makes.
    if (isRequest && method.isUndefined() &&
        (object.contains(QLatin1String("result")) || object.contains(QLatin1String("error"))))
        return std::nullopt;
    if (isRequest && !id.isString() && !id.isDouble())
        return errorWithoutId(invalidRequest,
                              QStringLiteral("Invalid Request: \"id\" must be a string or a "
                                             "number"));
    // A request with a valid id gets the error addressed to it; a message without one goes through
    // errorWithoutId.
    const auto invalid = [&](const QString& text) {
        return isRequest ? std::optional(error(id, invalidRequest, text))
                         : errorWithoutId(invalidRequest, text);
    };
    if (!version2)
        return invalid(QStringLiteral("Invalid Request: \"jsonrpc\" must be \"2.0\""));
    if (!method.isString())
        return invalid(QStringLiteral("Invalid Request: \"method\" must be a string"));
    const QJsonValue paramsValue = object.value(QLatin1String("params"));
    // An absent params is allowed and becomes an empty object below.
    if (!paramsValue.isUndefined() && !paramsValue.isObject())
        return error(id, invalidParams,
                     QStringLiteral("Invalid params: \"params\" must be an object"));
    const QJsonObject params = paramsValue.toObject();

    const QString name = method.toString();
    // An exception thrown while handling becomes an internal error answered with the request's id,
    // so no exception leaves handle.
    try {
        QString failure;
        QJsonObject value;
        if (name == u"initialize") {
            value = initialize(params, failure);
            // The revision changes only on a successful initialize, so a rejected initialize keeps
            // the earlier one.
            if (failure.isEmpty())
                m_revision = value.value(QLatin1String("protocolVersion")).toString();
        } else if (name == u"ping")
            value = {};
        else if (name == u"tools/list")
            value = {{"tools", BankTools::definitions()}};
        else if (name == u"tools/call")
            value = callTool(params, failure);
        else
            return error(id, methodNotFound,
                         QStringLiteral("Method not found: \"%1\"").arg(shown(name)));
        // Only argument faults found by initialize or callTool reach here; a failing tool is still
        // a successful result carrying isError.
        if (!failure.isEmpty())
            return error(id, invalidParams, QStringLiteral("Invalid params: ") + failure);
        return result(id, value);
    } catch (const std::exception& exception) {
        return error(id, internalError,
                     QStringLiteral("Internal error: %1").arg(QString::fromUtf8(exception.what())));
    }
}

QJsonObject McpServer::initialize(const QJsonObject& params, QString& failure) const {
    const QJsonValue requested = params.value(QLatin1String("protocolVersion"));
    if (!requested.isString()) {
        failure = QStringLiteral("\"protocolVersion\" must be a string");
        return {};
    }
    // An unknown request such as "2023-01-01" gets "2025-11-25", the first entry, and the client
    // decides whether to go on.
    const QString version = protocolVersions().contains(requested.toString())
                                ? requested.toString()
                                : protocolVersions().first();
    return {{"protocolVersion", version},
            {"capabilities", QJsonObject{{"tools", QJsonObject{{"listChanged", false}}}}},
            {"serverInfo", QJsonObject{{"name", "quillet"},
                                       {"title", "Quillet interview banks"},
                                       {"version", QUILLET_VERSION}}},
            {"instructions", kInstructions}};
}

QJsonObject McpServer::callTool(const QJsonObject& params, QString& failure) const {
    const QJsonValue name = params.value(QLatin1String("name"));
    if (!name.isString()) {
        failure = QStringLiteral("\"name\" must be the name of a tool");
        return {};
    }
    if (!BankTools::has(name.toString())) {
        failure = QStringLiteral("unknown tool \"%1\" (tools/list lists them)")
                      .arg(shown(name.toString()));
        return {};
    }
    const QJsonValue arguments = params.value(QLatin1String("arguments"));
    // Absent or null arguments give an empty object through toObject(), so a tool without
    // arguments can be called either way.
    if (!arguments.isUndefined() && !arguments.isNull() && !arguments.isObject()) {
        failure = QStringLiteral("\"arguments\" must be an object");
        return {};
    }
    const ToolResult outcome = m_tools.call(name.toString(), arguments.toObject());
    // Tool failures are reported inside the result with isError true, so the assistant sees the
    // message rather than a protocol error.
    if (outcome.isError())
        return {{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", outcome.error}}}},
                {"isError", true}};
    // The text repeats the structured result for clients that read only text.
    return {{"content",
             QJsonArray{QJsonObject{{"type", "text"},
                                    {"text", QString::fromUtf8(compact(outcome.structured))}}}},
            {"structuredContent", outcome.structured},
            {"isError", false}};
}

} // namespace quillet
