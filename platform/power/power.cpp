/*
 * Takes a sleep-blocking lock from logind over the system D-Bus and keeps it while the descriptor
 * returned for it stays open. Releasing the lock means closing that descriptor, which the
 * destructor also does.
 */
#include "platform/power/power.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <unistd.h>

namespace vexa::power {

SleepInhibitor::SleepInhibitor() = default;

SleepInhibitor::~SleepInhibitor() { hold(false); }

bool SleepInhibitor::held() const { return descriptor_ >= 0; }

bool SleepInhibitor::hold(bool on, const char* why) {
    if (!on) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
        return false;
    }
    // A second take while already holding does nothing, so each object holds at most one lock.
    if (held()) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid()) return false;
    QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"),
                     QStringLiteral("Lumetra"), QString::fromUtf8(why), QStringLiteral("block"));
    if (!reply.isValid() || !reply.value().isValid()) return false;
    // dup gives this object a descriptor of its own, separate from the reply's, and closing it
    // ends the lock.
    descriptor_ = ::dup(reply.value().fileDescriptor());
    return held();
}

}  // namespace vexa::power
