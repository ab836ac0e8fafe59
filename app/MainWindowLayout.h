/*
 * Gives the main window's fixed geometry as data that can be evaluated at compile time. Each table
 * entry pairs an object name with an accessor for the control, an accessor for its parent, and a
 * rectangle relative to that parent. A lookup by name yields the entry, and windowRect() then
 * climbs the parent accessors through the same table to turn the relative rectangle into window
 * coordinates.
 */
#pragma once

#include "app/MainWindow.h"
#include "app/PasswordListView.h"
#include "widgets/GlyphButton.h"
#include "widgets/GradientPanel.h"
#include "widgets/StatusBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRect>

#include <string_view>

namespace qv {

// Where every control of the main window stands, in pixels at 96 dpi within
// its parent. The window is built from this table alone; its test and the
// end-to-end click points read the same table.
struct MainWindowLayout {
    using ControlOf = QWidget* (*)(const MainWindow&);

    // Both accessors are plain function pointers, so the table stays constexpr and a parent can be
    // recognised by comparing pointers.
    struct Place {
        const char* name; // the control's object name
        ControlOf control;
        ControlOf parent; // nullptr: the window itself
        QRect geometry;
    };

    // The table's literals repeat this size instead of deriving from it: the top-level bands are
    // 460 wide and their heights 49 + 30 + 41 + 125 + 19 add up to 264. Change both together.
    static constexpr int kClientWidth = 460;
    static constexpr int kClientHeight = 264;

    // Each member gets its own instantiation, whose address therefore identifies the control. The
    // conversion to QWidget* needs the member's complete class, hence the widget headers above.
    template <auto Member>
    static QWidget* of(const MainWindow& window)
    {
        return window.*Member;
    }

    // Parents stand before their children.
    static constexpr Place kPlaces[] = {
        {"gpnl1", &of<&MainWindow::gpnl1>, nullptr, {0, 0, 460, 49}},
        {"gpnl3", &of<&MainWindow::gpnl3>, &of<&MainWindow::gpnl1>, {1, 1, 324, 47}},
        {"lbl1", &of<&MainWindow::lbl1>, &of<&MainWindow::gpnl3>, {4, 4, 316, 13}},
        {"cbb1", &of<&MainWindow::cbb1>, &of<&MainWindow::gpnl3>, {6, 21, 312, 21}},
        {"gpnl2", &of<&MainWindow::gpnl2>, &of<&MainWindow::gpnl1>, {325, 1, 134, 47}},
        {"lbl2", &of<&MainWindow::lbl2>, &of<&MainWindow::gpnl2>, {4, 4, 126, 13}},
        {"cbb2", &of<&MainWindow::cbb2>, &of<&MainWindow::gpnl2>, {6, 21, 122, 21}},
        {"gpnl5", &of<&MainWindow::gpnl5>, nullptr, {0, 49, 460, 30}},
        {"chk1", &of<&MainWindow::chk1>, &of<&MainWindow::gpnl5>, {7, 7, 266, 17}},
        {"gpnl4", &of<&MainWindow::gpnl4>, nullptr, {0, 79, 460, 41}},
        {"lbledt1Label", &of<&MainWindow::lbledt1Label>, &of<&MainWindow::gpnl4>, {7, 0, 33, 13}},
        {"lbledt1", &of<&MainWindow::lbledt1>, &of<&MainWindow::gpnl4>, {7, 16, 72, 21}},
        {"btn5", &of<&MainWindow::btn5>, &of<&MainWindow::gpnl4>, {89, 6, 45, 29}},
        {"btn4", &of<&MainWindow::btn4>, &of<&MainWindow::gpnl4>, {141, 6, 33, 29}},
        {"btn3", &of<&MainWindow::btn3>, &of<&MainWindow::gpnl4>, {181, 6, 33, 29}},
        {"btn9", &of<&MainWindow::btn9>, &of<&MainWindow::gpnl4>, {221, 6, 33, 29}},
        {"btn7", &of<&MainWindow::btn7>, &of<&MainWindow::gpnl4>, {261, 6, 33, 29}},
        {"btn6", &of<&MainWindow::btn6>, &of<&MainWindow::gpnl4>, {301, 6, 33, 29}},
        {"btn8", &of<&MainWindow::btn8>, &of<&MainWindow::gpnl4>, {341, 6, 33, 29}},
        {"btn2", &of<&MainWindow::btn2>, &of<&MainWindow::gpnl4>, {381, 6, 33, 29}},
        {"btn1", &of<&MainWindow::btn1>, &of<&MainWindow::gpnl4>, {421, 6, 33, 29}},
        {"mmo1", &of<&MainWindow::mmo1>, nullptr, {0, 120, 460, 125}},
        {"stsbr1", &of<&MainWindow::stsbr1>, nullptr, {0, 245, 460, 19}},
    };

    // The result refers into kPlaces and stays valid for the whole program.
    static constexpr const Place& place(std::string_view name)
    {
        for (const Place& p : kPlaces)
            if (name == p.name)
                return p;
        throw "no such control"; // a compile-time error where evaluated as a constant
    }

    // A control's rectangle in the window's client area.
    static constexpr QRect windowRect(std::string_view name)
    {
        // For "cbb2" the start is (6, 21); gpnl2 adds (325, 1) and gpnl1 adds (0, 0), giving (331,
        // 22) with the size still 122 by 21.
        const Place& p = place(name);
        QRect rect = p.geometry;
        for (ControlOf parent = p.parent; parent;) {
            const Place* found = nullptr;
            // Finds the parent's entry by its accessor, so a control used as a parent must have an
            // entry of its own.
            for (const Place& q : kPlaces)
                if (q.control == parent)
                    found = &q;
            rect.translate(found->geometry.topLeft());
            parent = found->parent;
        }
        return rect;
    }
};

} // namespace qv
