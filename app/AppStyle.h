#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QApplication;
class QIcon;

namespace qv {

inline constexpr char kStyleName[] = "Frostline Classic";

// The name a style sheet states in its first comment, "/* Style: <name> */";
// empty when it states none.
QString styleSheetName(const QString& sheet);

// Registers the program's own resources (styles, icon); safe to call again.
void initAppResources();

// The resources that may hold styles.
QStringList availableStyleResources();

// The text of the first resource whose stated name equals name without regard
// to case.
std::optional<QString> findStyle(const QStringList& resources, const QString& name);

// Applies the named style to the whole program. When none of the resources
// states that name, calls reportMissing with "Style '<name>' not found" and
// leaves the default look.
bool applyStyle(QApplication& app, const QString& name, const QStringList& resources,
                const std::function<void(const QString&)>& reportMissing);

// The program icon at 16, 24, 32, 48, 64 and 128 pixels: the small sizes
// are drawings of their own with a darker outline, the others the full one.
QIcon programIcon();

// The start-up error box: "Error", error icon, one "Close".
void showStyleError(const QString& text);

} // namespace qv
