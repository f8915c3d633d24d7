#pragma once
// The application: creates every window once, restores the layout, starts with an empty document and,
// at exit, writes the layout back. main() only constructs it and runs it.

#include "ALEStore.h"
#include "MainForm.h"
#include "TextureIndex.h"
#include "UserDialogs.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace sparkloom {

class TDocumentRecovery;

class TSparkloom {
public:
    /// The layout and settings files, kept in the folder the editor starts in; where that folder
    /// cannot take them (a program folder on Windows), in the user's configuration folder, which is
    /// read first from then on.
    static constexpr auto kLayoutFile = ".window_layout";
    static constexpr auto kSettingsFile = ".window_settings";
    /// The user's configuration folder for these files.
    static QString StandardSettingsFolder();

    TSparkloom();
    ~TSparkloom();
    TSparkloom(const TSparkloom&) = delete;
    TSparkloom& operator=(const TSparkloom&) = delete;

    /// Creates the windows, restores layout and settings, starts a new document. Needs a QApplication.
    void Startup();
    /// Offers the kept copies of unsaved documents no running editor holds, then selects the .txm
    /// libraries given and opens the first other file given (after an opened copy only when the user
    /// asks); when it opens, its first effect becomes the previewed one, ready to play.
    void OpenCommandLine(const QStringList& arguments);
    /// Shows the main window, runs the event loop until it closes, then Shutdown. Returns the exit code.
    int Run();
    /// Closes the node property windows, writes layout and settings, stops the preview. Runs once.
    void Shutdown();

    TALEStore Store;
    TTextureIndex TextureIndex;
    /// Replace before Startup to answer dialogs without modal windows.
    TUserDialogs Dialogs = TUserDialogs::Standard();
    /// Where the recovery copies live; Startup takes the standard folder when this is empty.
    QString RecoveryFolder;
    /// The user's configuration folder for the layout and settings; Startup takes the standard
    /// folder when this is empty.
    QString UserSettingsFolder;
    /// Where the layout and settings were read from and will be written to ("." or the user's).
    const QString& SettingsFolder() const { return settingsFolder_; }
    /// The copies of unsaved documents; made by Startup.
    std::unique_ptr<TDocumentRecovery> Recovery;
    TMainForm* MainForm() const { return mainForm_.get(); }

private:
    QString UserFolder() const;
    QString SettingsFile(const QString& folder, const char* name) const;
    /// Writes both files into the folder; the messages of those that failed.
    QStringList WriteSettingsFiles(const QString& folder);

    std::unique_ptr<TMainForm> mainForm_;
    QString settingsFolder_ = ".";
    bool started_ = false;
    bool shutDown_ = false;
};

} // namespace sparkloom
