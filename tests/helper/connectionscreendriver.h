#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ScriptedHttpServer;
class ServiceDetailScreen;
struct TestServices;

// A desktop user of the client, signed in, on the connection screen of
// service 57 whose one server ("Recovery", id 11) hands out the profile the
// test chooses: the client's real services in folders of the test, OpenVPN
// run by the helper at the socket given, the backend a scripted server on
// loopback. It records the screen's status text each time it changed and
// every message bar.
class ConnectionScreenDriver : public QObject
{
    Q_OBJECT

public:
    explicit ConnectionScreenDriver(const QString &helperSocketPath);
    ~ConnectionScreenDriver() override;

    // Opens the connection screen with `profile` as the server's ovpn and
    // waits until it has loaded the service; nullptr when it does not.
    ServiceDetailScreen *open(const QString &profile);
    // Opens it and connects: the screen once it is connected, or nullptr
    // (with what the screen showed as a warning).
    ServiceDetailScreen *openConnected(const QString &profile);

    ServiceDetailScreen *screen() const { return m_screen; }
    TestServices &services() { return *m_services; }

    QStringList statuses; // the screen's status text, each time it changed
    QStringList bars;

private:
    std::unique_ptr<ScriptedHttpServer> m_backend;
    QString m_profile;
    std::unique_ptr<TestServices> m_services;
    ServiceDetailScreen *m_screen = nullptr;
};
