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

// A hidden clock (every tile has one, most are off) neither repaints nor
// asks its window for a frame: its face would be drawn and uploaded anew
// twice a second for nothing.
void ClockItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change != ItemVisibleHasChanged)
        return;
    if (value.boolValue) {
        update(); // the time it now shows, not the one it was hidden at
        m_timer.start();
    } else {
        m_timer.stop();
    }
}

ClockItem::~ClockItem() = default;

void ClockItem::paint(QPainter* painter)
{
    patterns::drawClock(*painter, boundingRect(), QDateTime::currentDateTime());
}
