/*
 * Keeps recovery copies by sharing the work between the calling thread and one writer thread.
 * Follow puts a private copy of the document into pending_ under the live id; Writer takes entries
 * out and saves them with the mutex released. The mutex guards pending_, writing_, urgent_ and
 * stopping_, while the ids, locks and live state belong to the calling thread. Begin has to
 * succeed first: until then usable_ is false and Follow, SetAside, ClaimAvailable and Adopt do
 * nothing. An entry in locks_ is what makes a copy this editor's, so files are deleted before
 * their lock is given up.
 */
#include "DocumentRecovery.h"

#include "ALEFile.h"
#include "AtomicFile.h"
#include "QtText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sparkloom {

namespace fs = std::filesystem;

namespace {

// Used for both the document and the info file; the lock file is made by QLockFile and gets its
// permissions in TakeLock.
const TAtomicWriteOptions kPrivateFile{.FollowLinks = false, .OwnerOnly = true};

/// Whether something other than a plain file (a link, a folder) stands at the path.
bool SomethingElseAt(const fs::path& path) {
    // symlink_status looks at the link itself, so a link to a plain file counts as something else
    // too. A missing path gives false.
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return !ec && fs::exists(status) && !fs::is_regular_file(status);
}

/// Ids are ours when they are what QUuid writes: hexadecimal digits and dashes.
bool IsCopyId(const QString& id) {
    // 32 hexadecimal digits and 4 dashes make 36 characters; capital letters are refused, as QUuid
    // writes small ones.
    if (id.size() != 36) return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c == '-' || c.isDigit() || (c >= 'a' && c <= 'f'); });
}

/// Creates the folder (and those above it) and makes it the user's alone; the reason when it cannot.
QString PrepareFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return QString("cannot create %1: %2").arg(FromPath(folder.parent_path()),
                                                       QString::fromLocal8Bit(ec.message()));
    fs::create_directory(folder, ec);
    if (ec) return QString("cannot create the folder: %1").arg(QString::fromLocal8Bit(ec.message()));
    // create_directory reports no error when a link to a folder already stands there, so the path
    // itself is examined. This has to come before the permissions call, which follows links.
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(status)) return "it is not a folder of its own (a link or a file stands there)";
#if defined(__unix__) || defined(__APPLE__)
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return "the folder belongs to another user";
#endif
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return QString("cannot make the folder private: %1").arg(QString::fromLocal8Bit(ec.message()));
    return {};
}

// The time is stored in UTC with milliseconds; ClaimAvailable parses the same format and turns it
// into local time.
QByteArray InfoBytes(const QString& sourceFile, const QDateTime& changedUtc) {
    QJsonObject info;
    info["file"] = sourceFile;
    info["changed"] = changedUtc.toString(Qt::ISODateWithMs);
    return QJsonDocument(info).toJson();
}

} // namespace

TDocumentRecovery::TDocumentRecovery(const QString& folder, std::chrono::milliseconds interval)
    : folder_(folder), interval_(interval) {}

// Without a Finish before it, the writer still empties pending_ before it returns, and the live
// copy stays on disk. The locks go after the join, so no other editor can claim a copy that is
// still being written. After Finish there is nothing left to do.
TDocumentRecovery::~TDocumentRecovery() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    locks_.clear();
}

QString TDocumentRecovery::StandardFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath("recovery");
}

QString TDocumentRecovery::DocumentFileOf(const QString& id) const {
    return QDir(folder_).filePath(id + ".ale");
}

QString TDocumentRecovery::InfoFileOf(const QString& id) const {
    return QDir(folder_).filePath(id + ".json");
}

QString TDocumentRecovery::LockFileOf(const QString& id) const {
    return QDir(folder_).filePath(id + ".lock");
}

QString TDocumentRecovery::Begin() {
    if (folder_.isEmpty()) return "this system names no folder for the user's application data";
    if (const QString problem = PrepareFolder(ToPath(folder_)); !problem.isEmpty()) return problem;
    StartLive();
    // Taking the live lock is also the test that files can be created in the folder.
    if (live_.isEmpty()) return "cannot create a file in the folder";
    usable_ = true;
    thread_ = std::thread([this] { Writer(); });
    return {};
}

