/*
 * Fills a small help window with a fixed two-column table, one row for each mouse input and what
 * it does in the preview. Everything is built once in the constructor, and no signals are
 * connected.
 */
#include "Controls3DForm.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace sparkloom {

TControls3DForm::TControls3DForm(QWidget* parent) : QWidget(parent) {
    setObjectName("Controls3DForm");
    setWindowTitle("Controls of 3D Preview");
    static const char* const bindings[][2] = {
        {"Left Mouse Drag", "Turn the scene"},
        {"Right Mouse Drag", "Move the view sideways and up or down"},
        {"Middle Mouse Drag", "Zoom (up and down) and move the view sideways"},
        {"Mouse Wheel", "Zoom"},
        {"Shift + Mouse Wheel", "Zoom in large steps"},
        {"Ctrl + Mouse Wheel", "Zoom in small steps"}};
    // The row count is taken from the array, so a new binding needs only a new entry there. The
    // window is the parent and deletes the table with itself.
    auto* table = new QTableWidget(static_cast<int>(std::size(bindings)), 2, this);
    table->setObjectName("ControlsGrid");
    table->setHorizontalHeaderLabels({"Key", "Action"});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < table->rowCount(); ++row)
        for (int col = 0; col < 2; ++col) table->setItem(row, col, new QTableWidgetItem(bindings[row][col]));
    // Both columns share the width equally and follow the window when it is resized.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    resize(360, 240);
}

} // namespace sparkloom
