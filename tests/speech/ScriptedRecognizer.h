#pragma once

#include "speech/Recognizer.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillet::test {

// A recognizer provider that plays a script: each decode returns the next scripted results or
// throws the next scripted error, and can be held until the test lets it go.
class ScriptedProvider : public RecognizerProvider {
public:
    struct Reply {
        QStringList results;
        std::optional<QString> error;
        static Reply says(QStringList results) { return {std::move(results), std::nullopt}; }
        static Reply fails(QString error) { return {{}, std::move(error)}; }
    };

    // Decodes wait while held (the warm-up never does).
    void hold();
    void release();
    // Waits until a decode is waiting on the hold.
    void waitUntilHeld();

    void script(std::vector<Reply> replies);
    // Creating from these paths fails.
    void failCreateFrom(const QString& path);
    void failDownload(const QString& description);

    // What happened, in order: "download:ID", "create:PATH", "decode:N" (N samples).
    QStringList events() const;
    int decodes() const;

    QString download(const ModelRequest& request, const Progress& progress) override;
    std::unique_ptr<Recognizer> create(const QString& modelPath) override;

private:
    friend class ScriptedRecognizer;
    QStringList decode(std::size_t samples);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_waiting = false;
    std::deque<Reply> m_replies;
    QStringList m_failingPaths;
    std::optional<QString> m_downloadError;
    QStringList m_events;
    int m_decodes = 0;
};

} // namespace quillet::test
