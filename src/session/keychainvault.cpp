/*
 * Runs each read, write and removal as a QtKeychain job and turns its result into one callback.
 * The three methods build their job and translate its error code, while startWithTimeLimit()
 * settles the race between the job's answer and the timeout. The callbacks hold copies of the name
 * and of done, not the vault itself, so a pending job does not depend on the vault object.
 */
#include "keychainvault.h"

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
    // Shared by both lambdas, which outlive this call: whichever runs first sets it to true, and
    // the other finds it set.
    auto reported = std::make_shared<bool>(false);
    // The job deletes itself after finishing, so nothing here may keep the pointer or delete it.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished,
                     [reported, finished = std::move(finished)](QKeychain::Job *done) {
                         if (!std::exchange(*reported, true))
                             finished(*done);
                     });
    // The timer is not cancelled: after a timely answer it still fires and returns at the flag. A
    // timeout does not stop the job either, so a write reported as not stored may still reach the
    // credential store.
    QTimer::singleShot(limit, [reported, timedOut = std::move(timedOut), limit] {
        if (std::exchange(*reported, true))
            return;
        qWarning("Credential store: no answer within %lld ms; treating it as unavailable",
                 static_cast<long long>(limit.count()));
        timedOut();
    });
    job->start();
}

void warnAboutFailure(const char *operation, const QString &name, const QKeychain::Job &job)
{
    qWarning("Credential store: %s \"%s\" failed (error %d): %s", operation, qUtf8Printable(name),
             int(job.error()), qUtf8Printable(job.errorString()));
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
            // A store without the entry has still answered, so this stays distinct from
            // Unavailable and logs nothing.
            case QKeychain::EntryNotFound:
                done(ReadOutcome::NotFound, {});
                return;
            // Any other error gives the caller the same outcome as a timeout; the console line
            // tells the two apart.
            default:
                warnAboutFailure("reading", name, finished);
                done(ReadOutcome::Unavailable, {});
                return;
            }
        },
        [done] { done(ReadOutcome::Unavailable, {}); });
}

void KeychainVault::write(const QString &name, const QString &value,
                          std::function<void(bool)> done)
{
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(serviceName));
    job->setKey(name);
    job->setTextData(value);
    startWithTimeLimit(
        job, m_answerTimeLimit,
        [name, done](const QKeychain::Job &finished) {
            const bool stored = finished.error() == QKeychain::NoError;
            if (!stored)
                warnAboutFailure("storing", name, finished);
            done(stored);
        },
        [done] { done(false); });
}

void KeychainVault::remove(const QString &name, std::function<void(bool)> done)
{
    auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(serviceName));
    job->setKey(name);
    startWithTimeLimit(
        job, m_answerTimeLimit,
        [name, done](const QKeychain::Job &finished) {
            // An entry that is not there is as removed as it gets.
            const bool removed = finished.error() == QKeychain::NoError
                                 || finished.error() == QKeychain::EntryNotFound;
            // A second removal of the same name therefore also counts as done and logs nothing.
            if (!removed)
                warnAboutFailure("removing", name, finished);
            done(removed);
        },
        [done] { done(false); });
}
