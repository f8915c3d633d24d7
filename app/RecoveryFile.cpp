#include "RecoveryFile.h"

#include "ALEFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace sparkloom {

TRecoveryFile::TRecoveryFile(const QString& folder, std::chrono::milliseconds interval)
    : file_(QDir(folder).filePath(".recovery.ale")), marker_(QDir(folder).filePath(".running")),
      interval_(interval) {}

TRecoveryFile::~TRecoveryFile() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool TRecoveryFile::LastRunLeftACopy() const {
    return QFileInfo::exists(marker_) && QFileInfo::exists(file_);
}

void TRecoveryFile::Begin() {
    QFile marker(marker_);
    // Without a marker the next start cannot tell a crash from a clean end; the editor still runs.
    if (marker.open(QIODevice::WriteOnly)) marker.write("running\n");
    if (!thread_.joinable()) thread_ = std::thread([this] { Writer(); });
}

void TRecoveryFile::DocumentChanged(const TEffectLibrary& document) {
    if (!thread_.joinable()) return;
    auto copy = std::make_unique<TEffectLibrary>();
    CopyDocument(*copy, document);
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(copy);
    }
    wake_.notify_all();
}

void TRecoveryFile::Flush() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock,
               [this] { return (pending_ == nullptr && !writing_) || stopping_ || !thread_.joinable(); });
}

void TRecoveryFile::Finish() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    QFile::remove(file_);
    QFile::remove(marker_);
}

void TRecoveryFile::Writer() {
    const std::filesystem::path target = file_.toStdString();
    auto lastWrite = std::chrono::steady_clock::now() - interval_;
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return pending_ != nullptr || stopping_; });
        if (stopping_) return;
        // At most one write per interval: changes that come meanwhile replace each other.
        const auto due = lastWrite + interval_;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due, [this] { return stopping_; });
            if (stopping_) return;
        }
        std::unique_ptr<TEffectLibrary> document = std::move(pending_);
        writing_ = true;
        lock.unlock();
        try {
            SaveALE(target, *document);
        } catch (const std::exception&) {
            // A copy that cannot be written (full disk, a folder without rights) must not stop the
            // editing; the last good copy stays.
        }
        lastWrite = std::chrono::steady_clock::now();
        lock.lock();
        writing_ = false;
        wake_.notify_all();
    }
}

} // namespace sparkloom
