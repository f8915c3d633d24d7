/*
 * Wraps a form in a dock widget and reports its moves to two optional handlers. Floating and
 * docking arrive as Qt signals after the fact and pass through a comparison with the last
 * placement, while a change of parent is caught in event, around Qt's own handling. Both ways end
 * in FireNested, which calls the handler here and then in the sites nested below. The title bar is
 * either Qt's own or a small header whose buttons act on the site.
 */
#include "DockHostSite.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QStyle>
#include <QToolButton>

namespace sparkloom {

namespace {

// A compact header of ours: the caption, a float button and a close button inside a frame.
class TDockHeader : public QFrame {
public:
    TDockHeader(TSparkloomDockHostSite& site, bool framed) : QFrame(&site), site_(site) {
        setObjectName("DockHeader");
        setFrameShape(framed ? QFrame::StyledPanel : QFrame::NoFrame);
        // The selector names the header, so the line is not drawn around the label and the buttons
        // inside it.
        if (!framed) setStyleSheet("#DockHeader { border-bottom: 1px solid palette(mid); }");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 1, 1, 1);
        row->setSpacing(1);
        caption_ = new QLabel(site.windowTitle(), this);
        caption_->setObjectName("DockHeaderCaption");
        row->addWidget(caption_, 1);
        // Adds each button to the row as it makes it, so the order of the calls below is the order
        // on screen.
        auto button = [&](QStyle::StandardPixmap icon, const char* name) {
            auto* b = new QToolButton(this);
            b->setObjectName(name);
            b->setAutoRaise(true);
            b->setIcon(style()->standardIcon(icon));
            b->setIconSize(QSize(10, 10));
            row->addWidget(b);
            return b;
        };
        QObject::connect(button(QStyle::SP_TitleBarNormalButton, "DockHeaderFloat"), &QToolButton::clicked,
                         &site, [&site] { site.setFloating(!site.isFloating()); });
        QObject::connect(button(QStyle::SP_TitleBarCloseButton, "DockHeaderClose"), &QToolButton::clicked,
                         &site, [&site] { site.close(); });
        QObject::connect(&site, &QDockWidget::windowTitleChanged, caption_, &QLabel::setText);
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (site_.HeaderMenuRequested) site_.HeaderMenuRequested(event->globalPos());
    }

private:
    TSparkloomDockHostSite& site_;
    QLabel* caption_ = nullptr;
};

} // namespace

// SetHeaderStyle compares against these same strings, so a renamed style must change in both
// places.
QStringList DockHeaderStyles() {
    return {"ThemedCaption", "Frame", "Line"};
}

TSparkloomDockHostSite::TSparkloomDockHostSite(QWidget* form, QWidget* parent) : QDockWidget(parent) {
    // The form needs its object name before it gets here, because the site's name is derived only
    // once.
    setObjectName(form->objectName() + "Site");
    setWindowTitle(form->windowTitle());
    setWidget(form);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    // The site shows what its window calls itself (the preview names its effect).
    connect(form, &QWidget::windowTitleChanged, this, &QDockWidget::setWindowTitle);
    // Qt may report one move through both signals; the events fire once per new placement.
    connect(this, &QDockWidget::topLevelChanged, this, [this] { PlacementMayHaveChanged(); });
    connect(this, &QDockWidget::dockLocationChanged, this, [this] { PlacementMayHaveChanged(); });
    hide();
}

// Can be called repeatedly. The first string restores Qt's title bar; of the others, "Frame" gives
// the framed header and anything else the one with a bottom line.
void TSparkloomDockHostSite::SetHeaderStyle(const QString& style) {
    headerStyle_ = style;
    QWidget* old = titleBarWidget();
    if (style == "ThemedCaption")
        setTitleBarWidget(nullptr);
    else
        setTitleBarWidget(new TDockHeader(*this, style == "Frame"));
    // Qt does not delete a title bar widget that is replaced, so the old header goes here, after
    // the new one is in place. It is null while Qt's own title bar is in use.
    delete old;
}

// A move from the left area to the right changes the pair from {false, 1} to {false, 2} and fires;
// a second signal for the same move finds an equal pair and returns. Moves within one area do not
// fire.
void TSparkloomDockHostSite::PlacementMayHaveChanged() {
    auto* panel = qobject_cast<QMainWindow*>(parentWidget());
    const std::pair placement{isFloating(),
                              panel != nullptr ? static_cast<int>(panel->dockWidgetArea(this)) : 0};
    if (placement == lastPlacement_) return;
    // Stored before the handlers run, so a signal raised from inside one is compared with the new
    // placement.
    lastPlacement_ = placement;
    ParentChanged();
}

void TSparkloomDockHostSite::ParentChanged() {
    FireBefore(this);
    FireAfter(this);
}

bool TSparkloomDockHostSite::event(QEvent* event) {
    // The handlers must run before the base class call here and after it below, so that they see
    // the site on either side of the change.
    if (event->type() == QEvent::ParentAboutToChange) FireBefore(this);
    const bool result = QDockWidget::event(event);
    if (event->type() == QEvent::ParentChange) FireAfter(this);
    return result;
}

template <class Member>
void TSparkloomDockHostSite::FireNested(TSparkloomDockHostSite* outermost, Member member) {
    // An unset handler is skipped, but the walk still reaches the nested sites.
    if (this->*member) (this->*member)(outermost);
    // Depth first in child order: each direct nested site handles its own nested ones.
    std::function<void(QObject*)> walk = [&](QObject* object) {
        // The handlers run while this child list is being iterated, so they must not add children
        // to it or remove any.
        for (QObject* child : object->children()) {
            // The walk stops at a nested site because that site's own FireNested covers what lies
            // below it; going on would fire the deeper ones twice. Other objects are only passed
            // through.
            if (auto* site = qobject_cast<TSparkloomDockHostSite*>(child))
                site->FireNested(outermost, member);
            else
                walk(child);
        }
    };
    walk(this);
}

void TSparkloomDockHostSite::FireBefore(TSparkloomDockHostSite* outermost) {
    FireNested(outermost, &TSparkloomDockHostSite::OnBeforeParentChange);
}

void TSparkloomDockHostSite::FireAfter(TSparkloomDockHostSite* outermost) {
    FireNested(outermost, &TSparkloomDockHostSite::OnAfterParentChange);
}

} // namespace sparkloom
