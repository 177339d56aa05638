#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>

namespace quillet {

// Finds the top-level "id" of a JSON-RPC message fed to it piece by piece, without holding the
// message: the transport refuses a message over the size limit as it streams past, and the
// refusal must still reach the request that sent it, wherever its "id" stands (clients such as
// the official TypeScript SDK write it last, after megabytes of params). Only the structure is
// followed (strings, escapes, nesting); a value is kept only while it is the id's.
class TopLevelId {
public:
    void feed(QByteArrayView bytes);
    // The id once seen: a string or a number; undefined when the message showed none (yet), or
    // one of another type, which no request carries.
    QJsonValue id() const { return m_id; }
    // The id's text as the message wrote it, once seen: a number keeps every digit, which a
    // JSON number read as a double may not.
    const QByteArray& rawId() const { return m_rawId; }

private:
    void take(char c);
    void endValue();

    enum class State { start, key, afterKey, value, afterValue, done };
    State m_state = State::start;
    int m_depth = 0; // nesting inside the top-level object's values
    bool m_inString = false;
    bool m_escaped = false;
    QByteArray m_key; // the key being read, cut short past a few bytes
    bool m_keyIsId = false;
    bool m_capturing = false; // the id's value is being kept
    QByteArray m_value;
    QJsonValue m_id = QJsonValue(QJsonValue::Undefined);
    QByteArray m_rawId;
};

} // namespace quillet
