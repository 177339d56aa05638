#pragma once

#include <QObject>
#include <QString>

namespace quillet::nook {

// The process-wide notifications, as signals of one application-wide object. Each also has
// a name, the application identifier followed by its suffix ("app.quillet.toggleListen"),
// under which it can be posted.
class AppNotifier : public QObject {
    Q_OBJECT
public:
    static AppNotifier& instance();

    static QString name(const char* suffix); // name(".toggleListen")
    // Emits the signal whose name is given; an unknown name posts nothing.
    bool post(const QString& name);

signals:
    void surfacePicker();
    void toggleListen();
    void captureQuestion();
    void nookDragEnded();
};

} // namespace quillet::nook
