// Linux: a "sleep" inhibitor of systemd-logind, taken over the system bus.
// logind hands back a file descriptor and keeps the inhibitor until every
// copy of it is closed. Where there is no system bus or no logind (a
// container, a desktop without systemd) nothing is held.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include "app/power_requests.h"

namespace velmora::app {

namespace {

// How long a run's start waits for an answer from logind at most.
constexpr int LOGIND_TIMEOUT_MS = 5000;

class LogindInhibitor final : public PowerRequests {
public:
    void keep_system_awake() override {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return;
        QDBusMessage inhibit = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        inhibit << QStringLiteral("sleep") << QStringLiteral("Velmora") << QStringLiteral("バックアップ実行中")
                << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(inhibit, QDBus::Block, LOGIND_TIMEOUT_MS);
        if (reply.isValid()) inhibitor_ = reply.value();
    }

    // Closing our copy of the descriptor ends the inhibitor.
    void allow_sleep() override { inhibitor_ = QDBusUnixFileDescriptor(); }

private:
    QDBusUnixFileDescriptor inhibitor_;
};

}  // namespace

PowerRequests& system_power_requests() {
    static LogindInhibitor requests;
    return requests;
}

}  // namespace velmora::app
