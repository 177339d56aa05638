#include "mcp/McpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <exception>

namespace quillet {
namespace {

constexpr char kInstructions[] =
    "Quillet shows the user's prepared answer cards during live job interviews. Each upcoming "
    "interview has its own bank of cards, identified by a slug. Read a bank with get_bank, check "
    "cards with lint_bank, write them with push_bank (a running Quillet shows them at once), and "
    "use drill_list to coach on the points the user keeps leaving out.";

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray result(const QJsonValue& id, const QJsonObject& value) {
    return compact({{"jsonrpc", "2.0"}, {"id", id}, {"result", value}});
}

// A value shown inside an error message, cut short.
QString shown(const QString& text) {
    constexpr qsizetype kLimit = 80;
    return text.size() <= kLimit ? text : text.left(kLimit) + QStringLiteral("…");
}

// Past a JSON string that starts at `from` (a quotation mark); -1 when the text ends first.
qsizetype stringEnd(const QByteArray& text, qsizetype from) {
    for (qsizetype j = from + 1; j < text.size(); ++j) {
        if (text.at(j) == '\\')
            ++j;
        else if (text.at(j) == '"')
            return j + 1;
    }
    return -1;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The top-level "id" of a request whose text was cut short after `head`, so that the refusal
// of an oversized message still reaches the request that sent it. Null when the head does not
// show it (then the client learns of the failure from an error without an id).
QJsonValue idFromHead(const QByteArray& head) {
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < head.size() && isSpace(head.at(i)))
            ++i;
    };
    skipSpace();
    if (i >= head.size() || head.at(i) != '{')
        return QJsonValue::Null;
    ++i;
    int depth = 1;
    bool expectKey = true;
    while (i < head.size()) {
        const char c = head.at(i);
        if (c == '"') {
            const qsizetype end = stringEnd(head, i);
            if (end < 0)
                return QJsonValue::Null;
            const bool isKey = depth == 1 && expectKey;
            const bool isID = isKey && head.mid(i, end - i) == "\"id\"";
            i = end;
            if (!isKey)
                continue;
            expectKey = false;
            skipSpace();
            if (i >= head.size() || head.at(i) != ':')
                return QJsonValue::Null;
            ++i;
            skipSpace();
            if (!isID)
                continue;
            qsizetype stop = i;
            if (stop < head.size() && head.at(stop) == '"') {
                stop = stringEnd(head, stop);
            } else {
                while (stop < head.size() && std::strchr("0123456789+-.eE", head.at(stop)) &&
                       head.at(stop) != '\0')
                    ++stop;
                if (stop == head.size())
                    stop = -1; // the number may go on past the head
            }
            if (stop < 0)
                return QJsonValue::Null;
            const QJsonDocument token = QJsonDocument::fromJson('[' + head.mid(i, stop - i) + ']');
            const QJsonValue id = token.array().at(0);
            return id.isString() || id.isDouble() ? id : QJsonValue(QJsonValue::Null);
        }
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        else if (c == ',' && depth == 1)
            expectKey = true;
        ++i;
    }
    return QJsonValue::Null;
}

} // namespace

McpServer::McpServer(BankTools tools)
    : m_tools(std::move(tools)) {}

const QStringList& McpServer::protocolVersions() {
    static const QStringList versions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

QByteArray McpServer::error(const QJsonValue& id, ErrorCode code, const QString& message) {
    return compact({{"jsonrpc", "2.0"},
                    {"id", id},
                    {"error", QJsonObject{{"code", int(code)}, {"message", message}}}});
}

QByteArray McpServer::oversized(const QByteArray& head) {
    return error(idFromHead(head), invalidRequest,
                 QStringLiteral("Message too large: the limit is %1 MiB per message (a bank "
                                "file holds at most 16 MiB); nothing was done")
                     .arg(kMaxMessageBytes / (1024 * 1024)));
}

std::optional<QByteArray> McpServer::handle(const QByteArray& message) const {
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(message, &parse);
    // Qt reads only arrays and objects at the top level; a lone JSON value is valid JSON,
    // only not a request.
    if (parse.error != QJsonParseError::NoError &&
        QJsonDocument::fromJson('[' + message + ']').array().size() == 1)
        return error(QJsonValue::Null, invalidRequest,
                     QStringLiteral("Invalid Request: a message is a JSON object"));
    if (parse.error != QJsonParseError::NoError)
        return error(QJsonValue::Null, parseError,
                     QStringLiteral("Parse error: not valid JSON at byte %1: %2")
                         .arg(parse.offset)
                         .arg(parse.errorString()));
    if (document.isArray())
        return error(QJsonValue::Null, invalidRequest,
                     QStringLiteral("Invalid Request: batches are not supported; send one "
                                    "message per line"));
    if (!document.isObject())
        return error(QJsonValue::Null, invalidRequest,
                     QStringLiteral("Invalid Request: a message is a JSON object"));
    const QJsonObject object = document.object();

    const bool isRequest = object.contains(QLatin1String("id"));
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue method = object.value(QLatin1String("method"));
    const bool version2 = object.value(QLatin1String("jsonrpc")) == QLatin1String("2.0");
    // Replies to requests this server never sends, and notifications, need no answer.
    if (!isRequest && !method.isUndefined() && version2)
        return std::nullopt;
    if (isRequest && method.isUndefined() &&
        (object.contains(QLatin1String("result")) || object.contains(QLatin1String("error"))))
        return std::nullopt;
    if (isRequest && !id.isString() && !id.isDouble())
        return error(QJsonValue::Null, invalidRequest,
                     QStringLiteral("Invalid Request: \"id\" must be a string or a number"));
    const QJsonValue replyID = isRequest ? id : QJsonValue(QJsonValue::Null);
    if (!version2)
        return error(replyID, invalidRequest,
                     QStringLiteral("Invalid Request: \"jsonrpc\" must be \"2.0\""));
    if (!method.isString())
        return error(replyID, invalidRequest,
                     QStringLiteral("Invalid Request: \"method\" must be a string"));
    const QJsonValue paramsValue = object.value(QLatin1String("params"));
    if (!paramsValue.isUndefined() && !paramsValue.isObject())
        return error(id, invalidParams,
                     QStringLiteral("Invalid params: \"params\" must be an object"));
    const QJsonObject params = paramsValue.toObject();

    const QString name = method.toString();
    try {
        QString failure;
        QJsonObject value;
        if (name == u"initialize")
            value = initialize(params, failure);
        else if (name == u"ping")
            value = {};
        else if (name == u"tools/list")
            value = {{"tools", BankTools::definitions()}};
        else if (name == u"tools/call")
            value = callTool(params, failure);
        else
            return error(id, methodNotFound,
                         QStringLiteral("Method not found: \"%1\"").arg(shown(name)));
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
    if (!arguments.isUndefined() && !arguments.isNull() && !arguments.isObject()) {
        failure = QStringLiteral("\"arguments\" must be an object");
        return {};
    }
    const ToolResult outcome = m_tools.call(name.toString(), arguments.toObject());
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
