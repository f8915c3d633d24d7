#include "Sparkloom.h"

#include "AboutForm.h"
#include "Controls3DForm.h"
#include "CurveGraph.h"
#include "CurvePlot.h"
#include "DockHostSite.h"
#include "EffectDoctorForm.h"
#include "EffectsForm.h"
#include "NodeLibraryForm.h"
#include "NodeLinkingForm.h"
#include "NodePropertiesContainerForm.h"
#include "NodePropertiesForm.h"
#include "NodeScalingForm.h"
#include "PreviewForm.h"
#include "DocumentRecovery.h"
#include "RenderOrderForm.h"
#include "TransformForm.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QFileInfo>
#include <QGuiApplication>
#include <utility>

namespace sparkloom {

TSparkloom::TSparkloom() = default;

TSparkloom::~TSparkloom() {
    if (started_ && !shutDown_) Shutdown();
    if (mainForm_ && mainForm_->Windows().Preview != nullptr) Store.Unsubscribe(mainForm_->Windows().Preview);
    Store.BeforeRestore = nullptr;
    // The copies' writer goes before the window it reports to; the windows before the store they
    // unsubscribe from.
    if (mainForm_) mainForm_->SetRecovery(nullptr);
    Recovery.reset();
    mainForm_.reset();
}

void TSparkloom::Startup() {
    // No application display name: the platform would append it to the window title, which must read
    // exactly as the main window sets it.
    mainForm_ = std::make_unique<TMainForm>(Store, Dialogs);
    TMainForm& main = *mainForm_;
    main.setUpdatesEnabled(false);
    main.TemplateFolder = QDir(UserFolder()).filePath("templates");

    TToolWindows w;
    w.Preview = new TPreviewForm;
    w.Preview->ShowError = [this](const QString& text) { Dialogs.PreviewError(mainForm_.get(), text); };
    w.Preview->SelectEffect = [this](int index) {
        Store.PreviewedEffect = index;
        Store.Notify();
    };
    const auto showInPreview = [preview = w.Preview](TALEStore& store) {
        // The entry the document is, unless a drag shows values not committed.
        preview->DocumentChanged(store.Document, store.PreviewedEffect,
                                 store.ShowingUncommitted() ? 0 : store.Version(), store.CommitChange());
    };
    Store.Subscribe(w.Preview, showInPreview);
    // A drag in a property window shows in the playing preview before it is committed.
    Store.FollowUncommitted(w.Preview, showInPreview);
    Store.BeforeRestore = [preview = w.Preview] { preview->ResetPreview(); };
    TSparkloomDockHostSite* previewSite = main.RegisterToolWindow(w.Preview);
    QObject::connect(previewSite, &QDockWidget::visibilityChanged, w.Preview,
                     [preview = w.Preview](bool shown) { preview->SetShownInDock(shown); });
    // After a move the view's context is made anew; the preview sets itself up again in it.
    previewSite->OnAfterParentChange = [preview = w.Preview](TSparkloomDockHostSite*) {
        preview->ParentChanged();
    };

    w.NodeLibrary = new TNodeLibraryForm(Store);
    w.NodeLibrary->StopPreview = [preview = w.Preview] { preview->StopPreview(); };
    main.RegisterToolWindow(w.NodeLibrary);

    w.Effects = new TEffectsForm(Store, TextureIndex);
    w.Effects->ResetPreview = [preview = w.Preview] { preview->ResetPreview(); };
    w.Effects->NewFromTemplate = [&main] { main.NewFromTemplateItemClick(); };
    w.Effects->DocumentFileName = [this] { return mainForm_->FileName; };
    main.RegisterToolWindow(w.Effects);

    w.NodeLinking = new TNodeLinkingForm(Store);
    main.RegisterToolWindow(w.NodeLinking);
    w.Transforms = new TTransformForm(Store);
    main.RegisterToolWindow(w.Transforms);
    w.RenderOrder = new TRenderOrderForm(Store);
    main.RegisterToolWindow(w.RenderOrder);

    w.NodeProperties = new TNodePropertiesContainerForm;
    main.RegisterToolWindow(w.NodeProperties);
    w.NodeProperties->OnSiteCreated = [&main](TSparkloomDockHostSite* site) { main.ConfigureSite(site); };
    auto openProperties = [this, container = w.NodeProperties](int index) {
        OpenNodeProperties(Store, *container, index);
    };
    w.NodeLibrary->OpenNodeProperties = openProperties;
    w.NodeLibrary->OpenNodesTogether = [this, container = w.NodeProperties](const std::vector<int>& indices) {
        OpenNodeProperties(Store, *container, indices);
    };
    for (TEffectStructureForm* form :
         std::initializer_list<TEffectStructureForm*>{w.NodeLinking, w.Transforms, w.RenderOrder}) {
        form->OpenNodeProperties = openProperties;
        form->StopPreview = [preview = w.Preview] { preview->StopPreview(); };
    }

    // What is selected in the node library or a structure window is drawn brighter in the preview,
    // the newest selection of either; a click on a gizmo selects its instance and its node there.
    w.NodeLibrary->NodesSelected = [preview = w.Preview](const std::vector<TFxNode*>& nodes) {
        preview->SetHighlight({{}, {nodes.begin(), nodes.end()}});
    };
    for (TEffectTreeForm* form : std::initializer_list<TEffectTreeForm*>{w.NodeLinking, w.Transforms})
        form->InstancesSelected = [preview = w.Preview](const std::vector<std::int32_t>& ids) {
            preview->SetHighlight({ids, {}});
        };
    w.Preview->InstanceClicked = [library = w.NodeLibrary, nodes = w.NodeLinking,
                                  transforms = w.Transforms](const TNodeListData& instance) {
        library->SelectNode(instance.Node);
        nodes->SelectInstance(instance.Id);
        transforms->SelectInstance(instance.Id);
    };
    w.Preview->InstanceDoubleClicked = [this, openProperties](const TNodeListData& instance) {
        if (const int index = IndexOfNode(Store.Document, instance.Node); index >= 0) openProperties(index);
    };

    w.Doctor = new TEffectDoctorForm(Store);
    w.Doctor->TexturesSelected = [preview = w.Preview] { return preview->Simulation().Textures().LibraryCount() > 0; };
    w.Doctor->HasTexture = [preview = w.Preview](const std::string& name) {
        return preview->Simulation().Textures().HasTexture(name);
    };
    w.Doctor->SelectNode = [&main, library = w.NodeLibrary](TFxNode* node) {
        main.ShowToolWindow(library);
        library->SelectNode(node);
    };
    w.Doctor->SelectInstance = [&main, nodes = w.NodeLinking](std::int32_t id) {
        main.ShowToolWindow(nodes);
        nodes->SelectInstance(id);
    };
    main.RegisterToolWindow(w.Doctor);

    w.About = new TAboutForm(&main);
    w.Controls3D = new TControls3DForm;
    w.NodeScaling = new TNodeScalingForm(Store, &main);
    w.NodeScaling->StopPreview = [preview = w.Preview] { preview->StopPreview(); };
    w.NodeLibrary->ScaleNodes = [scaling = w.NodeScaling](const std::vector<TFxNode*>& nodes) {
        scaling->Run(nodes);
    };
    // The plots beside the animation editors and the graphs show values at the preview's game parameter.
    w.Preview->ViewSettings().Subscribe(this, [preview = w.Preview] {
        TCurvePlot::FollowGameParameter(preview->ViewSettings().GameParameter);
        TCurveGraph::SetGameParameterEverywhere(preview->ViewSettings().GameParameter);
    });
    main.SetToolWindows(w);
    main.setUpdatesEnabled(true);

    // Once the files had to move to the user's folder, they are read from there.
    const QString user = UserFolder();
    settingsFolder_ = QFileInfo::exists(SettingsFile(user, kLayoutFile)) ||
                              QFileInfo::exists(SettingsFile(user, kSettingsFile))
                          ? user
                          : QStringLiteral(".");
    if (!main.LoadLayout(SettingsFile(settingsFolder_, kLayoutFile))) main.ApplyDefaultLayout();
    TDockingSettings settings = main.DockingSettings();
    settings.HeaderStyle = "ThemedCaption";
    main.SetDockingSettings(settings);
    main.LoadSettings(SettingsFile(settingsFolder_, kSettingsFile));
    main.RestoreTextureLibraries();
    main.NewItemClick();
    // This editor's copies are locked from now on: another editor starting meanwhile leaves them be.
    Recovery = std::make_unique<TDocumentRecovery>(RecoveryFolder.isEmpty() ? TDocumentRecovery::StandardFolder()
                                                                            : RecoveryFolder);
    // Said from the writer's thread, shown on the user-interface thread (while the window exists).
    Recovery->WriteFailed = [&main](const QString& reason) {
        QMetaObject::invokeMethod(
            &main, [&main, reason] { main.ShowStatus("The recovery copy cannot be written: " + reason, 0); },
            Qt::QueuedConnection);
    };
    if (const QString problem = Recovery->Begin(); !problem.isEmpty())
        main.ShowStatus(QString("No recovery copies can be kept in %1: %2")
                            .arg(QDir::toNativeSeparators(Recovery->Folder()), problem),
                        0);
    main.SetRecovery(Recovery.get());
    started_ = true;
}

QString TSparkloom::StandardSettingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString TSparkloom::UserFolder() const {
    return UserSettingsFolder.isEmpty() ? StandardSettingsFolder() : UserSettingsFolder;
}

QString TSparkloom::SettingsFile(const QString& folder, const char* name) const {
    return folder + QLatin1Char('/') + QLatin1String(name);
}

QStringList TSparkloom::WriteSettingsFiles(const QString& folder) {
    // Each file on its own: one that cannot be written neither takes the other with it nor the exit.
    const std::pair<const char*, void (TMainForm::*)(const QString&)> files[] = {
        {kLayoutFile, &TMainForm::SaveLayout}, {kSettingsFile, &TMainForm::SaveSettings}};
    QStringList problems;
    for (const auto& [name, save] : files) {
        const QString fileName = SettingsFile(folder, name);
        try {
            (mainForm_.get()->*save)(fileName);
        } catch (const std::exception& e) {
            problems << QString("Error writing %1:\r%2").arg(fileName, QString::fromStdString(e.what()));
        }
    }
    return problems;
}

void TSparkloom::OpenCommandLine(const QStringList& arguments) {
    QStringList textures, documents;
    const QStringList restored = mainForm_->DockingSettings().TextureLibraries;
    for (const QString& argument : arguments) {
        if (!argument.endsWith(".txm", Qt::CaseInsensitive))
            documents << argument;
        else if (!restored.contains(QFileInfo(argument).absoluteFilePath()))
            textures << argument; // one the last session left loaded is there already
    }
    mainForm_->AddTextureLibraries(textures);
    // A recovered document is not replaced by the file named at start unless the user asks.
    bool recovered = false;
    TRecoveryChoice choice;
    if (Recovery) {
        const std::vector<TRecoveryCopy> copies = Recovery->ClaimAvailable();
        if (!copies.empty()) {
            choice = Dialogs.OfferRecovery(mainForm_.get(), copies, true, documents.value(0));
            recovered = mainForm_->ApplyRecoveryChoice(copies, choice);
        }
    }
    if (!documents.isEmpty() && (!recovered || choice.OpenCommandLineFile)) mainForm_->OpenFile(documents.front());
}

int TSparkloom::Run() {
    mainForm_->show();
    const int code = QApplication::exec();
    Shutdown();
    return code;
}

void TSparkloom::Shutdown() {
    if (shutDown_ || !mainForm_) return;
    shutDown_ = true;
    TMainForm& main = *mainForm_;
    if (main.Windows().NodeProperties != nullptr) main.Windows().NodeProperties->CloseAllNodeProperties();
    if (Recovery) {
        // Unsaved changes stay as a copy that the next start offers, unless the user discarded them.
        Recovery->Finish(Store.Modified() && !main.DiscardsOnClose());
        main.SetRecovery(nullptr);
    }
    // A folder that cannot take the files (a program folder on Windows) hands them to the user's
    // configuration folder, which is read first from then on; the user hears of it this once.
    QStringList problems = WriteSettingsFiles(settingsFolder_);
    const QString user = UserFolder();
    if (!problems.isEmpty() && settingsFolder_ != user && QDir().mkpath(user) &&
        WriteSettingsFiles(user).isEmpty()) {
        Dialogs.Information(&main, QString("The window layout and settings cannot be written in %1, so they "
                                           "are kept in %2 from now on.")
                                       .arg(QDir::toNativeSeparators(QDir(settingsFolder_).absolutePath()),
                                            QDir::toNativeSeparators(user)));
        settingsFolder_ = user;
        problems.clear();
    }
    for (const QString& problem : problems) Dialogs.Error(&main, problem);
    if (main.Windows().Preview != nullptr) main.Windows().Preview->StopPreview();
}

} // namespace sparkloom
