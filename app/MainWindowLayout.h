#pragma once

#include <QRect>

namespace qv {

// Where every control of the main window stands, in pixels at 96 dpi within
// its parent. The window is built from this table alone.
struct ControlPlace {
    const char* name;
    const char* parent; // nullptr: the window itself
    QRect geometry;
};

inline constexpr int kClientWidth = 460;
inline constexpr int kClientHeight = 264;

inline const ControlPlace kMainWindowLayout[] = {
    {"gpnl1", nullptr, {0, 0, 460, 49}},
    {"gpnl3", "gpnl1", {1, 1, 324, 47}},
    {"lbl1", "gpnl3", {4, 4, 316, 13}},
    {"cbb1", "gpnl3", {6, 21, 312, 21}},
    {"gpnl2", "gpnl1", {325, 1, 134, 47}},
    {"lbl2", "gpnl2", {4, 4, 126, 13}},
    {"cbb2", "gpnl2", {6, 21, 122, 21}},
    {"gpnl5", nullptr, {0, 49, 460, 30}},
    {"chk1", "gpnl5", {7, 7, 266, 17}},
    {"gpnl4", nullptr, {0, 79, 460, 41}},
    {"lbledt1Label", "gpnl4", {7, 0, 33, 13}},
    {"lbledt1", "gpnl4", {7, 16, 72, 21}},
    {"btn5", "gpnl4", {89, 6, 45, 29}},
    {"btn4", "gpnl4", {141, 6, 33, 29}},
    {"btn3", "gpnl4", {181, 6, 33, 29}},
    {"btn9", "gpnl4", {221, 6, 33, 29}},
    {"btn7", "gpnl4", {261, 6, 33, 29}},
    {"btn6", "gpnl4", {301, 6, 33, 29}},
    {"btn8", "gpnl4", {341, 6, 33, 29}},
    {"btn2", "gpnl4", {381, 6, 33, 29}},
    {"btn1", "gpnl4", {421, 6, 33, 29}},
    {"mmo1", nullptr, {0, 120, 460, 125}},
    {"stsbr1", nullptr, {0, 245, 460, 19}},
};

} // namespace qv
