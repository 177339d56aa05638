// `quillet models`: the speech models on offer, which of them are on this machine, and which
// one the "speechModel" setting loads.
#include "app/cli/Commands.h"
#include "app/cli/Console.h"
#include "app/platform/SpeechEngines.h"
#include "core/JsonPreferencesStore.h"
#include "core/ProductFolder.h"
#include "session/Settings.h"
#include "speech/ModelCatalog.h"

#include <QLocale>

namespace quillet::cli {
namespace {

QString size(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 0, QLocale::DataSizeIecFormat);
}

QString shortNameOf(const QString& identifier) {
    const auto model = ModelCatalog::find(identifier);
    return model ? model->shortName : identifier;
}

} // namespace

int modelsCommand(const QStringList& arguments) {
    if (!arguments.isEmpty()) {
        printErr(
            QStringLiteral("quillet models: unexpected argument \"%1\"").arg(arguments.first()));
        return kExitUsage;
    }
    JsonPreferencesStore preferences(ProductFolder::preferencesFile());
    const QString setting = Settings(preferences)
                                .string(Setting::speechModel)
                                .value_or(QString::fromLatin1(ModelCatalog::kAutomatic));
    const QString automatic = ModelCatalog::automaticChoice();
    const QString chosen = ModelCatalog::modelForSetting(setting);
    const QString modelsDirectory = ProductFolder::modelsDirectory();

    const QString row = QStringLiteral("%1 %2 %3 %4 %5 %6");
    printOut(row.arg(QStringLiteral("MODEL"), -19)
                 .arg(QStringLiteral("DOWNLOAD"), -8)
                 .arg(QStringLiteral("SIZE"), -8)
                 .arg(QStringLiteral("ON DISK"), -8)
                 .arg(QStringLiteral("SPEED"), -13)
                 .arg(QStringLiteral("NOTES"))
                 .trimmed());
    for (const ModelCatalog::Model& model : ModelCatalog::models()) {
        QStringList notes;
        if (model.identifier == chosen)
            notes << QStringLiteral("chosen");
        if (model.identifier == automatic)
            notes << QStringLiteral("auto's pick");
        if (!model.note.isEmpty())
            notes << model.note;
        printOut(
            row.arg(model.shortName, -19)
                .arg(model.downloadBytes > 0 ? size(model.downloadBytes) : QStringLiteral("-"), -8)
                .arg(size(model.bytes), -8)
                .arg(SpeechEngines::onDisk(model, modelsDirectory) ? QStringLiteral("yes")
                                                                   : QStringLiteral("no"),
                     -8)
                .arg(QStringLiteral("not measured"), -13)
                .arg(notes.join(QStringLiteral("; ")))
                .trimmed());
    }
    printOut(QStringLiteral("DOWNLOAD is what is fetched, SIZE what the model takes on disk: the "
                            "English-only models come unquantized and are made 8-bit here once."));
    printOut(QStringLiteral("auto picks %1: a fixed choice that suits a machine without a "
                            "graphics processor; this machine's speed is not measured yet.")
                 .arg(shortNameOf(automatic)));
    printOut(QStringLiteral("speechModel: %1 (loads %2; --model or QUILLET_MODEL overrides it "
                            "for one run)")
                 .arg(setting, shortNameOf(chosen)));
    return kExitOk;
}

} // namespace quillet::cli
