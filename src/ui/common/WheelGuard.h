#pragma once

class QAbstractScrollArea;

// Pages of controls that scroll (the design form, the inspector, the header
// and footer editor) must not change a saved setting because a combo box,
// spin box or slider passed under the pointer while the user scrolled. On a
// protected page such a control takes the wheel only while it has keyboard
// focus; otherwise the wheel scrolls the page. The wheel no longer gives
// these controls focus either (Qt::StrongFocus), so a click or Tab is what
// hands them the wheel.
namespace WheelGuard {

// Protects every such control inside `area`, also the ones made later. The
// one event filter behind it is installed on the application at the first call.
void protect(QAbstractScrollArea* area);

}  // namespace WheelGuard
