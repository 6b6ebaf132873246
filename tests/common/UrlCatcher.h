// What the program hands to the desktop to open, caught instead: install it
// with QDesktopServices::setUrlHandler(scheme, &catcher, "open").
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};
