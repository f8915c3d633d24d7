#pragma once
// A shown window that hosts property editors in its column, with a text box to move the keyboard
// focus to (leaving an input is what commits it), and helpers that drive inputs as a user does.

#include "EditableWinControl.h"
#include "QtPrinters.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

class EditorHost : public ::testing::Test {
public:
    void SetUp() override {
        QLocale::setDefault(QLocale::c());
        away = new QLineEdit(&host);
        sparkloom::AnchorBelowPrevious(away);
        host.resize(900, 900);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    }

    /// Counts the commits of an editor; with reload, loads what it committed back into it, as the
    /// property windows do after every commit.
    template <class TEditor> void Count(TEditor& editor, bool reload = true) {
        editor.OnEditingDone = [this, &editor, reload](sparkloom::TEditableWinControl* sender) {
            EXPECT_EQ(sender, &editor);
            ++commits;
            if (reload) editor.SetValue(editor.GetInputValue());
        };
    }

    void Leave() { away->setFocus(Qt::TabFocusReason); }

    /// Replaces what an input shows by typing, as a user does after selecting all.
    static void Type(QWidget* input, const QString& text) {
        input->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(input, text);
    }
    void TypeAndLeave(QWidget* input, const QString& text) {
        Type(input, text);
        Leave();
    }

    /// One notch of the mouse wheel over the widget; returns whether the widget took it.
    static bool Wheel(QWidget* widget, int notches = 1) {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
        return event.isAccepted();
    }

    /// Opens the menu and clicks the entry with that text.
    static void ClickMenuEntry(QMenu* menu, const QString& text) {
        ASSERT_NE(menu, nullptr);
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == text) entry = action;
        ASSERT_NE(entry, nullptr) << text.toStdString();
        ASSERT_TRUE(entry->isVisible()) << text.toStdString();
        menu->popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        QApplication::processEvents();
    }

    /// The texts of the menu's visible entries, top to bottom.
    static QStringList VisibleEntries(const QMenu* menu) {
        QStringList texts;
        for (const QAction* action : menu->actions())
            if (action->isVisible()) texts << action->text();
        return texts;
    }

    QWidget host;
    QLineEdit* away = nullptr;
    int commits = 0;
};
