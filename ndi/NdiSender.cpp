/*
 * Publishes one NDI sender and keeps trying while its name is refused. open() records the wanted
 * name and calls create(), which either stores the instance and wakes waiters or starts a
 * repeating timer that calls create() again. The sends and waitOpen() look only at the instance,
 * under the mutex, while the name, the flags and the timer belong to the GUI thread. State changes
 * go through setState(), which signals only real differences.
 */
#include "NdiSender.h"

#include "Ndi.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcNdi)

namespace {

QString refusedText(const QByteArray& name)
{
    // Tested first, because without a runtime every name fails and blaming the name would mislead.
    if (ndi::runtime() == ndi::Runtime::None)
        return QStringLiteral("« %1 » non publié : runtime NDI absent").arg(QString::fromUtf8(name));
    if (name.isEmpty())
        return QStringLiteral("Nom NDI vide refusé\u00a0; nouvel essai toutes les 2\u00a0s");
    // No-break spaces before "?" and ";", so neither starts a wrapped line.
    return QStringLiteral("Nom NDI « %1 » refusé (déjà pris sur cette machine\u00a0?)\u00a0; "
                          "nouvel essai toutes les 2\u00a0s")
        .arg(QString::fromUtf8(name));
}

} // namespace

NdiSender::NdiSender(bool clockVideo, bool clockAudio) : m_clockVideo(clockVideo), m_clockAudio(clockAudio)
{
    ndi::initialize();
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &NdiSender::create);
}

NdiSender::~NdiSender()
{
    destroyInstance();
}

void NdiSender::open(const QByteArray& name)
{
    if (m_wanted && name == m_name)
        return;
    // The old instance goes before the new one is asked for. m_open isn't touched in between, so a
    // rename that succeeds at once emits no signal.
    destroyInstance();
    m_name = name;
    m_wanted = true;
    m_refusalSaid = false;
    create();
}

void NdiSender::close()
{
    m_wanted = false;
    m_name.clear();
    // Stopped before the state is cleared: a later timeout would call create() and publish under
    // the emptied name.
    m_retry.stop();
    destroyInstance();
    setState(false, QString());
}

void NdiSender::create()
{
    NDIlib_send_create_t settings;
    settings.p_ndi_name = m_name.constData(); // "" when empty, never null
    settings.p_groups = nullptr;
    settings.clock_video = m_clockVideo;
    settings.clock_audio = m_clockAudio;
    NDIlib_send_instance_t made = NDIlib_send_create(&settings);
    {
        // Only the assignment is locked, so senders on other threads aren't held up while the
        // runtime creates the instance.
        std::lock_guard lock(m_mutex);
        m_instance = made;
    }
    if (made) {
        // Wakes every thread in waitOpen(), each of which checks m_instance again under the mutex.
        m_opened.notify_all();
        m_retry.stop();
        // Logged only after a refusal, to close that warning; a name accepted at the first try
        // stays silent.
        if (m_refusalSaid)
            qCInfo(lcNdi).noquote() << "émetteur NDI publié :" << ('"' + QString::fromUtf8(m_name) + '"');
        m_refusalSaid = false;
        setState(true, QString());
        return;
    }
    // Said once per name refused, not at every retry.
    if (!m_refusalSaid)
        qCWarning(lcNdi).noquote() << refusedText(m_name);
    m_refusalSaid = true;
    m_retry.start();
    setState(false, refusedText(m_name));
}

void NdiSender::destroyInstance()
{
    // Waits for a send in progress to finish, then clears the pointer under the same lock, so the
    // next send finds null and returns false.
    std::lock_guard lock(m_mutex);
    if (m_instance)
        NDIlib_send_destroy(m_instance);
    m_instance = nullptr;
}

void NdiSender::setState(bool open, const QString& error)
{
    if (open == m_open && error == m_error)
        return;
    const bool errorChanges = error != m_error;
    // Both fields are set before either signal, so a slot reads a matching pair.
    m_open = open;
    m_error = error;
    emit stateChanged();
    if (errorChanges)
        emit errorChanged();
}

bool NdiSender::sendVideo(const NDIlib_video_frame_v2_t* frame)
{
    std::lock_guard lock(m_mutex);
    if (!m_instance)
        return false;
    NDIlib_send_send_video_v2(m_instance, frame);
    return true;
}

bool NdiSender::sendAudio(const NDIlib_audio_frame_v3_t* frame)
{
    std::lock_guard lock(m_mutex);
    if (!m_instance)
        return false;
    NDIlib_send_send_audio_v3(m_instance, frame);
    return true;
}

bool NdiSender::waitOpen(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Returns at once when the instance already exists. The condition is checked again after each
    // wake, so a spurious one doesn't end the wait early.
    return m_opened.wait_for(lock, timeout, [this] { return m_instance != nullptr; });
}
