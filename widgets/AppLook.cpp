#include "widgets/AppLook.h"

#include <QtGlobal>

static void initQuorvaneWidgetResources() { Q_INIT_RESOURCE(widgets); }

namespace qv {

QFont appFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // The common Linux sans-serif is wider than the classic Windows face the
    // layout was measured with; its semi-condensed width keeps every caption
    // inside its control.
    font.setStretch(QFont::SemiCondensed);
    return font;
}

void initWidgetResources() {
    static const bool done = (initQuorvaneWidgetResources(), true);
    (void)done;
}

} // namespace qv