bool TDocumentRecovery::TakeLock(const QString& id) {
    const fs::path path = ToPath(LockFileOf(id));
    std::error_code ec;
    // A link or anything else at the lock's name is no lock of an editor's; the lock file is made anew
    // (exclusively, so never through a link planted meanwhile).
    if (SomethingElseAt(path)) fs::remove(path, ec);
    auto lock = std::make_unique<QLockFile>(LockFileOf(id));
    lock->setStaleLockTime(0); // an editor may run for days: only a lock whose process is gone is stale
    // Does not wait: a lock held elsewhere and a lock file that cannot be created both give false.
    if (!lock->tryLock(0)) return false;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    // A QLockFile unlocks when it is destroyed, so erasing its entry is how the other methods give
    // a copy up.
    locks_[id] = std::move(lock);
    return true;
}

void TDocumentRecovery::StartLive() {
    live_.clear();
    liveVersion_ = 0;
    liveModified_ = false;
    adopted_ = false;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // When the lock cannot be had, live_ stays empty and Follow keeps no copy until a later
    // StartLive or Adopt sets an id.
    if (TakeLock(id)) live_ = id;
}

void TDocumentRecovery::Follow(const TEffectLibrary& document, std::uint64_t version, bool modified,
                               const QString& sourceFile) {
    if (!usable_ || finished_ || live_.isEmpty()) return;
    // Both values count: saving may leave the version at 5 and only turn modified to false, and
    // the copy must then be deleted.
    if (version == liveVersion_ && modified == liveModified_) return;
    liveVersion_ = version;
    liveModified_ = modified;
    // The flag lasts for one change only. After Adopt, Follow with version 7 just records the 7,
    // and version 8 is the first to be written.
    if (std::exchange(adopted_, false) && modified) return; // the copy holds this document already
    if (!modified) {
        DeleteCopy(live_);
        return;
    }
    // The writer needs a document of its own, because the caller may go on editing while the copy
    // is saved.
    auto copy = std::make_unique<TEffectLibrary>();
    CopyDocument(*copy, document);
    {
        std::lock_guard lock(mutex_);
        // Replaces an older entry for the same id that the writer has not taken yet, so only the
        // newest state is written.
        pending_[live_] = TPendingWrite{std::move(copy), InfoBytes(sourceFile, QDateTime::currentDateTimeUtc())};
    }
    wake_.notify_all();
}

void TDocumentRecovery::SetAside(bool keep) {
    if (!usable_ || finished_) return;
    if (keep && liveModified_) {
        // The lock stays in locks_, which keeps other editors from claiming the copy.
        kept_.insert(live_); // what is pending for it is still written
    } else {
        DeleteCopy(live_);
        locks_.erase(live_);
    }
    StartLive();
}

std::vector<TRecoveryCopy> TDocumentRecovery::ClaimAvailable() {
    std::vector<TRecoveryCopy> copies;
    if (!usable_) return copies;
    Flush(); // kept copies are listed as they are now
    const QFileInfoList files = QDir(folder_).entryInfoList({"*.ale"}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
        const QString id = file.completeBaseName();
        if (!IsCopyId(id) || id == live_ || file.isSymLink()) continue;
        // The copies already locked here are tested first, since a second QLockFile on the same
        // file could not get the lock.
        if (!locks_.contains(id) && !TakeLock(id)) continue; // another editor's
        // The file's own time stands in when the info file is missing, is a link or holds no valid
        // date.
        TRecoveryCopy copy{id, QString(), file.lastModified(), file.absoluteFilePath()};
        QFile info(InfoFileOf(id));
        if (!QFileInfo(info).isSymLink() && info.open(QIODevice::ReadOnly)) {
            // Reads at most 65536 bytes; a longer file is cut off, fails to parse and counts as
            // having no info.
            const QJsonObject object = QJsonDocument::fromJson(info.read(1 << 16)).object();
            copy.SourceFile = object["file"].toString();
            const QDateTime changed = QDateTime::fromString(object["changed"].toString(), Qt::ISODateWithMs);
            if (changed.isValid()) copy.Changed = changed.toLocalTime();
        }
        copies.push_back(copy);
    }
    std::sort(copies.begin(), copies.end(),
              [](const TRecoveryCopy& a, const TRecoveryCopy& b) { return a.Changed > b.Changed; });
    return copies;
}

void TDocumentRecovery::Release(const QString& id) {
    if (id == live_ || kept_.contains(id)) return;
    locks_.erase(id);
}

void TDocumentRecovery::Discard(const QString& id) {
    // Only a copy whose lock is held here may be deleted; otherwise it could be another editor's.
    if (id == live_ || !locks_.contains(id)) return;
    DeleteCopy(id);
    kept_.erase(id);
    locks_.erase(id);
}

