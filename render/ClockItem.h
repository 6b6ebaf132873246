#pragma once

#include <QQuickPaintedItem>
#include <QTimer>

// The radio clock face over a tile: repaints twice a second with the current
// local time while it shows; users set only its geometry.
class ClockItem : public QQuickPaintedItem
{
    Q_OBJECT

public:
    explicit ClockItem(QQuickItem* parent = nullptr);
    ~ClockItem() override;

    void paint(QPainter* painter) override;

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    QTimer m_timer;
};
