#pragma once
// Help window listing the mouse bindings of the 3D preview.

#include <QWidget>

namespace sparkloom {

class TControls3DForm : public QWidget {
    Q_OBJECT
public:
    explicit TControls3DForm(QWidget* parent = nullptr);
};

} // namespace sparkloom
