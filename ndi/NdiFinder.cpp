#include "NdiFinder.h"

#include "Ndi.h"

#include <QCollator>
#include <QMetaObject>

#include <algorithm>

NdiFinder::NdiFinder(QObject* parent) : QObject(parent)
{
    ndi::initialize();
    m_thread = std::thread([this] { run(); });
}

NdiFinder::~NdiFinder()
{
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void NdiFinder::requestStop()
{
    m_running = false;
}

void NdiFinder::run()
{
    ndi::nameThisThread("ndi-finder");
    NDIlib_find_create_t settings;
    settings.show_local_sources = true;
    settings.p_groups = nullptr;
    settings.p_extra_ips = nullptr;
    NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
    if (!finder)
        return;

    // The C locale collates byte by byte, without numeric mode; a process
    // started without a locale still sorts "Cam 2" before "Cam 10".
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    while (m_running) {
        // Up to 500 ms per pass, waited in slices so that a stop is seen
        // within 100 ms.
        for (int slice = 0; slice < 5 && m_running; ++slice)
            if (NDIlib_find_wait_for_sources(finder, 100))
                break;
        if (!m_running)
            break;
        uint32_t count = 0;
        const NDIlib_source_t* found = NDIlib_find_get_current_sources(finder, &count);
        QStringList list;
        list.reserve(int(count));
        for (uint32_t i = 0; i < count; ++i)
            if (found[i].p_ndi_name)
                list.append(QString::fromUtf8(found[i].p_ndi_name));
        std::sort(list.begin(), list.end(),
                  [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        QMetaObject::invokeMethod(this, [this, list] { publish(list); }, Qt::QueuedConnection);
    }
    NDIlib_find_destroy(finder);
}

void NdiFinder::publish(const QStringList& list)
{
    if (list == m_sources)
        return;
    m_sources = list;
    emit sourcesChanged();
}
