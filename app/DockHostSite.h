#pragma once
// The dock site every tool window sits in. Besides what QDockWidget gives, it tells interested windows
// when it is moved: docked elsewhere, floated, docked back, or re-parented. Qt reports floating and
// re-docking only after the fact, so for those both events fire in a row right after Qt's change; a
// real re-parenting fires the first before and the second after it. Each event reaches this site and
// then, depth first in child order, every site nested inside it, always with this (outermost) site.

#include <QDockWidget>
#include <functional>

class QLabel;

namespace sparkloom {

class TSparkloomDockHostSite : public QDockWidget {
    Q_OBJECT
public:
    using TParentChangeEvent = std::function<void(TSparkloomDockHostSite* site)>;

    /// Hosts form; the site is named after it ("<form name>Site") so that the layout can find it again.
    TSparkloomDockHostSite(QWidget* form, QWidget* parent);

    TParentChangeEvent OnBeforeParentChange;
    TParentChangeEvent OnAfterParentChange;

    /// "ThemedCaption" uses the desktop's own dock title; the other styles draw a header of ours.
    void SetHeaderStyle(const QString& style);
    QString HeaderStyle() const { return headerStyle_; }
    /// Shown on a right click on a header of ours (the main window's dock menu for themed captions).
    std::function<void(const QPoint& globalPosition)> HeaderMenuRequested;

    /// Fires both events for a move Qt has already done.
    void ParentChanged();

protected:
    bool event(QEvent* event) override;

private:
    void FireBefore(TSparkloomDockHostSite* outermost);
    void FireAfter(TSparkloomDockHostSite* outermost);
    template <class Member> void FireNested(TSparkloomDockHostSite* outermost, Member member);

    void PlacementMayHaveChanged();

    QString headerStyle_ = "ThemedCaption";
    std::pair<bool, int> lastPlacement_{false, 0}; // floating, dock area
};

/// The header styles the docking options offer, the default first.
QStringList DockHeaderStyles();

} // namespace sparkloom
