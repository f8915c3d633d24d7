#pragma once
// "Node Properties": the dock window that the property windows of single nodes dock into. It holds a
// dock area of its own (a nested main window) and does not listen to the document.

#include <QWidget>

#include <functional>

class QMainWindow;

namespace sparkloom {

class TSparkloomDockHostSite;

class TNodePropertiesContainerForm : public QWidget {
    Q_OBJECT
public:
    explicit TNodePropertiesContainerForm(QWidget* parent = nullptr);

    QMainWindow* NodePropertiesAnchorDockPanel() const { return panel_; }
    /// Docks a window into the container's own dock area; the site is freed when the user closes it.
    TSparkloomDockHostSite* DockWindow(QWidget* window);
    /// Frees every window docked into the container.
    void CloseAllNodeProperties();
    int DockedWindowCount() const;

    /// Called for every new site, so that it follows the docking options like every tool window.
    std::function<void(TSparkloomDockHostSite* site)> OnSiteCreated;

private:
    QMainWindow* panel_ = nullptr;
};

} // namespace sparkloom
