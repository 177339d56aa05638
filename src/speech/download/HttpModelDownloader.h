#pragma once

#include "speech/Recognizer.h"

#include <QString>

#include <functional>

namespace quillet {

// A transfer that receives fewer than `minimumBytesPerSecond` on average over a whole window
// of `stallWindowSeconds` has stalled (a silent server is the extreme case).
struct DownloadLimits {
    double stallWindowSeconds = 30.0;
    qint64 minimumBytesPerSecond = 4096;
};

// What becomes of a checked download. `make` turns the download at `path` into the file that
// is kept in `folder` (the download is removed afterwards) and throws SpeechError saying what is
// wrong; without it the download itself is renamed into place.
struct DownloadInstall {
    std::function<void(const QString& path, const QString& folder)> make{};
    // The room the made file takes beside the download: a disk without room for both refuses
    // the download before its first byte.
    qint64 bytes = 0;
    // The name of the file `make` keeps in the folder.
    QString keptName{};
};

// Fetches model files over HTTP(S) from the model hub (or the server QUILLET_MODEL_URL names).
// A model goes to BASE/models/OWNER/NAME/IDENTIFIER/FILE. The model's lock is held throughout
// (ModelFiles::Lock): a second process fetching the same model waits, saying so through the
// request's notice, and then takes the first one's model when it checks out. It is received
// into a hidden part file of its own beside it, checked (the length the server announced, the
// published SHA-1 when there is one, the caller's own check of the file's structure), made durable,
// and only then renamed into place, or turned by the caller into the file that is kept (an 8-bit
// model made of an unquantized download): a broken, cut-short or cancelled transfer never looks
// like a model, and leaves neither its part file nor an empty folder behind.
class HttpModelDownloader {
public:
    using Limits = DownloadLimits;
    // Checks a received file before it is used; throws SpeechError saying what is wrong.
    using Verify = std::function<void(const QString& path)>;
    using Install = DownloadInstall;

    explicit HttpModelDownloader(Limits limits = {})
        : m_limits(limits) {}

    // Blocks the calling thread until the file is in place; throws SpeechError. `progress`
    // runs on a private network thread with the fraction received of a successful response
    // whose length is known, and with 1 once the file is in place.
    QString download(const ModelRequest& request, const RecognizerProvider::Progress& progress,
                     const Verify& verify = {}, const Install& install = {});

    // The address a model file is fetched from.
    static QString url(const ModelRequest& request, const QString& fileName);

private:
    Limits m_limits;
};

} // namespace quillet
