#pragma once

// Whether translucent windows can show what lies below them. On X11 that
// needs a running compositing manager; without one a translucent window is
// painted black. Other window systems composite always.
bool windowSystemComposites();
