// SPDX-License-Identifier: MIT
#pragma once

// The window's pictures, drawn by us and kept as SVG in the program's
// resources: the two image lists and the stop sign.

#include <QIcon>
#include <QList>

namespace mff::Icons {

// TreeView1's images: a green tick, blue circular arrows, a yellow note
// with a pin, an information sign.
QList<QIcon> imageList1();
// lvLog's images, one per log level: a green tick, an information sign, a
// yellow warning triangle, a red error sign.
QList<QIcon> imageList2();
// sbStop: a red octagonal stop sign with a raised hand.
QIcon stopSign();
// A file below a protected folder: a yellow padlock.
QIcon padlock();

} // namespace mff::Icons
