// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QStyle;

namespace clinora {

// The application's style, except that a text box's panel is drawn once for each size and look
// and copied after that, the way the styles keep their buttons. The read loop changes its boxes
// up to 60 times a second, and the style would otherwise draw each panel's antialiased rounded
// outline again every time. Given to the boxes that change often (QWidget::setStyle); one for
// the whole program, made with the first call and owned by the application.
QStyle* panelCacheStyle();

} // namespace clinora
