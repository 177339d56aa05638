/*
 * Moves the running process into a systemd user scope named for the application, unless its
 * control group already names such a unit. enterAppScope checks /proc/self/cgroup with inAppScope,
 * creates a ScopeJob that listens for the manager's JobRemoved signal, subscribes, and asks
 * StartTransientUnit for the scope that appScopeName builds. The job waits for the later of two
 * events, the call's reply and the matching JobRemoved, or gives up at its timeout. It then runs
 * the caller's callback and deletes itself. The marshalling operators give the a(sv) and a(sa(sv))
 * arguments the types the method's signature requires.
 */
#include "ui/nook/portal/AppScope.h"

#include "ui/nook/portal/ScopeJob.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace quillet::nook::portal {

namespace {

const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString kSystemdPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");

// A job that never says it finished must not hold the portal back for good.
constexpr int kJobPatienceMs = 3000;

// One (name, value) property of a unit, as StartTransientUnit takes them: a(sv).
struct UnitProperty {
    QString name;
    QDBusVariant value;
};

// Writes a property as the D-Bus struct (sv), which StartTransientUnit's property list is made of.
QDBusArgument& operator<<(QDBusArgument& out, const UnitProperty& property) {
    out.beginStructure();
    out << property.name << property.value;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, UnitProperty& property) {
    in.beginStructure();
    in >> property.name >> property.value;
    in.endStructure();
    return in;
}

// Auxiliary units, a(sa(sv)): none are asked for, but the signature is the method's.
struct AuxiliaryUnit {
    QString name;
    QList<UnitProperty> properties;
};

QDBusArgument& operator<<(QDBusArgument& out, const AuxiliaryUnit& unit) {
    out.beginStructure();
    out << unit.name << unit.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, AuxiliaryUnit& unit) {
    in.beginStructure();
    in >> unit.name >> unit.properties;
    in.endStructure();
    return in;
}

} // namespace

// The JobRemoved connection exists before Subscribe and the start call are sent, so no removal of
// this job can be missed. The timer bounds the wait at kJobPatienceMs even if no removal arrives.
ScopeJob::ScopeJob(QDBusConnection bus, QObject* context, std::function<void()> done)
    : m_bus(std::move(bus))
    , m_context(context)
    , m_done(std::move(done)) {
    m_bus.connect(kSystemd, kSystemdPath, kManager, QStringLiteral("JobRemoved"), this,
                  SLOT(jobRemoved(QDBusMessage)));
    QTimer::singleShot(kJobPatienceMs, this, &ScopeJob::finish);
}

ScopeJob::~ScopeJob() {
    m_bus.disconnect(kSystemd, kSystemdPath, kManager, QStringLiteral("JobRemoved"), this,
                     SLOT(jobRemoved(QDBusMessage)));
}

// The reply's job path may name a job whose JobRemoved has already arrived. m_removed keeps such
// paths, so the job finishes at once in that case.
void ScopeJob::started(const QString& job) {
    m_job = job;
    if (m_removed.contains(job))
        finish();
}

// JobRemoved(u id, o job, s unit, s result)
void ScopeJob::jobRemoved(const QDBusMessage& message) {
    // Argument 1 is the job's object path; a missing argument gives an empty path.
    const QString job = qvariant_cast<QDBusObjectPath>(message.arguments().value(1)).path();
    // Until started() has stored the path, every removed job is remembered, since any of them
    // could be this one.
    if (!m_job.isEmpty() && job == m_job)
        finish();
    else
        m_removed.append(job); // it may finish before its start is answered
}

// m_finished makes repeated calls harmless, because the timeout, the signal and a failed reply can
// each reach here. Unsubscribe pairs with the Subscribe sent in enterAppScope.
void ScopeJob::finish() {
    if (m_finished)
        return;
    m_finished = true;
    m_bus.send(QDBusMessage::createMethodCall(kSystemd, kSystemdPath, kManager,
                                              QStringLiteral("Unsubscribe")));
    // done runs only when m_context still tests true.
    if (m_context)
        m_done();
    // deleteLater is used because finish can run from inside this object's own slot or timer.
    deleteLater();
}

