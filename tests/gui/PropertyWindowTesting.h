#pragma once
// Finding a property window's editors by caption, and typing into them as a user does.

#include "NodePropertiesForm.h"

#include <QLabel>
#include <QTest>

#include <stdexcept>

namespace sparkloom::test {

template <class TEditor> TEditor& EditorNamed(TNodePropertiesForm& window, const QString& caption) {
    for (auto& panel : window.Panels)
        for (auto* editor : panel->Editors)
            if (editor->findChild<QLabel*>()->text() == caption) return dynamic_cast<TEditor&>(*editor);
    throw std::runtime_error("no editor " + caption.toStdString());
}

/// Replaces the input's text and presses Enter.
inline void Enter(QWidget* input, const QString& text) {
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(input, text);
    QTest::keyClick(input, Qt::Key_Return);
}

} // namespace sparkloom::test
