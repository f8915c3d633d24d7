#pragma once
// The About window: name, credits, version and what the preview does not show yet.

#include <QWidget>

namespace sparkloom {

class TAboutForm : public QWidget {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    static QString AboutText();
};

} // namespace sparkloom
