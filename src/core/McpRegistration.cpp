/*
 * Produces the two ways an assistant is told to start the server as `program mcp`. One is a shell
 * command line for the Claude tool, with the program path quoted for a POSIX shell only when
 * needed. The other is a JSON entry placed under mcpServers.quillet.
 */
#include "core/McpRegistration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace quillet {

namespace {

// As a POSIX shell reads it back: bare when it holds nothing the shell treats specially.
QString shellWord(const QString& word) {
    // These characters are not special to a POSIX shell, so a word made only of them, such as
    // /usr/bin/quillet, stays bare. An empty word fails the match and becomes ''.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    // Inside single quotes only the quote itself is special, so each ' closes the quote, adds an
    // escaped quote and reopens: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QString registerCommand(const QString& program) {
    return QStringLiteral("claude mcp add quillet -- ") + shellWord(program) +
           QStringLiteral(" mcp");
}

QString mcpClientConfig(const QString& program) {
    const QJsonObject server{{QStringLiteral("command"), program},
                             {QStringLiteral("args"), QJsonArray{QStringLiteral("mcp")}}};
    const QJsonObject config{
        {QStringLiteral("mcpServers"), QJsonObject{{QStringLiteral("quillet"), server}}}};
    // Indented JSON ends with a line feed, and trimming it leaves text ready to show or paste.
    return QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Indented)).trimmed();
}

} // namespace quillet
