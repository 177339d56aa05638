// A second process for the model-lock tests: fetches one model into a models folder as the
// program does (the lock, the download, the 8-bit conversion) and says what happened on
// standard output, one line each: "notice: …" while it waits, then "done: FOLDER" or
// "failed: DESCRIPTION".
//
//   model_fetcher MODELS_DIRECTORY MODEL [SHA1]
#include "speech/ModelCatalog.h"
#include "speech/whisper/WhisperBackend.h"

#include <QCoreApplication>

#include <cstdio>

using namespace quillet;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    ModelRequest request = ModelCatalog::request(arguments.at(2), arguments.at(1));
    if (arguments.size() > 3)
        request.sha1 = arguments.at(3);
    request.notice = [](const QString& notice) {
        std::printf("notice: %s\n", notice.toUtf8().constData());
        std::fflush(stdout);
    };
    whisper::Tuning oneThread;
    oneThread.threads = 1;
    whisper::WhisperBackend backend(oneThread);
    try {
        const QString folder = backend.download(request, {});
        std::printf("done: %s\n", folder.toUtf8().constData());
        return 0;
    } catch (const SpeechError& error) {
        std::printf("failed: %s\n", error.description().toUtf8().constData());
        return 1;
    }
}