void TDocumentRecovery::Adopt(const QString& id) {
    if (!usable_ || !locks_.contains(id) || id == live_) return;
    // This is normally the empty live copy that SetAside has just begun; its id and lock are no
    // longer needed.
    if (!live_.isEmpty()) {
        DeleteCopy(live_);
        locks_.erase(live_);
    }
    kept_.erase(id);
    live_ = id;
    liveVersion_ = 0;
    liveModified_ = false;
    adopted_ = true;
}

void TDocumentRecovery::Flush() {
    std::unique_lock lock(mutex_);
    // Before Begin and after Finish no writer runs, and the wait below could last forever.
    if (!thread_.joinable()) return;
    urgent_ = true;
    wake_.notify_all();
    // wake_ serves both directions, work for the writer and news of finished writes, so it is
    // signalled with notify_all. An empty pending_ is not enough: the last entry may still be on
    // its way to disk.
    wake_.wait(lock, [this] { return pending_.empty() && writing_.isEmpty(); });
}

void TDocumentRecovery::Finish(bool keepLive) {
    if (finished_) return;
    finished_ = true;
    // Even with keepLive, a live copy without unsaved changes is deleted.
    if (usable_ && !live_.isEmpty() && !(keepLive && liveModified_)) DeleteCopy(live_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    locks_.clear(); // the copies kept stay, offered at the next start
    kept_.clear();
}

void TDocumentRecovery::DeleteCopy(const QString& id) {
    if (id.isEmpty()) return;
    {
        std::unique_lock lock(mutex_);
        pending_.erase(id);
        // Removing the files during a write would let the writer put them back. No new write for
        // this id can begin after the wait, since entries are queued only by Follow, on the
        // calling thread.
        wake_.wait(lock, [this, &id] { return writing_ != id; });
    }
    std::error_code ec;
    fs::remove(ToPath(DocumentFileOf(id)), ec);
    fs::remove(ToPath(InfoFileOf(id)), ec);
}

void TDocumentRecovery::Writer() {
    // Set back by one interval so that the first change is written at once.
    auto lastWrite = std::chrono::steady_clock::now() - interval_;
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return !pending_.empty() || stopping_; });
        // Stopping is looked at only when nothing is pending, so entries handed over before the
        // end are still written.
        if (pending_.empty()) {
            urgent_ = false;
            if (stopping_) return;
            continue;
        }
        // At most one write per interval: changes that come meanwhile replace each other. Flush and
        // the end do not wait.
        if (!urgent_ && !stopping_) {
            // With an interval of 1000 ms and a write finished at 0, a change at 200 waits until
            // 1000; others at 400 and 900 replace it, and one write saves the state of 900. The
            // wait gives up the mutex, so DeleteCopy may have emptied pending_ by the end.
            wake_.wait_until(lock, lastWrite + interval_, [this] { return urgent_ || stopping_; });
            if (pending_.empty()) continue;
        }
        auto entry = pending_.extract(pending_.begin());
        // Set under the same lock as the extract, so Flush and DeleteCopy see the id either as
        // pending or as being written. Follow can queue a newer state for it meanwhile.
        writing_ = entry.key();
        lock.unlock();
        Write(entry.key(), entry.mapped());
        entry.mapped().Document.reset();
        lastWrite = std::chrono::steady_clock::now();
        lock.lock();
        writing_.clear();
        // The hurry lasts until the queue is empty; otherwise a Flush with several entries would
        // wait an interval between them.
        if (pending_.empty()) urgent_ = false;
        wake_.notify_all();
    }
}

void TDocumentRecovery::Write(const QString& id, const TPendingWrite& write) {
    try {
        // The document goes first: if the info file then fails, the copy can still be listed and
        // opened.
        WriteFileAtomically(ToPath(DocumentFileOf(id)), SaveALEToBytes(*write.Document), kPrivateFile);
        WriteFileAtomically(ToPath(InfoFileOf(id)),
                            {reinterpret_cast<const std::uint8_t*>(write.Info.constData()),
                             static_cast<std::size_t>(write.Info.size())},
                            kPrivateFile);
        failureSaid_ = false;
    } catch (const std::exception& e) {
        // A copy that cannot be written (a full disk, the folder gone) must not stop the editing; the
        // user hears of it once, and the last good copy stays.
        if (!failureSaid_ && WriteFailed) WriteFailed(QString::fromStdString(e.what()));
        failureSaid_ = true;
    }
}

} // namespace sparkloom
