#pragma once
// Nothing lost: every document with unsaved changes has a recovery copy in the user's data folder.
//
// Each copy is three files named by a random id: "<id>.ale" (the document), "<id>.json" (the file it
// came from and when it last changed) and "<id>.lock", a QLockFile held while an editor owns the copy.
// An editor owns its live copy (the document it shows) and the copies it set aside at New or Open; a
// copy whose lock no running editor holds is one to offer. The live copy is written off the
// user-interface thread, through the atomic save, at most once per interval; files are the user's
// alone and never written through a symbolic link.

#include "ALELibrary.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class QLockFile;

namespace sparkloom {

/// A kept document as the recovery folder lists it.
struct TRecoveryCopy {
    QString Id;
    /// The file the document came from; empty for a document never saved.
    QString SourceFile;
    QDateTime Changed;
    /// The copy's document file.
    QString DocumentFile;
};

/// What the user chose for the listed copies; every copy neither opened nor discarded is kept.
struct TRecoveryChoice {
    QStringList Discard;
    /// The id of the copy to open, or empty.
    QString Open;
    /// At start, with a copy opened: open the file named on the command line after all.
    bool OpenCommandLineFile = false;
};

class TDocumentRecovery {
public:
    /// folder: the recovery folder (created for the user alone when missing).
    explicit TDocumentRecovery(const QString& folder,
                               std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
    /// Writes what is pending and releases every lock; the copies stay.
    ~TDocumentRecovery();
    TDocumentRecovery(const TDocumentRecovery&) = delete;
    TDocumentRecovery& operator=(const TDocumentRecovery&) = delete;

    /// The standard place: "recovery" in the user's local application data folder.
    static QString StandardFolder();
    const QString& Folder() const { return folder_; }

    /// Prepares the folder, takes the live copy's lock and starts the writer. Returns why no copy can
    /// be kept, or an empty text.
    QString Begin();
    /// Called on the writer thread when a copy cannot be written, with the reason; once until a
    /// write succeeds again.
    std::function<void(const QString& reason)> WriteFailed;

    /// The document shown is now this (the store's version and saved state). A new version with
    /// unsaved changes is handed to the writer; a document with nothing unsaved has no copy.
    void Follow(const TEffectLibrary& document, std::uint64_t version, bool modified,
                const QString& sourceFile);
    /// The document shown is about to be replaced: its live copy is kept (owned by this editor until
    /// it ends, then offered at the next start) or deleted; a new live copy begins.
    void SetAside(bool keep);

    /// The copies this editor may offer, newest first: its own kept ones and those no running editor
    /// holds, which are claimed (locked) until Release, Discard or Adopt.
    std::vector<TRecoveryCopy> ClaimAvailable();
    /// Gives up a claim: the copy stays for the next start (one this editor set aside stays its own).
    void Release(const QString& id);
    /// Deletes a claimed or kept copy.
    void Discard(const QString& id);
    /// The claimed copy becomes the live copy of the document shown next, which holds the copy's
    /// contents: the first Follow writes nothing. The live copy must have been set aside first.
    void Adopt(const QString& id);

    /// Writes everything handed over, now (tests and exit).
    void Flush();
    /// A normal end: the live copy is kept (unsaved changes) or deleted, everything pending is
    /// written, every lock released. Runs once.
    void Finish(bool keepLive);

    /// Whether copies are kept (the folder was ready at Begin).
    bool Usable() const { return usable_; }
    QString LiveId() const { return live_; }
    QString DocumentFileOf(const QString& id) const;
    QString InfoFileOf(const QString& id) const;
    QString LockFileOf(const QString& id) const;

private:
    struct TPendingWrite {
        std::unique_ptr<TEffectLibrary> Document;
        /// The info file's bytes, made on the calling thread (the time zone is read there alone).
        QByteArray Info;
    };
    bool TakeLock(const QString& id);
    void StartLive();
    /// Cancels what is pending for id and waits until the writer is not writing it; then deletes it.
    void DeleteCopy(const QString& id);
    void Writer();
    void Write(const QString& id, const TPendingWrite& write);

    QString folder_;
    bool usable_ = false;
    std::chrono::milliseconds interval_;
    QString live_;
    std::uint64_t liveVersion_ = 0;
    bool liveModified_ = false;
    bool adopted_ = false;
    std::map<QString, std::unique_ptr<QLockFile>> locks_;
    std::set<QString> kept_;
    bool finished_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<QString, TPendingWrite> pending_;
    QString writing_;
    bool urgent_ = false;
    bool stopping_ = false;
    bool failureSaid_ = false;
    std::thread thread_;
};

} // namespace sparkloom
