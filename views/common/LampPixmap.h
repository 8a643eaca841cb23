#pragma once
// The round signal lamp of the RF view and the tuning dialog.

#include <QColor>
#include <QPixmap>

QPixmap LampPixmap(const QColor& colour, int size = 18);
