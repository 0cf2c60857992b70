#pragma once
// What Qt's AT-SPI bridge prints while a screen reader listens. A stand-in
// for the reader asks the accessibility registry for every object event, as
// a reader does; a program that starts while it is registered has its bridge
// send them, and warn on standard error of those it cannot send.

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QObject>

#include <string>

namespace guitest {

// A screen reader's registration for all object events, on a connection of
// its own to the accessibility bus; the registry drops it with the connection.
class ObjectEventListener {
public:
    ObjectEventListener()
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask);
        if (!address.isValid()) {
            FError = "no accessibility bus: " + address.error().message().toStdString();
            return;
        }
        QDBusConnection bus = QDBusConnection::connectToBus(address.value(), connectionName());
        if (!bus.isConnected()) {
            FError = "no connection to " + address.value().toStdString();
            return;
        }
        QDBusMessage add = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                          QStringLiteral("/org/a11y/atspi/registry"),
                                                          QStringLiteral("org.a11y.atspi.Registry"),
                                                          QStringLiteral("RegisterEvent"));
        add << QStringLiteral("object:");
        const QDBusMessage reply = bus.call(add);
        if (reply.type() == QDBusMessage::ErrorMessage)
            FError = "RegisterEvent failed: " + reply.errorMessage().toStdString();
    }
    ~ObjectEventListener() { QDBusConnection::disconnectFromBus(connectionName()); }
    ObjectEventListener(const ObjectEventListener&) = delete;
    ObjectEventListener& operator=(const ObjectEventListener&) = delete;

    const std::string& Error() const { return FError; }

private:
    static QString connectionName() { return QStringLiteral("lumtrek-test-reader"); }
    std::string FError;
};

// The warning the bridge prints for a value change of an object that has no value.
inline const char* const kValueChangedWithoutValue = "ValueChanged event and no ValueInterface";

// A value change of an object without a value: the bridge warns of it when it sends object events.
inline void SendValueChangeOf(QObject* plain)
{
    QAccessibleValueChangeEvent event(plain, 0);
    QAccessible::updateAccessibility(&event);
}

// The lines of text that contain what.
inline std::string LinesWith(const std::string& text, const std::string& what)
{
    std::string lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.find(what) != std::string::npos)
            lines += line;
        at = end;
    }
    return lines;
}

} // namespace guitest
