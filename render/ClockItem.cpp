#include "ClockItem.h"

#include "Patterns.h"

#include <QDateTime>

ClockItem::ClockItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
    m_timer.start();
}

ClockItem::~ClockItem() = default;

void ClockItem::paint(QPainter* painter)
{
    patterns::drawClock(*painter, boundingRect(), QDateTime::currentDateTime());
}
