#include "mcp/MessageId.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quillet {
namespace {

// An id longer than this is no id a client makes; it is not kept.
constexpr qsizetype kMaxIdBytes = 1024;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

void TopLevelId::feed(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (m_state == State::done)
            return;
        take(c);
    }
}

void TopLevelId::endValue() {
    if (m_capturing && m_id.isUndefined()) {
        const QJsonValue value = QJsonDocument::fromJson('[' + m_value + ']').array().at(0);
        if (value.isString() || value.isDouble()) {
            m_id = value;
            m_rawId = m_value.trimmed();
        }
    }
    m_capturing = false;
    m_value.clear();
    m_state = State::afterValue;
}

void TopLevelId::take(char c) {
    if (m_capturing) {
        if (m_value.size() >= kMaxIdBytes)
            m_capturing = false; // far too long for an id: followed, not kept
        else
            m_value.append(c);
    }
    if (m_inString) {
        if (m_escaped)
            m_escaped = false;
        else if (c == '\\')
            m_escaped = true;
        else if (c == '"')
            m_inString = false;
        else if (m_state == State::key && m_key.size() < 8)
            m_key.append(c);
        if (!m_inString) {
            if (m_state == State::key) {
                m_keyIsId = m_key == "id";
                m_key.clear();
                m_state = State::afterKey;
            } else if (m_state == State::value && m_depth == 0) {
                endValue();
            }
        }
        return;
    }
    switch (m_state) {
    case State::start:
        if (c == '{')
            m_state = State::afterValue; // as after a member: a key or the end comes next
        else if (!isSpace(c))
            m_state = State::done; // not an object: no id to find
        return;
    case State::afterValue:
        if (c == '"') {
            m_inString = true;
            m_state = State::key;
        } else if (c == '}') {
            m_state = State::done;
        }
        return; // commas and spaces
    case State::key:
        return;
    case State::afterKey:
        if (c == ':') {
            m_state = State::value;
            m_depth = 0;
            m_capturing = m_keyIsId;
            m_value.clear();
        }
        return;
    case State::value:
        if (m_depth == 0 && m_capturing && m_value.size() == 1 && isSpace(c)) {
            m_value.clear(); // spaces before the value
            return;
        }
        if (c == '"') {
            m_inString = true;
            return;
        }
        if (c == '{' || c == '[') {
            ++m_depth;
            return;
        }
        if (c == '}' || c == ']') {
            if (m_depth == 0) { // the end of the top-level object, right after a scalar
                if (m_capturing)
                    m_value.chop(1);
                endValue();
                m_state = State::done;
                return;
            }
            if (--m_depth == 0)
                endValue();
            return;
        }
        if (c == ',' && m_depth == 0) {
            if (m_capturing)
                m_value.chop(1);
            endValue();
        }
        return;
    case State::done:
        return;
    }
}

} // namespace quillet
