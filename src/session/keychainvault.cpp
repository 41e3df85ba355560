#include "keychainvault.h"

#include "credentialstorepresence.h"

#include <qt6keychain/keychain.h>

#include <QTimer>

#include <memory>
#include <utility>

namespace {

constexpr char serviceName[] = "TavrinVPN";

// Starts `job` and reports exactly once: `finished` with the job when it is
// done, or `timedOut` when it has not finished within `limit`. Whichever comes
// second is ignored. Job::start() only queues the work, so neither report can
// happen before this returns.
void startWithTimeLimit(QKeychain::Job *job, std::chrono::milliseconds limit,
                        std::function<void(const QKeychain::Job &)> finished,
                        std::function<void()> timedOut)
{
    auto reported = std::make_shared<bool>(false);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished,
                     [reported, finished = std::move(finished)](QKeychain::Job *done) {
                         if (!std::exchange(*reported, true))
                             finished(*done);
                     });
    QTimer::singleShot(limit, [reported, timedOut = std::move(timedOut), limit] {
        if (std::exchange(*reported, true))
            return;
        qWarning("Credential store: no answer within %lld s; taking it as a refusal",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        timedOut();
    });
    job->start();
}

// Reports what a failed job means: NoStore where this desktop has no
// credential store at all, else Refused. QtKeychain tells "no backend" apart
// only sometimes: through libsecret a missing Secret Service is an
// "other error", like any refusal, so the session bus is asked.
void reportFailure(const char *operation, const QString &name, const QKeychain::Job &job,
                   std::function<void(SecretVault::Outcome)> report)
{
    qWarning("Credential store: %s \"%s\" failed (error %d): %s", operation, qUtf8Printable(name),
             int(job.error()), qUtf8Printable(job.errorString()));
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        report(SecretVault::Outcome::NoStore);
        return;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        report(SecretVault::Outcome::Refused);
        return;
    default:
        findCredentialStore([report = std::move(report)](bool present) {
            report(present ? SecretVault::Outcome::Refused : SecretVault::Outcome::NoStore);
        });
        return;
    }
}

} // namespace

KeychainVault::KeychainVault(std::chrono::milliseconds answerTimeLimit)
    : m_answerTimeLimit(answerTimeLimit)
{
}

void KeychainVault::read(const QString &name,
                         std::function<void(ReadOutcome, const QString &)> done)
{
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(serviceName));
    job->setKey(name);
    startWithTimeLimit(
        job, m_answerTimeLimit,
        [name, done](const QKeychain::Job &finished) {
            switch (finished.error()) {
            case QKeychain::NoError:
                done(ReadOutcome::Found,
                     static_cast<const QKeychain::ReadPasswordJob &>(finished).textData());
                return;
            case QKeychain::EntryNotFound:
                // Also what libsecret reports when its unlock prompt was
                // dismissed: it cannot tell that from a missing entry.
                done(ReadOutcome::NotFound, {});
                return;
            default:
                reportFailure("reading", name, finished, [done](Outcome outcome) {
                    done(outcome == Outcome::NoStore ? ReadOutcome::NoStore : ReadOutcome::Refused, {});
                });
                return;
            }
        },
        [done] { done(ReadOutcome::Refused, {}); });
}

void KeychainVault::write(const QString &name, const QString &value,
                          std::function<void(Outcome)> done)
{
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(serviceName));
    job->setKey(name);
    job->setTextData(value);
    startWithTimeLimit(
        job, m_answerTimeLimit,
        [name, done](const QKeychain::Job &finished) {
            if (finished.error() == QKeychain::NoError)
                done(Outcome::Done);
            else
                reportFailure("storing", name, finished, done);
        },
        [done] { done(Outcome::Refused); });
}

void KeychainVault::remove(const QString &name, std::function<void(Outcome)> done)
{
    auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(serviceName));
    job->setKey(name);
    startWithTimeLimit(
        job, m_answerTimeLimit,
        [name, done](const QKeychain::Job &finished) {
            if (finished.error() == QKeychain::NoError || finished.error() == QKeychain::EntryNotFound)
                done(Outcome::Done);
            else
                reportFailure("removing", name, finished, done);
        },
        [done] { done(Outcome::Refused); });
}
