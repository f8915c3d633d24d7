#pragma once
// Nothing lost on a crash: after every change the document is written to a recovery file next to
// the layout files, through the atomic save and off the user-interface thread, at most once a second.
// A marker file tells the next start whether this run ended cleanly; a clean exit deletes both.

#include "ALELibrary.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace sparkloom {

class TRecoveryFile {
public:
    /// folder: where the recovery file and the marker live (the current folder in use).
    explicit TRecoveryFile(const QString& folder,
                           std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
    /// Waits for the writing under way; leaves the files (only Finish deletes them).
    ~TRecoveryFile();
    TRecoveryFile(const TRecoveryFile&) = delete;
    TRecoveryFile& operator=(const TRecoveryFile&) = delete;

    /// Whether the last run did not end cleanly and left a copy to offer.
    bool LastRunLeftACopy() const;
    QString FileName() const { return file_; }
    /// Marks this run as running; from now on documents handed over are written.
    void Begin();
    /// Hands over a copy of the document; the writer takes the newest one, at most once per interval.
    void DocumentChanged(const TEffectLibrary& document);
    /// Waits until everything handed over is written (tests and exit).
    void Flush();
    /// A clean end: stops writing and deletes the copy and the marker.
    void Finish();

private:
    void Writer();

    QString file_, marker_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<TEffectLibrary> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace sparkloom
