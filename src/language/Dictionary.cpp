/*
 * Wraps one Hunspell handle in a single Speller, created on first use, and remembers each answer
 * in a cache guarded by a mutex. If the .aff or .dic file is missing, the handle stays null:
 * available() reports false and every isWord() answers false.
 */
#include "language/Dictionary.h"

#include <hunspell.h>

#include <QFile>
#include <QHash>
#include <QString>

#include <mutex>

namespace quillet::Dictionary {

namespace {

class Speller {
public:
    Speller() {
        const QByteArray base = QByteArrayLiteral(QUILLET_HUNSPELL_DICTIONARY);
        const QByteArray aff = base + ".aff", dic = base + ".dic";
        // Hunspell prints to standard error and keeps going on a missing file; look first.
        if (QFile::exists(QString::fromUtf8(aff)) && QFile::exists(QString::fromUtf8(dic)))
            m_handle = Hunspell_create(aff.constData(), dic.constData());
    }
    ~Speller() {
        if (m_handle)
            Hunspell_destroy(m_handle);
    }
    // Not copyable, because a copy would destroy the same Hunspell handle a second time.
    Speller(const Speller&) = delete;
    Speller& operator=(const Speller&) = delete;

    bool available() const { return m_handle != nullptr; }

    bool isWord(QStringView word) {
        if (!m_handle || word.isEmpty())
            return false;
        const std::lock_guard lock(m_mutex); // a Hunspell handle is not reentrant
        const QString key = word.toString();
        if (const auto it = m_known.constFind(key); it != m_known.cend())
            return *it;
        const bool known = Hunspell_spell(m_handle, key.toUtf8().constData()) != 0;
        // Once the cache holds more than 100000 entries it is emptied completely, and then the new
        // answer is inserted, so it never exceeds 100001 entries.
        if (m_known.size() > 100000) // transcripts bring new words without end
            m_known.clear();
        m_known.insert(key, known);
        return known;
    }

private:
    Hunhandle* m_handle = nullptr;
    std::mutex m_mutex;
    QHash<QString, bool> m_known;
};

// Constructed on the first call and destroyed at program exit; that destruction is what releases
// the handle.
Speller& speller() {
    static Speller instance;
    return instance;
}

} // namespace

bool isWord(QStringView word) {
    return speller().isWord(word);
}

bool available() {
    return speller().available();
}

} // namespace quillet::Dictionary
