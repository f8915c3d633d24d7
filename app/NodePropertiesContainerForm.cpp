/*
 * Wraps each given window in a dock site inside a nested main window; the sites are that window's
 * direct children, and this child list is the only record of what is docked.
 */
#include "NodePropertiesContainerForm.h"

#include "DockHostSite.h"

#include <QMainWindow>
#include <QVBoxLayout>

namespace sparkloom {

TNodePropertiesContainerForm::TNodePropertiesContainerForm(QWidget* parent) : QWidget(parent) {
    setObjectName("NodePropertiesContainerForm");
    setWindowTitle("Node Properties");
    panel_ = new QMainWindow(this);
    // A main window always makes itself a window of its own; this one lives inside the container.
    panel_->setWindowFlags(Qt::Widget);
    panel_->setObjectName("NodePropertiesAnchorDockPanel");
    panel_->setDockNestingEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);
}

TSparkloomDockHostSite* TNodePropertiesContainerForm::DockWindow(QWidget* window) {
    auto* site = new TSparkloomDockHostSite(window, panel_);
    site->setAttribute(Qt::WA_DeleteOnClose);
    if (OnSiteCreated) OnSiteCreated(site);
    // The new site is already in this list, so one entry means it is alone and gets the top area;
    // with two or more it becomes a tab beside the first.
    const auto existing = panel_->findChildren<TSparkloomDockHostSite*>(Qt::FindDirectChildrenOnly);
    if (existing.size() > 1)
        panel_->tabifyDockWidget(existing.front(), site);
    else
        panel_->addDockWidget(Qt::TopDockWidgetArea, site);
    site->show();
    site->raise();
    return site;
}

void TNodePropertiesContainerForm::CloseAllNodeProperties() {
    // The loop runs over a returned list, so deleting sites does not disturb it, and none is left
    // on return.
    for (TSparkloomDockHostSite* site :
         panel_->findChildren<TSparkloomDockHostSite*>(Qt::FindDirectChildrenOnly))
        delete site;
}

int TNodePropertiesContainerForm::DockedWindowCount() const {
    return static_cast<int>(panel_->findChildren<TSparkloomDockHostSite*>(Qt::FindDirectChildrenOnly).size());
}

} // namespace sparkloom