QString appScopeName(const QString& appId, qint64 pid) {
    // For appId "a.b.C" and pid 42, this gives "app-a.b.C-42.scope".
    return QStringLiteral("app-%1-%2.scope").arg(appId).arg(pid);
}

bool inAppScope(const QByteArray& cgroup, const QString& appId) {
    for (const QByteArray& line : cgroup.split('\n')) {
        // The unit is the text after the last slash. A line with no slash is taken whole, since
        // lastIndexOf gives -1 and mid(0) keeps everything.
        const QByteArray unit = line.mid(line.lastIndexOf('/') + 1);
        if (!unit.startsWith("app-"))
            continue;
        // app[-<launcher>]-<appId>[-<random>].scope or [@<random>].service
        const QByteArray id = appId.toUtf8();
        // The id must follow a dash and be followed by a dash, "@" or a dot. So "a.b.C" matches
        // "app-gnome-a.b.C-7.scope" but not "app-a.b.Cx-7.scope".
        if (unit.contains("-" + id + "-") || unit.contains("-" + id + "@") ||
            unit.contains("-" + id + "."))
            return true;
    }
    return false;
}

void enterAppScope(QDBusConnection bus, const QString& appId, QObject* context,
                   std::function<void()> done) {
    QFile cgroup(QStringLiteral("/proc/self/cgroup"));
    // With no bus, no id, or a process already in a unit for the id, done runs synchronously
    // before this function returns. A cgroup file that can't be opened does not stop the scope
    // from being requested.
    if (!bus.isConnected() || appId.isEmpty() ||
        (cgroup.open(QIODevice::ReadOnly) && inAppScope(cgroup.readAll(), appId))) {
        done();
        return;
    }
    // These types must be registered before their QVariant values are marshalled into the call
    // below.
    qDBusRegisterMetaType<UnitProperty>();
    qDBusRegisterMetaType<QList<UnitProperty>>();
    qDBusRegisterMetaType<AuxiliaryUnit>();
    qDBusRegisterMetaType<QList<AuxiliaryUnit>>();
    // The job is created before Subscribe is sent, so its JobRemoved connection is already in
    // place.
    auto* job = new ScopeJob(bus, context, std::move(done));
    // The manager sends its job signals only to clients that asked for them.
    bus.send(QDBusMessage::createMethodCall(kSystemd, kSystemdPath, kManager,
                                            QStringLiteral("Subscribe")));
    const qint64 pid = QCoreApplication::applicationPid();
    // PIDs places this process in the scope. CollectMode inactive-or-failed lets the manager drop
    // the unit once it stops, even if it failed.
    const QList<UnitProperty> properties{
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(QList<uint>{uint(pid)}))},
        {QStringLiteral("Slice"), QDBusVariant(QStringLiteral("app.slice"))},
        {QStringLiteral("CollectMode"), QDBusVariant(QStringLiteral("inactive-or-failed"))}};
    QDBusMessage call = QDBusMessage::createMethodCall(kSystemd, kSystemdPath, kManager,
                                                       QStringLiteral("StartTransientUnit"));
    // Arguments follow StartTransientUnit(s name, s mode, a(sv) properties, a(sa(sv)) aux). Mode
    // "fail" makes the start fail rather than replace a conflicting queued job.
    call << appScopeName(appId, pid) << QStringLiteral("fail") << QVariant::fromValue(properties)
         << QVariant::fromValue(QList<AuxiliaryUnit>());
    // Parenting the watcher to the job deletes it together with the job, whichever event finishes
    // the job.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), job);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, job, [job, watcher] {
        const QDBusMessage reply = watcher->reply();
        // Argument 0 of a successful reply is the object path of the queued job.
        if (reply.type() != QDBusMessage::ReplyMessage)
            job->finish(); // no service manager, or it refused: the portal is asked unnamed
        else
            job->started(qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path());
    });
}

} // namespace quillet::nook::portal
